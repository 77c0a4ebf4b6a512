# Latency of a UI command from its arrival on the UI connection to the serial line.
add_executable(display_latency_bench DisplayLatencyBench.cpp)
target_link_libraries(display_latency_bench PRIVATE vitrel_agent_control vitrel_agent_net)
