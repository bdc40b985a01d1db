# Event core: stream protocol packets and the event frames in them.
if(TARGET evloop)
  hmi_add_fuzzer(fuzz_stream SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_stream.cpp LINKS evloop)
endif()
