# bench_registry: registry flush against a plain write + fsync, commits.
if(TARGET cfgvault)
  add_executable(bench_registry ${CMAKE_CURRENT_LIST_DIR}/bench_registry.cpp)
  target_link_libraries(bench_registry PRIVATE cfgvault benchmark::benchmark)
endif()
