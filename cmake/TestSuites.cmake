# Run after a test executable is linked (cmake -P): lists its test suites and writes a ctest file
# with one test per suite, each running every test of its suite in one process.
#
#   -D EXECUTABLE=<test executable>  -D OUTPUT=<ctest file to write>  -D WORKING_DIRECTORY=<dir>
#   -D SOURCE_DIR=<source tree>  -D BINARY_DIR=<build tree>  -D COST=<ctest COST without earlier times>
#
# A suite's ctest name is its gtest filter ("FileIo.*", "Modes/UpdateModeCrashTest.*"), so
# `ctest -R FileIo` and `<executable> --gtest_filter=FileIo.*` pick the same tests.
foreach(var EXECUTABLE OUTPUT WORKING_DIRECTORY SOURCE_DIR BINARY_DIR COST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "TestSuites.cmake needs -D ${var}=...")
  endif()
endforeach()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# The listing names a suite at the start of a line ("Suite." or "Suite.  # TypeParam = ...") and its
# tests indented below it. Only suite lines are read, and they hold no list separators.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "# Written by cmake/TestSuites.cmake from `${EXECUTABLE} --gtest_list_tests`\n")
set(suites 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.(  #.*)?$")
    set(filter "${CMAKE_MATCH_1}.*")
    string(APPEND content
      "add_test([==[${filter}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${filter}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " ENVIRONMENT [==[KVB_SOURCE_DIR=${SOURCE_DIR}]==] [==[KVB_BINARY_DIR=${BINARY_DIR}]==] COST ${COST})\n")
    math(EXPR suites "${suites} + 1")
  endif()
endforeach()
if(suites EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} lists no test suites:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${content}")
