# Latency of a UI command from its arrival on the UI connection to the serial line.
add_executable(display_latency_bench DisplayLatencyBench.cpp)
target_link_libraries(display_latency_bench PRIVATE vitrel_agent_control vitrel_agent_net PkgConfig::GLIB)
target_compile_definitions(display_latency_bench PRIVATE
  VITREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" VITREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(display_latency_bench Halvex)
