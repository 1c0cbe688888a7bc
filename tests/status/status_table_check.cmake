# The check of docs/status.md's table against the tree: each row names the files that build one piece of the system
# ("Built in") and a test file with a test of it ("Driven by": `tests/.../x_test.cpp` and `Suite.Name`). The check
# fails, naming the row, when
#   - a row has fewer than five cells;
#   - a named source file or test file does not exist;
#   - the "Driven by" cell names no test file or no test, or a test that is not of the form Suite.Name;
#   - a named test is not defined in the test files the cell names (a line that starts with TEST, TEST_F, TEST_P,
#     TYPED_TEST or TYPED_TEST_P of that suite and name);
#   - a named test file lies in the test folder of a subsystem none of the row's source files belongs to (a test
#     of a neighbour, which drives another piece: the row names that piece's file too when the test drives both).
# Rows whose state says the piece is missing or cannot be built name no test and are not held to it.
#
#   cmake -DZUB_ROOT=<source folder> [-DZUB_STATUS_TABLE=<file>] -P status_table_check.cmake
#
# The table is <source folder>/docs/status.md unless ZUB_STATUS_TABLE names another; the files it names are looked
# up under <source folder>.
cmake_minimum_required(VERSION 3.25)
if(NOT DEFINED ZUB_ROOT)
  message(FATAL_ERROR "status_table_check.cmake needs -DZUB_ROOT=<source folder>")
endif()
if(NOT DEFINED ZUB_STATUS_TABLE)
  set(ZUB_STATUS_TABLE ${ZUB_ROOT}/docs/status.md)
endif()
if(NOT EXISTS "${ZUB_STATUS_TABLE}")
  message(FATAL_ERROR "no table at ${ZUB_STATUS_TABLE}")
endif()

file(READ "${ZUB_STATUS_TABLE}" text)
# The rows go through CMake lists, which a semicolon would split and a bracket would keep from splitting.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REPLACE "[" "<open>" text "${text}")
string(REPLACE "]" "<close>" text "${text}")
string(REGEX MATCHALL "\n\\|[ ]*[0-9]+\\.[0-9]+[ ]*\\|[^\n]*" rows "${text}")

# The test folder of each source folder (the first prefix that matches a source file's path decides).
set(test_folder_of
    "code/core=core" "code/codec=codec" "code/Gel/Scripting=script" "code/Gel/Physics=physics" "code/Gel/Net=net"
    "code/Gel/Regions=regions" "code/sk/gamenet=gamenet" "code/host/online=online" "code/host=host" "code/files=files"
    "code/assets=assets" "code/packages=packages" "code/saves=saves" "code/render=render" "code/anim=anim"
    "code/objects=objects" "code/input=input" "code/mixer=mixer" "code/audio=audio" "code/frontend=frontend"
    "code/game=gameplay" "code/app=app" "platform=platform" "server=online" "tools=tools" "data=app")

set(problems "")
set(row_count 0)
set(space "[ \t\r\n]*")
foreach(row IN LISTS rows)
  math(EXPR row_count "${row_count} + 1")
  string(REGEX MATCH "^\n\\|[ ]*([0-9]+\\.[0-9]+)[ ]*\\|" part "${row}")
  set(part ${CMAKE_MATCH_1})
  if(NOT row MATCHES "^\n\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|([^|]*)\\|")
    list(APPEND problems "${part}: a row of fewer than five cells")
    continue()
  endif()
  set(built "${CMAKE_MATCH_3}")
  set(driven "${CMAKE_MATCH_4}")
  string(STRIP "${CMAKE_MATCH_5}" state)
  if(state MATCHES "^(missing|cannot)")
    continue()
  endif()

  string(REGEX MATCHALL "`[^`]+`" names "${built}")
  set(own_test_folders "")
  foreach(name IN LISTS names)
    string(REPLACE "`" "" name "${name}")
    if(NOT EXISTS "${ZUB_ROOT}/${name}")
      list(APPEND problems "${part}: source file ${name} does not exist")
    endif()
    foreach(pair IN LISTS test_folder_of)
      string(REPLACE "=" ";" pair "${pair}")
      list(GET pair 0 prefix)
      list(GET pair 1 folder)
      if(name MATCHES "^${prefix}/")
        list(APPEND own_test_folders "tests/${folder}")
        break()
      endif()
    endforeach()
  endforeach()

  string(REGEX MATCHALL "`[^`]+`" names "${driven}")
  set(test_files "")
  set(tests "")
  set(file_named FALSE)
  foreach(name IN LISTS names)
    string(REPLACE "`" "" name "${name}")
    if(name MATCHES "/")
      set(file_named TRUE)
      if(EXISTS "${ZUB_ROOT}/${name}")
        list(APPEND test_files "${name}")
      else()
        list(APPEND problems "${part}: test file ${name} does not exist")
      endif()
      string(REGEX MATCH "^tests/[^/]+" test_folder "${name}")
      if(own_test_folders AND NOT test_folder IN_LIST own_test_folders)
        list(JOIN own_test_folders ", " own)
        list(APPEND problems "${part}: test file ${name} is not in the tests of the row's sources (${own})")
      endif()
    elseif(name MATCHES "^[A-Za-z0-9_]+\\.[A-Za-z0-9_]+$")
      list(APPEND tests "${name}")
    else()
      list(APPEND problems "${part}: ${name} is not a test's Suite.Name")
    endif()
  endforeach()
  if(NOT file_named OR NOT tests)
    list(APPEND problems "${part}: no test file and test named")
    continue()
  endif()

  foreach(test IN LISTS tests)
    string(REPLACE "." ";" suite_and_name "${test}")
    list(GET suite_and_name 0 suite)
    list(GET suite_and_name 1 name)
    set(pattern "(^|\n)[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)${space}\\(${space}${suite}${space},${space}${name}${space}\\)")
    set(found FALSE)
    foreach(file IN LISTS test_files)
      # Each file is read once (the variable named after it keeps it).
      string(MAKE_C_IDENTIFIER "${file}" key)
      if(NOT DEFINED text_of_${key})
        file(READ "${ZUB_ROOT}/${file}" text_of_${key})
      endif()
      if(text_of_${key} MATCHES "${pattern}")
        set(found TRUE)
        break()
      endif()
    endforeach()
    if(NOT found)
      list(JOIN test_files ", " where)
      list(APPEND problems "${part}: ${test} is not defined in ${where}")
    endif()
  endforeach()
endforeach()

if(row_count EQUAL 0)
  message(FATAL_ERROR "${ZUB_STATUS_TABLE} holds no row of the form | <part> | ... |")
endif()
list(LENGTH problems problem_count)
if(problem_count GREATER 0)
  list(JOIN problems "\n  " listed)
  message(FATAL_ERROR "${ZUB_STATUS_TABLE}: ${problem_count} of ${row_count} rows do not match the tree:\n  ${listed}")
endif()
message(STATUS "${ZUB_STATUS_TABLE}: ${row_count} rows, each naming files and tests that exist")
