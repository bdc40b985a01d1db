# bench_stream: an event through the stream protocol over loopback TCP, beside
# the same bytes with plain send/recv.
add_executable(bench_stream ${CMAKE_CURRENT_LIST_DIR}/bench_stream.cpp)
target_link_libraries(bench_stream PRIVATE evloop benchmark::benchmark Threads::Threads)
