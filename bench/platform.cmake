# Directory search and look-up costs of the platform layer (bench/dir_search.sh).
add_executable(bench_dir_search ${CMAKE_CURRENT_LIST_DIR}/dir_search.cpp)
target_link_libraries(bench_dir_search PRIVATE platform)
