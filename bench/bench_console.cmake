# bench_console: the trace console's hub (qtxagent --http) in process: what
# feeding an event costs the agent thread, with pages taking batches beside it.
if(TARGET qtxagent)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HMI_DLT REQUIRED IMPORTED_TARGET automotive-dlt)
  set(_dir ${PROJECT_SOURCE_DIR}/tools/qtxagent)
  add_executable(bench_console ${CMAKE_CURRENT_LIST_DIR}/bench_console.cpp ${_dir}/CQtxConsole.cpp
                 ${_dir}/CQtxEventLine.cpp ${_dir}/CQtxEventFilter.cpp ${_dir}/CQtxMessage.cpp)
  target_include_directories(bench_console PRIVATE ${_dir})
  target_link_libraries(bench_console PRIVATE qtxapi hmitoolsupport benchmark::benchmark Threads::Threads)
endif()
