# Run as a script (cmake -DNINJA=... -DFROM=<build folder> "-DTARGETS=<targets>" "-DFOLDERS=<folders>" -P
# game_data_check.cmake): fails unless every file that build folder FROM makes for its data targets TARGETS (the
# inputs of those targets, by ninja, that lie in its data folders FOLDERS) is there. A build that reads FROM's data
# through links (cmake/game_data.cmake) runs it before anything reads the data. Whether the files are up to date
# with their sources is that folder's build to say: it is built first.
cmake_minimum_required(VERSION 3.25)
string(REPLACE ";" " " target_names "${TARGETS}")
execute_process(COMMAND ${NINJA} -C ${FROM} -t inputs ${TARGETS} RESULT_VARIABLE status OUTPUT_VARIABLE inputs
                ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "The data targets of ${FROM} cannot be listed (ninja -t inputs ${target_names}):\n${errors}")
endif()
string(REPLACE "\n" ";" inputs "${inputs}")
list(JOIN FOLDERS "|" folder_pattern)
set(made 0)
set(missing "")
foreach(input IN LISTS inputs)
  # A target's own nodes ("data/<target>", "data/CMakeFiles/<target>") are names, not files.
  get_filename_component(name "${input}" NAME)
  if(NOT input MATCHES "^(${folder_pattern})/" OR input MATCHES "/CMakeFiles/" OR name IN_LIST TARGETS)
    continue()
  endif()
  math(EXPR made "${made} + 1")
  if(NOT EXISTS ${FROM}/${input})
    list(APPEND missing ${input})
  endif()
endforeach()
if(made EQUAL 0)
  message(FATAL_ERROR "${FROM} makes no data for ${target_names}: name a build folder that makes its own data")
endif()
list(LENGTH missing missing_count)
if(missing_count GREATER 0)
  list(SUBLIST missing 0 10 shown)
  list(JOIN shown "\n  " shown)
  message(FATAL_ERROR "The data of ${FROM} is not built (${missing_count} of its ${made} files missing, among them:\n"
                      "  ${shown}\n): build it first (ninja -C ${FROM} ${target_names})")
endif()
