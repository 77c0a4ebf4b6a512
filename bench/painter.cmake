add_executable(painter_bench PainterBench.cpp)
target_include_directories(painter_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine ${CMAKE_SOURCE_DIR}/tests/painter)
target_link_libraries(painter_bench PRIVATE vitrel_platform X11)
add_dependencies(painter_bench Lumora)
# Command latency while the channel manager hangs.
add_executable(hung_manager_bench HungManagerBench.cpp)
target_include_directories(hung_manager_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine ${CMAKE_SOURCE_DIR}/tests/painter)
target_link_libraries(hung_manager_bench PRIVATE vitrel_platform X11)
add_dependencies(hung_manager_bench Lumora)
