# Plugin framework: the manifest scanner (XmlScanner and the proxies' reload)
# on arbitrary manifest bytes. Seed: fuzz_manifest.seed.xml; dictionary: fuzz_manifest.dict.
if(TARGET modhost)
  hmi_add_fuzzer(fuzz_manifest SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_manifest.cpp LINKS modhost)
endif()
