# The status table's check (status_table_check.cmake) on small tables of its own: each case writes a tree and a
# table, runs the check and compares the outcome.
#
#   cmake -DZUB_STATUS_CHECK=<status_table_check.cmake> -DWORK=<scratch folder> -P status_table_check_test.cmake
cmake_minimum_required(VERSION 3.25)

# Every case's tree: one source file and one test file with a plain test and a fixture's test, and a source and a
# test file in the folders of three subsystems (no semicolons: the texts are items of a CMake list).
set(files
    code/a.cpp "int A() { return 1 }\n"
    code/b.h "#pragma once\n"
    tests/a_test.cpp "TEST(Alpha, Plain) {}\nTEST_F(AlphaFixture,\n       Spread) {}\n// TEST(Alpha, Commented) is a comment's mention\n"
    code/core/c.cpp "\n" tests/core/c_test.cpp "TEST(Core, Plain) {}\n"
    code/render/r.cpp "\n" tests/render/r_test.cpp "TEST(Render, Plain) {}\n"
    code/host/online/o.cpp "\n" tests/online/o_test.cpp "TEST(Online, Plain) {}\n")
set(header "| Part | Title | Built in | Driven by | State |\n|---|---|---|---|---|\n")

set(failures 0)
set(case_number 0)

# status_case(<title> <row> PASS | FAIL <regex>): runs the check over a table of the header and <row>; FAIL wants
# the check to fail with output matching <regex>.
function(status_case title row outcome)
  math(EXPR number "${case_number} + 1")
  set(case_number ${number} PARENT_SCOPE)
  set(root ${WORK}/${number})
  file(REMOVE_RECURSE ${root})
  set(pairs ${files})
  while(pairs)
    list(POP_FRONT pairs path text)
    file(WRITE ${root}/${path} "${text}")
  endwhile()
  file(WRITE ${root}/docs/status.md "# Status\n\n${header}${row}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DZUB_ROOT=${root} -P ${ZUB_STATUS_CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(failed FALSE)
  if(outcome STREQUAL "PASS")
    if(NOT result EQUAL 0)
      set(failed TRUE)
    endif()
  elseif(result EQUAL 0 OR NOT output MATCHES "${ARGV3}")
    set(failed TRUE)
  endif()
  if(failed)
    message(SEND_ERROR "case ${number} (${title}): wanted ${outcome} ${ARGV3}, got status ${result}:\n${output}")
    math(EXPR count "${failures} + 1")
    set(failures ${count} PARENT_SCOPE)
  endif()
endfunction()

status_case("a row whose files and tests exist"
  "| 1.1 | One | `code/a.cpp`<br>`code/b.h` | `tests/a_test.cpp`<br>`Alpha.Plain`<br>`AlphaFixture.Spread` | built |" PASS)
status_case("a missing piece names nothing"
  "| 1.2 | Two | | | missing: not built |" PASS)
status_case("a source file that does not exist"
  "| 1.3 | Three | `code/gone.cpp` | `tests/a_test.cpp`<br>`Alpha.Plain` | built |" FAIL
  "1.3: source file code/gone.cpp does not exist")
status_case("a test file that does not exist"
  "| 1.4 | Four | `code/a.cpp` | `tests/gone_test.cpp`<br>`Alpha.Plain` | built |" FAIL
  "1.4: test file tests/gone_test.cpp does not exist")
status_case("a test its file does not define"
  "| 1.5 | Five | `code/a.cpp` | `tests/a_test.cpp`<br>`Alpha.Missing` | built |" FAIL
  "1.5: Alpha.Missing is not defined in tests/a_test.cpp")
status_case("a test mentioned only in a comment"
  "| 1.6 | Six | `code/a.cpp` | `tests/a_test.cpp`<br>`Alpha.Commented` | partly |" FAIL
  "1.6: Alpha.Commented is not defined")
status_case("a test of another suite of the same name"
  "| 1.7 | Seven | `code/a.cpp` | `tests/a_test.cpp`<br>`AlphaFixture.Plain` | built |" FAIL
  "1.7: AlphaFixture.Plain is not defined")
status_case("no test named"
  "| 1.8 | Eight | `code/a.cpp` | `tests/a_test.cpp` | built |" FAIL "1.8: no test file and test named")
status_case("a test that is not Suite.Name"
  "| 1.9 | Nine | `code/a.cpp` | `tests/a_test.cpp`<br>`Plain` | built |" FAIL "1.9: Plain is not a test's Suite.Name")
status_case("a row of four cells"
  "| 1.10 | Ten | `code/a.cpp` | built |" FAIL "1.10: a row of fewer than five cells")
status_case("a test in its own subsystem's folder"
  "| 1.11 | Eleven | `code/core/c.cpp` | `tests/core/c_test.cpp`<br>`Core.Plain` | built |" PASS)
status_case("a test in a neighbour's folder"
  "| 1.12 | Twelve | `code/core/c.cpp` | `tests/render/r_test.cpp`<br>`Render.Plain` | built |" FAIL
  "1.12: test file tests/render/r_test.cpp is not in the tests of the row's sources \\(tests/core\\)")
status_case("one fitting test beside a neighbour's"
  "| 1.13 | Thirteen | `code/core/c.cpp` | `tests/core/c_test.cpp`<br>`Core.Plain`<br>`tests/render/r_test.cpp`<br>`Render.Plain` | built |"
  FAIL "1.13: test file tests/render/r_test.cpp")
status_case("a test of two subsystems whose row names both"
  "| 1.14 | Fourteen | `code/core/c.cpp`<br>`code/render/r.cpp` | `tests/render/r_test.cpp`<br>`Render.Plain` | built |" PASS)
status_case("the longer folder prefix decides"
  "| 1.15 | Fifteen | `code/host/online/o.cpp` | `tests/online/o_test.cpp`<br>`Online.Plain` | built |" PASS)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${case_number} cases failed")
endif()
message(STATUS "${case_number} cases passed")
