# bench_parcel: a parcel message written and read back, beside a memcpy of the
# same bytes and the same message with protobuf (generated at build time).
# The dispatcher benchmarks join through bench_parcel_dispatch.cpp.
if(TARGET parcelkit)
  find_package(Protobuf REQUIRED)
  protobuf_generate_cpp(BENCH_PARCEL_PROTO_SRCS BENCH_PARCEL_PROTO_HDRS ${CMAKE_CURRENT_LIST_DIR}/bench_parcel.proto)
  set(BENCH_PARCEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_parcel.cpp ${BENCH_PARCEL_PROTO_SRCS})
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/bench_parcel_dispatch.cpp)
    list(APPEND BENCH_PARCEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_parcel_dispatch.cpp)
  endif()
  add_executable(bench_parcel ${BENCH_PARCEL_SOURCES})
  target_include_directories(bench_parcel PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${Boost_INCLUDE_DIRS})
  target_link_libraries(bench_parcel PRIVATE parcelkit protobuf::libprotobuf benchmark::benchmark Threads::Threads)
endif()
