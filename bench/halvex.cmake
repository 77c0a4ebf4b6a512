# Idle resident memory and CPU share of the agent Halvex.
add_executable(halvex_idle_bench HalvexIdleBench.cpp)
target_link_libraries(halvex_idle_bench PRIVATE vitrel_agent_db)
target_compile_definitions(halvex_idle_bench PRIVATE VITREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                     VITREL_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
add_dependencies(halvex_idle_bench Halvex)
