# Round trip of a SEND between two processes through the window endpoints.
add_executable(window_send_bench WindowSendBench.cpp)
target_link_libraries(window_send_bench PRIVATE vitrel_platform)
