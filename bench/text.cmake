# Text zones on a display (run under tests/run-with-xvfb): the steps of a flowing text frame by
# frame, the player's CPU with a canvas of flowing texts and clocks, paints during feed reloads
# and data refreshes.
pkg_check_modules(BENCH_SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
add_executable(text_bench TextBench.cpp)
target_include_directories(text_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/zones)
target_link_libraries(text_bench PRIVATE vitrel_player_zones PkgConfig::BENCH_SOUP)
