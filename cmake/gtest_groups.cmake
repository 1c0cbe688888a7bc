# One ctest test per GoogleTest test suite (the fixture or suite name before the dot) of a suite program, found when
# ctest starts: `<program>.<suite>` runs `<program> --gtest_filter=<suite>.*`. A test in a process of its own spent
# more time starting the program than running (about 40 ms against one), while one process for a whole program
# would leave a core idle behind its slowest tests; a suite is the unit the tests are written in, small enough to
# spread over the cores and named as the failing test's output names it.
#
# Included from the CTestTestfile (TEST_INCLUDE_FILES of tests/), with the program built:
#   zub_add_test_groups(<program name> <program file> <working folder> [<long suite>...])
# Long suites (whole runs of the game) are given a high cost, so that a first run, without ctest's timing data of an
# earlier one, starts them first instead of leaving one core to finish them alone. A program that cannot list its
# tests becomes one failing test that shows why.
function(zub_add_test_groups program file folder)
  if(NOT EXISTS "${file}")
    add_test("${program}_NOT_BUILT" "${program}_NOT_BUILT")
    return()
  endif()
  execute_process(COMMAND "${file}" --gtest_list_tests WORKING_DIRECTORY "${folder}" OUTPUT_VARIABLE listing
                  RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    add_test("${program}_NOT_LISTED" "${file}" --gtest_list_tests)
    return()
  endif()
  # A listing line naming a suite starts in the first column and ends its name with a dot, perhaps followed by the
  # type of a typed test ("Suite/0.  # TypeParam = ..."); the tests' lines are indented. The characters that are
  # special in a CMake list go first, so that every line is one item.
  string(REPLACE ";" "," listing "${listing}")
  string(REPLACE "[" "(" listing "${listing}")
  string(REPLACE "]" ")" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([A-Za-z_][A-Za-z0-9_/]*)\\.( .*)?$")
      set(suite "${CMAKE_MATCH_1}")
      set(name "${program}.${suite}")
      add_test("${name}" "${file}" "--gtest_filter=${suite}.*")
      set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${folder}")
      # ctest reads this file under the oldest policies, without if(IN_LIST).
      list(FIND ARGN "${suite}" long)
      if(long GREATER -1)
        set_tests_properties("${name}" PROPERTIES COST 1000)
      endif()
    endif()
  endforeach()
endfunction()
