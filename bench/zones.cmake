# Canvas repeats of picture zones on a display: repeat gap and resident memory (run under tests/run-with-xvfb).
add_executable(zones_bench ZonesBench.cpp)
target_link_libraries(zones_bench PRIVATE vitrel_player_zones)
