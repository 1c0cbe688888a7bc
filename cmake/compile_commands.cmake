# Lists a build folder's compile commands as shell lines, for a pass that runs them all with extra flags (the
# test command's syntax check with gcc, scripts/gcc_check.sh).
#
#   cmake -DZUB_COMPILE_COMMANDS=<build>/compile_commands.json -DZUB_OUTPUT=<file> [-DZUB_EXTRA_FLAGS=<flags>]
#         -P compile_commands.cmake
#
# Each line of <file> is "cd <folder> && <command> <flags>", one per entry of the database (a unit of a unity
# build, or a file compiled on its own).
foreach(variable ZUB_COMPILE_COMMANDS ZUB_OUTPUT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "compile_commands.cmake needs -D${variable}=...")
  endif()
endforeach()
file(READ "${ZUB_COMPILE_COMMANDS}" database)
string(JSON count ERROR_VARIABLE error LENGTH "${database}")
if(error)
  message(FATAL_ERROR "${ZUB_COMPILE_COMMANDS} is not a compile-command list: ${error}")
endif()
set(lines "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    string(JSON folder GET "${database}" ${index} directory)
    string(JSON command GET "${database}" ${index} command)
    string(APPEND lines "cd '${folder}' && ${command} ${ZUB_EXTRA_FLAGS}\n")
  endforeach()
endif()
file(WRITE "${ZUB_OUTPUT}" "${lines}")
