# Settings page: the page-image parser and item lookup of libcarcfg.
if(EXISTS ${CMAKE_SOURCE_DIR}/framework/lib/carcfg/CMakeLists.txt AND TARGET carcfg)
  hmi_add_fuzzer(fuzz_carcfg SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_carcfg.cpp LINKS carcfg)
endif()
