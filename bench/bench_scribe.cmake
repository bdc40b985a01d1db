# bench_scribe: a log line through the scoped log streams next to spdlog.
find_package(spdlog REQUIRED)
add_executable(bench_scribe ${CMAKE_CURRENT_LIST_DIR}/bench_scribe.cpp)
target_link_libraries(bench_scribe PRIVATE scribe qtxapi spdlog::spdlog benchmark::benchmark Threads::Threads)
