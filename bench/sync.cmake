add_executable(sync_bench SyncBench.cpp)
target_include_directories(sync_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/sync)
target_link_libraries(sync_bench PRIVATE vitrel_player_sync vitrel_platform X11 Xdamage Threads::Threads)
add_dependencies(sync_bench Lumora vwmsg)
