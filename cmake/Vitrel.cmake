# Shared build helpers.
find_package(PkgConfig REQUIRED)
find_package(GTest REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gio-2.0 gio-unix-2.0 gobject-2.0)

# Tests that need a display each run under their own Xvfb (tests/run-with-xvfb).
set(VITREL_XVFB_RUN ${CMAKE_SOURCE_DIR}/tests/run-with-xvfb)

# Test programs drive the real code and compare what comes out; they are compiled without
# optimisation, which takes about half the time of an optimised build of them.
function(vitrel_unoptimised target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# The test binaries of each kind, so that a build can make just the ones it runs
# (`cmake --build build --target unit_tests`).
add_custom_target(unit_tests)
add_custom_target(blackbox_tests)

# vitrel_add_unit_test(NAME name SOURCES ... LIBS ...)
# A GoogleTest binary that needs no display; scripts/test runs it in the sanitizer build.
function(vitrel_add_unit_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  vitrel_unoptimised(${T_NAME})
  add_dependencies(unit_tests ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS unit
    ENVIRONMENT "VITREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VITREL_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests;VITREL_LOG_STAMPS=0;VITREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# vitrel_add_blackbox_test(NAME name SOURCES ... LIBS ... [GUI])
# A GoogleTest binary that runs the real programs; with GUI it runs under its own Xvfb. scripts/test
# runs it in the optimised build.
function(vitrel_add_blackbox_test)
  cmake_parse_arguments(T "GUI" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  vitrel_unoptimised(${T_NAME})
  add_dependencies(blackbox_tests ${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  if(T_GUI)
    add_test(NAME ${T_NAME} COMMAND ${VITREL_XVFB_RUN} $<TARGET_FILE:${T_NAME}>)
    set(label "blackbox;gui")
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set(label blackbox)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${label}"
    ENVIRONMENT "VITREL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;VITREL_TEST_BIN_DIR=${CMAKE_BINARY_DIR}/tests;VITREL_LOG_STAMPS=0;VITREL_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
