# bench_archive: NRV2D decoding against UCL's decoders, zip extraction
# against libzip, and memcpy as the physical reference.
# libzip through pkg-config: Debian's CMake package of libzip also wants its
# command-line tools installed.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(HMI_LIBZIP QUIET IMPORTED_TARGET libzip)
endif()
if(TARGET arckit_ucl AND TARGET PkgConfig::HMI_LIBZIP)
  add_executable(bench_archive ${CMAKE_CURRENT_LIST_DIR}/bench_archive.cpp)
  target_include_directories(bench_archive PRIVATE ${HMI_UCL_INCLUDE_DIR})
  target_link_libraries(bench_archive PRIVATE arckit arckit_ucl PkgConfig::HMI_LIBZIP benchmark::benchmark)
elseif(NOT TARGET PkgConfig::HMI_LIBZIP)
  message(WARNING "libzip (libzip-dev) not found: bench_archive is not built")
endif()
