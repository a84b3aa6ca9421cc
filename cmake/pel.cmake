# pel_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2)
# One GoogleTest executable per small library; its cases are registered with CTest.
function(pel_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Where the programs and the sources are, for tests that run programs or read fixtures.
  # (A list of variables does not survive gtest_discover_tests' PROPERTIES, so these
  # are compiled in; PEL_BIN is also set in the environment.)
  target_compile_definitions(${name} PRIVATE PEL_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                             PEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" PEL_TESTS_DIR="${CMAKE_BINARY_DIR}/tests")
  include(GoogleTest)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES ENVIRONMENT "PEL_BIN=${CMAKE_BINARY_DIR}/bin"
                       DISCOVERY_TIMEOUT 60)
endfunction()

# pel_add_script_test(NAME script.py)
# End-to-end tests written as Python unittest scripts; they find the programs through PEL_BIN.
function(pel_add_script_test name script)
  add_test(NAME ${name} COMMAND python3 ${CMAKE_CURRENT_SOURCE_DIR}/${script})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "PEL_BIN=${CMAKE_BINARY_DIR}/bin;PEL_SOURCE=${CMAKE_SOURCE_DIR};PEL_TESTS=${CMAKE_BINARY_DIR}/tests"
    TIMEOUT 600)
endfunction()

# pel_add_fuzzer(NAME SOURCES ... LIBS ...) — libFuzzer target, built only with PEL_FUZZ under clang.
function(pel_add_fuzzer name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endfunction()
