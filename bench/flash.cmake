# The Flash zone's CPU and memory per movie, and the first 8 s of a Flash canvas pixel by pixel
# (run under tests/run-with-xvfb). The movies are written by the tests' SWF writer.
add_executable(flash_bench FlashBench.cpp ${CMAKE_SOURCE_DIR}/tests/zones/SwfWriter.cpp)
target_include_directories(flash_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/zones)
target_link_libraries(flash_bench PRIVATE vitrel_player_zones)
