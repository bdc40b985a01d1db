# bench_carcfg: a coding block read from the attached settings page against a
# process-local read-write lock around a lookup and memcpy; variant queries
# through the variant server against an unordered_map lookup.
if(TARGET carcfg)
  add_executable(bench_carcfg ${CMAKE_CURRENT_LIST_DIR}/bench_carcfg.cpp)
  target_link_libraries(bench_carcfg PRIVATE carcfg benchmark::benchmark)
  target_compile_definitions(bench_carcfg PRIVATE
                             CARCFG_BENCH_CODING="${PROJECT_SOURCE_DIR}/tools/codingtool/samples/valid")
endif()
