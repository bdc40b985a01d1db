# bench_parcel: the remote-HMI core against the peers a user would pick.
add_executable(bench_parcel ${CMAKE_CURRENT_LIST_DIR}/bench_parcel_dispatch.cpp)
target_include_directories(bench_parcel PRIVATE ${Boost_INCLUDE_DIRS})
target_link_libraries(bench_parcel PRIVATE parcelkit benchmark::benchmark Threads::Threads)
