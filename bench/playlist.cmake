add_executable(playlist_bench PlaylistBench.cpp)
target_include_directories(playlist_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine ${CMAKE_SOURCE_DIR}/tests/painter)
target_link_libraries(playlist_bench PRIVATE vitrel_platform X11)
add_dependencies(playlist_bench Lumora)
