# Helpers shared by every component of the tree (not installed: projects
# built against the framework get only the plugin functions, HmiPlugin.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/HmiSourcePaths.cmake)

# hmi_add_library(<name> SOURCES <files...> [LINKS <targets...>]
#                 [PRIVATE_LINKS <targets...>] [API <targets...>])
# Builds lib<name>.so from the library folder: public headers in include/,
# sources in src/. LINKS are linked publicly (the library's own dependencies).
# API makes the header-only target <name>_api as well: the library's include
# folder and the targets named after API (those its interface headers are
# built on), nothing of the library itself. A library that reaches another
# one's services through the plugin framework links <name>_api for the
# service interfaces and never links <name>.
function(hmi_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;PRIVATE_LINKS;API" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_LINKS} PRIVATE ${A_PRIVATE_LINKS})
  if(DEFINED A_API OR "API" IN_LIST A_KEYWORDS_MISSING_VALUES)
    add_library(${name}_api INTERFACE)
    target_include_directories(${name}_api INTERFACE $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}/include>)
    target_link_libraries(${name}_api INTERFACE ${A_API})
  endif()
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
