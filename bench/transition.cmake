# Frame intervals of picture transitions (cross-fade, wipes) on a display (run under tests/run-with-xvfb).
add_executable(transition_bench TransitionBench.cpp)
target_link_libraries(transition_bench PRIVATE vitrel_player_zones)
