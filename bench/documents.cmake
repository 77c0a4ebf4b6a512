# Canvas reading time against libxml2 parsing the same file alone.
add_executable(document_bench DocumentBench.cpp)
target_link_libraries(document_bench PRIVATE vitrel_document)
