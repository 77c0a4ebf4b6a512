# Unpacking speed of the extractor against GNU tar (package generator of tests/extractor).
add_executable(extractor_bench ExtractorBench.cpp)
target_link_libraries(extractor_bench PRIVATE vitrel_package_writer)
add_dependencies(extractor_bench Ostrel)
