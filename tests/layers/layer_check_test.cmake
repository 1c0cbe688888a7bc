# The layer check (cmake/layer_check.cmake) on small trees of its own: each case writes a tree, its links and its
# libraries, runs the check and compares the outcome.
#
#   cmake -DZUB_LAYER_CHECK=<layer_check.cmake> -DWORK=<scratch folder> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

# Every case starts from this table and tree: two host layers sharing the prefix "host/", a low and a high library,
# and a library nested in the high one's folder.
set(table [[
zub_layer(one    host/one  host/   0)
zub_layer(two    host/two  host/   0)
zub_layer(low    low       low/    10)
zub_layer(inner  high/inner  inner/  15)
zub_layer(high   high      high/   20)
]])
set(base_files
    host/one/include/host/one.h "#pragma once\n"
    host/two/include/host/two.h "#pragma once\n"
    low/include/low/low.h "#pragma once\n"
    low/src/low.cpp "#include \"low/low.h\"\n#include <vector>\n"
    high/include/high/high.h "#pragma once\n#include \"low/low.h\"\n"
    high/src/high.cpp "#include \"high/high.h\"\n"
    high/inner/include/inner/inner.h "#pragma once\n")
set(base_links "high=low")
set(base_libraries "one;two;low;inner;high")

set(failures 0)
set(case_number 0)

# layer_case(<title> PASS | FAIL FAIL_TEXTS <regex>... [FILES <path> <text>...] [LINKS <lib>=<dep>... | NO_LINKS]
#            [LIBRARIES <lib>...])
# FILES adds to (or replaces in) the base tree; LINKS and LIBRARIES replace the base ones when given.
function(layer_case title outcome)
  cmake_parse_arguments(CASE "NO_LINKS" "" "FAIL_TEXTS;FILES;LINKS;LIBRARIES" ${ARGN})
  math(EXPR number "${case_number} + 1")
  set(case_number ${number} PARENT_SCOPE)
  set(root ${WORK}/${number})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/layers.cmake "${table}")
  foreach(files IN ITEMS base_files CASE_FILES)
    set(pairs ${${files}})
    while(pairs)
      list(POP_FRONT pairs path text)
      file(WRITE ${root}/${path} "${text}")
    endwhile()
  endforeach()
  if(CASE_NO_LINKS)
    set(CASE_LINKS "")
  elseif(NOT DEFINED CASE_LINKS)
    set(CASE_LINKS ${base_links})
  endif()
  if(NOT DEFINED CASE_LIBRARIES)
    set(CASE_LIBRARIES ${base_libraries})
  endif()
  set(links "set(ZUB_LAYER_LIBRARIES \"${CASE_LIBRARIES}\")\n")
  foreach(pair IN LISTS CASE_LINKS)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 dependency)
    string(APPEND links "list(APPEND ZUB_LAYER_LINKS_${name} ${dependency})\n")
  endforeach()
  file(WRITE ${root}/links.cmake "${links}")

  execute_process(COMMAND ${CMAKE_COMMAND} -DZUB_LAYER_TABLE=${root}/layers.cmake -DZUB_LAYER_LINKS=${root}/links.cmake
                          -DZUB_LAYER_ROOT=${root} -P ${ZUB_LAYER_CHECK}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(wrong "")
  if(outcome STREQUAL "PASS" AND NOT result EQUAL 0)
    set(wrong "the check failed")
  elseif(outcome STREQUAL "FAIL")
    if(result EQUAL 0)
      set(wrong "the check passed")
    endif()
    foreach(expected IN LISTS CASE_FAIL_TEXTS)
      if(NOT output MATCHES "${expected}")
        string(APPEND wrong " no fault matches \"${expected}\";")
      endif()
    endforeach()
  endif()
  if(wrong)
    message(SEND_ERROR "case ${number}, ${title}: ${wrong}\n${output}")
    math(EXPR failed "${failures} + 1")
    set(failures ${failed} PARENT_SCOPE)
  else()
    message(STATUS "case ${number}, ${title}: as expected")
  endif()
endfunction()

layer_case("the base tree keeps its layers" PASS)
layer_case("a low source including a high header" FAIL
           FAIL_TEXTS "low/src/bad.cpp: low \\(rank 10\\) includes high/high.h of high \\(rank 20\\), a higher layer"
           FILES low/src/bad.cpp "#include \"high/high.h\"\n")
layer_case("a low public header including a high header in angle brackets" FAIL
           FAIL_TEXTS "low/include/low/low.h: low \\(rank 10\\) includes high/high.h of high"
           FILES low/include/low/low.h "#pragma once\n#  include <high/high.h>\n")
layer_case("a commented-out include is no include" PASS
           FILES low/src/note.cpp "// #include \"high/high.h\"\n")
layer_case("a library nested in another's folder is held to its own rank" FAIL
           FAIL_TEXTS "high/inner/src/inner.cpp: inner \\(rank 15\\) includes high/high.h of high \\(rank 20\\)"
           FILES high/inner/src/inner.cpp "#include \"high/high.h\"\n")
layer_case("a lower header that is not linked" FAIL
           FAIL_TEXTS "high/include/high/high.h: high includes low/low.h of low, which it does not link"
           NO_LINKS)
layer_case("a header reached through a linked library's links" PASS
           FILES high/src/high.cpp "#include \"high/high.h\"\n#include \"host/one.h\"\n"
           LINKS high=low low=one)
layer_case("a host layer using a host layer it links" PASS
           FILES host/two/src/two.cpp "#include \"host/one.h\"\n#include \"host/two.h\"\n"
           LINKS high=low two=one)
layer_case("a host layer using a host layer it does not link" FAIL
           FAIL_TEXTS "host/two/src/two.cpp: two includes host/one.h of one, which it does not link"
           FILES host/two/src/two.cpp "#include \"host/one.h\"\n")
layer_case("a low library linking a high one" FAIL
           FAIL_TEXTS "low \\(rank 10\\) links high \\(rank 20\\), a higher layer"
           LINKS high=low low=high)
layer_case("two libraries of one rank linking each other" FAIL
           FAIL_TEXTS "one is linked back by a library it links" "two is linked back by a library it links"
           LINKS high=low one=two two=one)
layer_case("a library without a row" FAIL
           FAIL_TEXTS "library extra has no row in the layer table"
           LIBRARIES one two low inner high extra)

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
