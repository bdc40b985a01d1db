# bench_trace: the trace client's call costs next to COVESA DLT's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HMI_DLT REQUIRED IMPORTED_TARGET automotive-dlt)
find_program(HMI_DLT_DAEMON dlt-daemon)
add_executable(bench_trace ${CMAKE_CURRENT_LIST_DIR}/bench_trace.cpp)
target_link_libraries(bench_trace PRIVATE qtxapi benchmark::benchmark PkgConfig::HMI_DLT Threads::Threads)
target_compile_definitions(bench_trace PRIVATE DLT_DAEMON_BIN="${HMI_DLT_DAEMON}")
