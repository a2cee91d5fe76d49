# Run after a test executable is linked (cmake -P): lists its tests and writes a ctest file with one
# ctest test per gtest test (MODE=tests) or per gtest suite (MODE=suites, every test of the suite in
# one process).
#
#   -D MODE=tests|suites  -D EXECUTABLE=<test executable>  -D OUTPUT=<ctest file to write>
#   -D WORKING_DIRECTORY=<dir>  -D SOURCE_DIR=<source tree>  -D BINARY_DIR=<build tree>
#   -D COST=<ctest COST for a run without earlier times>
#
# A ctest name is the gtest filter that runs it ("FileIo.ReadsAFileWhole...",
# "Modes/UpdateModeCrashTest.KilledMid.../Staged", "FileIo.*"), so `ctest -R` and `--gtest_filter`
# take the same names. The names hold no spaces: ctest keeps each test's time of its last run by name
# (Testing/Temporary/CTestCostData.txt, split at spaces) to start the longest first, and a name that
# carried the parameter's description ("  # GetParam() = ...", with addresses that change every run)
# never found its time again and started last.
foreach(var MODE EXECUTABLE OUTPUT WORKING_DIRECTORY SOURCE_DIR BINARY_DIR COST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ListTests.cmake needs -D ${var}=...")
  endif()
endforeach()
if(NOT MODE MATCHES "^(tests|suites)$")
  message(FATAL_ERROR "ListTests.cmake: MODE must be tests or suites, not '${MODE}'")
endif()

execute_process(COMMAND "${EXECUTABLE}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIRECTORY}"
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}\n${errors}")
endif()

# The listing names a suite at the start of a line ("Suite." or "Suite.  # TypeParam = ...") and its
# tests indented below it ("  Name" or "  Name  # GetParam() = ..."). Only the names are read; a
# parameter's description may hold anything, so list separators are neutralised first.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(content "# Written by cmake/ListTests.cmake from `${EXECUTABLE} --gtest_list_tests`\n")
set(count 0)
set(suite "")
set(skip_property " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
foreach(line IN LISTS lines)
  set(filter "")
  if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.(  #.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(MODE STREQUAL "suites")
      # A skipped test inside a suite run leaves the others' verdict standing: no skip expression.
      set(filter "${suite}.*")
      set(skip "")
    endif()
  elseif(MODE STREQUAL "tests" AND line MATCHES "^  ([A-Za-z_][A-Za-z0-9_/]*)(  #.*)?$")
    if(suite STREQUAL "")
      message(FATAL_ERROR "${EXECUTABLE}: a test before any suite in its listing:\n${listing}")
    endif()
    set(filter "${suite}.${CMAKE_MATCH_1}")
    set(skip "${skip_property}")
  endif()
  if(NOT filter STREQUAL "")
    string(APPEND content
      "add_test([==[${filter}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${filter}]==] --gtest_also_run_disabled_tests)\n"
      "set_tests_properties([==[${filter}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
      " ENVIRONMENT [==[KVB_SOURCE_DIR=${SOURCE_DIR};KVB_BINARY_DIR=${BINARY_DIR}]==] COST ${COST}${skip})\n")
    math(EXPR count "${count} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} lists no tests:\n${listing}")
endif()
file(WRITE "${OUTPUT}" "${content}")
