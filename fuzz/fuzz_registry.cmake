# Persistent registry: the store loader (store files, container, registry
# images) through CHmiFlashFS and CCfgVault.
if(EXISTS ${CMAKE_SOURCE_DIR}/framework/lib/cfgvault/CMakeLists.txt AND TARGET cfgvault)
  hmi_add_fuzzer(fuzz_registry SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_registry.cpp LINKS cfgvault)
endif()
