# bench_record: qtxagent --record next to dlt-receive -o behind a dlt-daemon.
if(TARGET qtxagent AND TARGET hmitestsupport)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HMI_DLT REQUIRED IMPORTED_TARGET automotive-dlt)
  find_program(HMI_DLT_DAEMON dlt-daemon)
  find_program(HMI_DLT_RECEIVE dlt-receive)
  find_program(HMI_DLT_ADAPTOR_STDIN dlt-adaptor-stdin)
  add_executable(bench_record ${CMAKE_CURRENT_LIST_DIR}/bench_record.cpp)
  target_include_directories(bench_record PRIVATE ${PROJECT_SOURCE_DIR}/tools/qtxagent/tests)
  target_link_libraries(bench_record PRIVATE qtxapi hmitestsupport benchmark::benchmark PkgConfig::HMI_DLT
                        Threads::Threads)
  target_compile_definitions(bench_record PRIVATE QTXAGENT_BIN="$<TARGET_FILE:qtxagent>"
                             DLT_DAEMON_BIN="${HMI_DLT_DAEMON}" DLT_RECEIVE_BIN="${HMI_DLT_RECEIVE}"
                             DLT_ADAPTOR_STDIN_BIN="${HMI_DLT_ADAPTOR_STDIN}")
  add_dependencies(bench_record qtxagent)
endif()
