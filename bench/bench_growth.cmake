# bench_growth: growth curves over sizes (zip directory, dispatcher
# listeners, scope lookups by name, registry memory per value).
if(TARGET arckit AND TARGET evloop AND TARGET modhost AND TARGET cfgvault)
  add_executable(bench_growth ${CMAKE_CURRENT_LIST_DIR}/bench_growth.cpp)
  target_link_libraries(bench_growth PRIVATE arckit evloop modhost cfgvault benchmark::benchmark Threads::Threads)
endif()
