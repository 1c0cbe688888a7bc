# The layer check (cmake/layer_check.cmake) on small trees of its own: each case writes a tree, its links and its
# libraries, runs the check and compares the outcome.
#
#   cmake -DZUB_LAYER_CHECK=<layer_check.cmake> -DWORK=<scratch folder> -P layer_check_test.cmake
cmake_minimum_required(VERSION 3.25)

# Every case starts from this table and tree: two host layers sharing the prefix "host/", a low and a high library,
# a library nested in the high one's folder, and a library of two floors with an internal header.
set(table [[
zub_layer(one    host/one  host/   0)
zub_layer(two    host/two  host/   0)
zub_layer(low    low       low/    10)
zub_layer(floored  floored  floored/  12)
zub_layer(inner  high/inner  inner/  15)
zub_layer(high   high      high/   20)
zub_floors(floored bottom top)
]])
set(base_files
    host/one/include/host/one.h "#pragma once\n"
    host/two/include/host/two.h "#pragma once\n"
    low/include/low/low.h "#pragma once\n"
    low/src/low.cpp "#include \"low/low.h\"\n#include <vector>\n"
    high/include/high/high.h "#pragma once\n#include \"low/low.h\"\n"
    high/src/high.cpp "#include \"high/high.h\"\n"
    high/inner/include/inner/inner.h "#pragma once\n"
    floored/include/floored/bottom/bottom.h "#pragma once\n"
    floored/include/floored/top/top.h "#pragma once\n#include \"floored/bottom/bottom.h\"\n"
    floored/internal/floored/bottom/detail.h "#pragma once\n"
    floored/src/bottom/bottom.cpp "#include \"floored/bottom/bottom.h\"\n#include \"floored/bottom/detail.h\"\n#include \"local.h\"\n"
    floored/src/bottom/local.h "#pragma once\n"
    floored/src/top/top.cpp "#include \"floored/top/top.h\"\n#include \"bottom/local.h\"\n#include \"top/local.h\"\n"
    floored/src/top/local.h "#pragma once\n#include \"../bottom/local.h\"\n")
set(base_links "high=low")
set(base_libraries "one;two;low;floored;inner;high")

set(failures 0)
set(case_number 0)

# layer_case(<title> PASS | FAIL FAIL_TEXTS <regex>... [FILES <path> <text>...] [LINKS <lib>=<dep>... | NO_LINKS]
#            [LIBRARIES <lib>...] [TABLE_EXTRA <text>])
# FILES adds to (or replaces in) the base tree; LINKS and LIBRARIES replace the base ones when given; TABLE_EXTRA is
# appended to the table.
function(layer_case title outcome)
  cmake_parse_arguments(CASE "NO_LINKS" "TABLE_EXTRA" "FAIL_TEXTS;FILES;LINKS;LIBRARIES" ${ARGN})
  math(EXPR number "${case_number} + 1")
  set(case_number ${number} PARENT_SCOPE)
  set(root ${WORK}/${number})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/layers.cmake "${table}${CASE_TABLE_EXTRA}")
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
           LIBRARIES one two low floored inner high extra)
layer_case("a library using another's public header of any floor" PASS
           FILES high/src/high.cpp "#include \"high/high.h\"\n#include \"floored/top/top.h\"\n"
           LINKS high=low high=floored)
layer_case("a library including another's internal header" FAIL
           FAIL_TEXTS "high/src/peek.cpp: high includes floored/bottom/detail.h, an internal header of floored"
           FILES high/src/peek.cpp "#include \"floored/bottom/detail.h\"\n"
           LINKS high=low high=floored)
layer_case("a public header including an internal header of its own library" FAIL
           FAIL_TEXTS "floored/include/floored/top/top.h: the public header includes floored/bottom/detail.h"
           FILES floored/include/floored/top/top.h "#pragma once\n#include \"floored/bottom/detail.h\"\n")
layer_case("an internal header is held to its library's rank" FAIL
           FAIL_TEXTS "floored/internal/floored/bottom/detail.h: floored \\(rank 12\\) includes high/high.h of high"
           FILES floored/internal/floored/bottom/detail.h "#pragma once\n#include \"high/high.h\"\n")
layer_case("a lower floor including a higher floor's public header" FAIL
           FAIL_TEXTS "floored/src/bottom/up.cpp: floor bottom of floored includes floored/top/top.h of floor top"
           FILES floored/src/bottom/up.cpp "#include \"floored/top/top.h\"\n")
layer_case("a lower floor's header including a higher floor's private header" FAIL
           FAIL_TEXTS "floored/internal/floored/bottom/detail.h: floor bottom of floored includes top/local.h of floor top"
           FILES floored/internal/floored/bottom/detail.h "#pragma once\n#include \"top/local.h\"\n")
layer_case("a private header found beside a lower floor's source" FAIL
           FAIL_TEXTS "floored/src/bottom/up.cpp: floor bottom of floored includes ../top/local.h of floor top"
           FILES floored/src/bottom/up.cpp "#include \"../top/local.h\"\n")
layer_case("a file of a floored library outside every floor folder" FAIL
           FAIL_TEXTS "floored/src/loose.cpp: lies in no floor folder of floored \\(floors bottom, top\\)"
                      "floored/include/floored/loose.h: lies in no floor folder"
           FILES floored/src/loose.cpp "#include \"floored/bottom/bottom.h\"\n"
                 floored/include/floored/loose.h "#pragma once\n")
layer_case("floors given to a library without a row" FAIL
           FAIL_TEXTS "the layer table gives floors to ghost, which has no row"
           TABLE_EXTRA "zub_floors(ghost a b)\n")

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the layer check went wrong")
endif()
