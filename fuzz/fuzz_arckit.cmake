# Archive reader: the zip reader on archive bytes, the safe NRV2D decoders on
# streams. Seeds: fuzz/arckit_make_seeds.sh; dictionary: fuzz_zip_reader.dict.
if(EXISTS ${CMAKE_SOURCE_DIR}/framework/lib/arckit/CMakeLists.txt)
  hmi_add_fuzzer(fuzz_zip_reader SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_zip_reader.cpp LINKS arckit)
  hmi_add_fuzzer(fuzz_nrv2d_safe SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_nrv2d_safe.cpp LINKS arckit)
endif()
