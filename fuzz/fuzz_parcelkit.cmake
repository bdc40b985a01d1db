# Remote-HMI core: every parcel read driven from fuzz bytes, and the UTF-8 decoder.
if(EXISTS ${CMAKE_SOURCE_DIR}/framework/lib/xuiparcelkit/CMakeLists.txt AND TARGET parcelkit)
  hmi_add_fuzzer(fuzz_parcel SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_parcel.cpp LINKS parcelkit)
  hmi_add_fuzzer(fuzz_utf8 SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_utf8.cpp LINKS parcelkit)
endif()
