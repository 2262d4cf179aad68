# Directory search and look-up costs of the platform layer (bench/dir_search.sh).
add_executable(bench_dir_search ${CMAKE_CURRENT_LIST_DIR}/dir_search.cpp)
target_link_libraries(bench_dir_search PRIVATE platform)
# Beside the programs in build/bin it would look like one of the tools.
set_target_properties(bench_dir_search PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
