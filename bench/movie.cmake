# Movie zones on a display (run under tests/run-with-xvfb): repeat gap, four 1080p zones, 1,000
# file changes; and the player's CPU time beside gst-launch-1.0 for one full-screen 1080p clip.
add_executable(movie_bench MovieBench.cpp)
target_link_libraries(movie_bench PRIVATE vitrel_player_zones X11)
add_executable(movie_cpu_bench MovieCpuBench.cpp)
target_include_directories(movie_cpu_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine ${CMAKE_SOURCE_DIR}/tests/painter)
target_link_libraries(movie_cpu_bench PRIVATE vitrel_platform X11)
add_dependencies(movie_cpu_bench Lumora)
