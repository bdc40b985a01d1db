# bench_trace: the trace client's call costs next to COVESA DLT's and an
# LTTng-UST tracepoint's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HMI_DLT REQUIRED IMPORTED_TARGET automotive-dlt)
find_program(HMI_DLT_DAEMON dlt-daemon)
add_executable(bench_trace ${CMAKE_CURRENT_LIST_DIR}/bench_trace.cpp)
target_link_libraries(bench_trace PRIVATE qtxapi benchmark::benchmark PkgConfig::HMI_DLT Threads::Threads)
target_compile_definitions(bench_trace PRIVATE DLT_DAEMON_BIN="${HMI_DLT_DAEMON}")
# LTTng-UST (liblttng-ust-dev) with its session daemon and control tool
# (lttng-tools); without the library the LTTng rows are left out.
pkg_check_modules(HMI_LTTNG_UST IMPORTED_TARGET lttng-ust)
if(HMI_LTTNG_UST_FOUND)
  find_program(HMI_LTTNG_BIN lttng)
  find_program(HMI_LTTNG_SESSIOND lttng-sessiond)
  target_sources(bench_trace PRIVATE ${CMAKE_CURRENT_LIST_DIR}/bench_trace_lttng.c)
  target_include_directories(bench_trace PRIVATE ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(bench_trace PRIVATE PkgConfig::HMI_LTTNG_UST ${CMAKE_DL_LIBS})
  target_compile_definitions(bench_trace PRIVATE HMI_HAVE_LTTNG=1 LTTNG_BIN="${HMI_LTTNG_BIN}"
                                                 LTTNG_SESSIOND_BIN="${HMI_LTTNG_SESSIOND}")
endif()
