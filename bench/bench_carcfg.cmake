# bench_carcfg: a coding block read from the attached settings page against a
# process-local read-write lock around a lookup and memcpy.
if(TARGET carcfg)
  add_executable(bench_carcfg ${CMAKE_CURRENT_LIST_DIR}/bench_carcfg.cpp)
  target_link_libraries(bench_carcfg PRIVATE carcfg benchmark::benchmark)
endif()
