# bench_event: event core against Boost.Asio and a plain condition-variable floor.
add_executable(bench_event ${CMAKE_CURRENT_LIST_DIR}/bench_event.cpp)
target_link_libraries(bench_event PRIVATE evloop benchmark::benchmark Threads::Threads)
