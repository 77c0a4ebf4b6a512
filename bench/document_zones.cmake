# PDF page turns and Office conversion and cache on a display (run under tests/run-with-xvfb).
add_executable(document_zones_bench DocumentZonesBench.cpp)
target_link_libraries(document_zones_bench PRIVATE vitrel_player_zones)
