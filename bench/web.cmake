# Web zones on a display: first paint of a local page and resident memory over repeats (run under tests/run-with-xvfb).
add_executable(web_bench WebBench.cpp)
target_link_libraries(web_bench PRIVATE vitrel_player_zones)
