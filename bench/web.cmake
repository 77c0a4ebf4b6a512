# Web zones on a display: first paint of a local page and resident memory over repeats (run under tests/run-with-xvfb).
add_executable(web_bench WebBench.cpp)
target_link_libraries(web_bench PRIVATE vitrel_player_zones)
# What web pages cost while they play: CPU of a CSS animation and a 1080p page video, memory of a presentation page.
add_executable(web_cpu_bench WebCpuBench.cpp)
target_link_libraries(web_cpu_bench PRIVATE vitrel_player_zones)
