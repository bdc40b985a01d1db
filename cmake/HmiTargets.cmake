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

# hmi_add_tool(<target> SOURCES <files...> [LINKS <targets...>]
#              [OUTPUT_NAME <name>] [COMPONENT <component>]
#              [TEST <test> TEST_SOURCES <files...> [TEST_LINKS <targets...>]
#               [TEST_TOOLS <MACRO>=<tool>...]])
# A command-line tool of tools/: the executable (linked with the tools' shared
# support library and LINKS, named OUTPUT_NAME where the target name belongs to
# a library), installed to bin/ in the tools package or COMPONENT, and its
# test suite TEST (hmi_add_tool_test: TEST_TOOLS names the tools it runs).
function(hmi_add_tool name)
  cmake_parse_arguments(A "" "OUTPUT_NAME;COMPONENT;TEST" "SOURCES;LINKS;TEST_SOURCES;TEST_LINKS;TEST_TOOLS"
                        ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE hmitoolsupport ${A_LINKS})
  if(A_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  if(COMMAND hmi_install_programs)
    if(A_COMPONENT)
      hmi_install_programs(${name} COMPONENT ${A_COMPONENT})
    else()
      hmi_install_programs(${name})
    endif()
  endif()
  if(A_TEST)
    hmi_add_tool_test(${A_TEST} SOURCES ${A_TEST_SOURCES} LINKS ${A_TEST_LINKS} TOOLS ${A_TEST_TOOLS})
  endif()
endfunction()

# hmi_add_tool_test(<test> SOURCES <files...> [LINKS <targets...>]
#                   TOOLS <MACRO>=<tool>...)
# A GoogleTest suite that runs tools as real processes: each MACRO is defined
# to the path of its tool's executable, and the suite is built after them.
# Under an emulator (a cross build's tests) HMI_TESTS_EMULATED is defined: the
# emulator reserves the target's whole address space, so a test cannot limit
# a tool's address space there.
function(hmi_add_tool_test name)
  cmake_parse_arguments(A "" "" "SOURCES;LINKS;TOOLS" ${ARGN})
  hmi_add_test(${name} SOURCES ${A_SOURCES} LINKS ${A_LINKS})
  if(NOT TARGET ${name})
    return()  # tests not built
  endif()
  foreach(_pair IN LISTS A_TOOLS)
    if(NOT _pair MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "hmi_add_tool_test(${name}): TOOLS takes MACRO=target, not '${_pair}'")
    endif()
    set(_macro ${CMAKE_MATCH_1})
    set(_tool ${CMAKE_MATCH_2})
    target_compile_definitions(${name} PRIVATE ${_macro}="$<TARGET_FILE:${_tool}>")
    add_dependencies(${name} ${_tool})
  endforeach()
  if(CMAKE_CROSSCOMPILING)
    target_compile_definitions(${name} PRIVATE HMI_TESTS_EMULATED=1)
  endif()
endfunction()

# The build-time generators (tools/hmigen): one command, one Python package.
set(HMI_GENERATOR_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools/hmigen)
get_filename_component(HMI_GENERATOR_DIR ${HMI_GENERATOR_DIR} ABSOLUTE)

# hmi_generate(<generator> OUTPUT_DIR <dir> OUTPUTS <files...> INPUTS <files...>
#              [COMMENT <text>])
# Runs "hmigen.py <generator> <inputs...> <dir>" when an input or the
# generator changed; OUTPUTS are the files it writes into <dir> (file names).
function(hmi_generate generator)
  cmake_parse_arguments(A "" "OUTPUT_DIR;COMMENT" "OUTPUTS;INPUTS" ${ARGN})
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(GLOB _package ${HMI_GENERATOR_DIR}/hmigen/*.py)
  list(TRANSFORM A_OUTPUTS PREPEND ${A_OUTPUT_DIR}/)
  if(NOT A_COMMENT)
    set(A_COMMENT "hmigen ${generator}")
  endif()
  add_custom_command(
    OUTPUT ${A_OUTPUTS}
    COMMAND Python3::Interpreter ${HMI_GENERATOR_DIR}/hmigen.py ${generator} ${A_INPUTS} ${A_OUTPUT_DIR}
    DEPENDS ${HMI_GENERATOR_DIR}/hmigen.py ${_package} ${A_INPUTS}
    COMMENT "${A_COMMENT}"
    VERBATIM)
endfunction()
