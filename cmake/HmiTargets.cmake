# Helpers shared by every component of the tree (not installed: projects
# built against the framework get only the plugin functions, HmiPlugin.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/HmiSourcePaths.cmake)

# hmi_add_library(<name> SOURCES <files...> [LINKS <targets...>])
# Builds lib<name>.so from the library folder: public headers in include/,
# sources in src/. LINKS are linked publicly (the library's own dependencies).
function(hmi_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;PRIVATE_LINKS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
  hmi_set_source_paths(${A_SOURCES})
  if(COMMAND hmi_install_library)
    hmi_install_library(${name})
  endif()
endfunction()

# hmi_add_test(<name> SOURCES <files...> [LINKS <targets...>])
# A GoogleTest executable whose cases are registered with CTest one by one. It
# links the shared test support (framework/testsupport), which links nothing of
# the framework.
function(hmi_add_test name)
  if(NOT HMI_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LINKS} hmitestsupport GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES TIMEOUT 300)
endfunction()
