# Time from starting Lumora to "RqAnySched" at a stand-in channel manager.
add_executable(lumora_start_bench LumoraStartBench.cpp)
target_include_directories(lumora_start_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine)
target_link_libraries(lumora_start_bench PRIVATE vitrel_platform Threads::Threads)
add_dependencies(lumora_start_bench Lumora)
