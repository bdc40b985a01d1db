# bench_plugin: the instance-cache getter beside one uncontended std::mutex
# lock/unlock, and loading plus starting a directory of 200 manifests.
# The same source also builds the plugin library the manifests name.
add_library(bench_plugin_module MODULE ${CMAKE_CURRENT_LIST_DIR}/bench_plugin.cpp)
target_compile_definitions(bench_plugin_module PRIVATE BENCH_PLUGIN_MODULE)
target_link_libraries(bench_plugin_module PRIVATE modhost_api)
set_target_properties(bench_plugin_module PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)

add_executable(bench_plugin ${CMAKE_CURRENT_LIST_DIR}/bench_plugin.cpp)
target_link_libraries(bench_plugin PRIVATE modhost benchmark::benchmark Threads::Threads)
target_compile_definitions(bench_plugin PRIVATE BENCH_PLUGIN_LIB="$<TARGET_FILE:bench_plugin_module>")
add_dependencies(bench_plugin bench_plugin_module)
