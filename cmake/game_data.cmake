# The game data's folders in a build folder: data/ (what the program reads, and what the data build keeps beside it)
# and the built files outside it that the tests read (the venue's sources, the material scenes, the UI images, the
# rasterised fonts, the demo sound).
set(zub_data_folders data level_sources material_sources ui_images font_sources sound_sources)
# The targets of data/CMakeLists.txt, which other folders name in add_dependencies (a target added there is named here
# too, for the builds that take their data from another folder).
set(zub_data_targets zub_data zub_venue zub_loading_screens zub_materials zub_material_scenes zub_material_package
                     zub_ui_package zub_movies zub_fonts)

if(NOT ZUB_DATA_FROM)
  # A folder built before with ZUB_DATA_FROM holds links to the other folder's data: they go, so that this build's
  # data is written here and not into that folder.
  foreach(folder IN LISTS zub_data_folders)
    if(IS_SYMLINK ${CMAKE_BINARY_DIR}/${folder})
      file(REMOVE ${CMAKE_BINARY_DIR}/${folder})
    endif()
  endforeach()
  add_subdirectory(data)
  return()
endif()

# The data from another build folder of the same sources (ZUB_DATA_FROM), which makes it: this build's data folders
# are links to that folder's, so this build makes none of the data (its tools are not built for it, nor run, nor the
# shaders checked again), and a rebuild of that folder after a change to the data's sources is what this build reads.
# The data's targets keep their names; each checks that the other folder's data is there, and fails the build
# otherwise, rather than let the tests read missing files. That the data is up to date with its sources is the other
# folder's build to see to: it is built first (scripts/test.sh builds it just before).
get_filename_component(zub_data_from ${ZUB_DATA_FROM} ABSOLUTE BASE_DIR ${CMAKE_BINARY_DIR})
get_filename_component(zub_own_folder ${CMAKE_BINARY_DIR} REALPATH)
get_filename_component(zub_data_from_real ${zub_data_from} REALPATH)
if(zub_data_from_real STREQUAL zub_own_folder)
  message(FATAL_ERROR "ZUB_DATA_FROM names this build folder itself: name another build folder, which makes the data")
endif()
if(NOT EXISTS ${zub_data_from}/CMakeCache.txt OR NOT EXISTS ${zub_data_from}/build.ninja)
  message(FATAL_ERROR "ZUB_DATA_FROM=${ZUB_DATA_FROM}: ${zub_data_from} is not a configured Ninja build folder; "
                      "configure and build it first")
endif()
load_cache(${zub_data_from} READ_WITH_PREFIX zub_data_from_ CMAKE_HOME_DIRECTORY ZUB_DATA_FROM)
get_filename_component(zub_data_from_sources "${zub_data_from_CMAKE_HOME_DIRECTORY}" REALPATH)
get_filename_component(zub_own_sources ${PROJECT_SOURCE_DIR} REALPATH)
if(NOT zub_data_from_sources STREQUAL zub_own_sources)
  message(FATAL_ERROR "ZUB_DATA_FROM=${ZUB_DATA_FROM} builds the sources in ${zub_data_from_sources}, "
                      "not these (${zub_own_sources})")
endif()
if(zub_data_from_ZUB_DATA_FROM)
  message(FATAL_ERROR "ZUB_DATA_FROM=${ZUB_DATA_FROM} makes no data of its own (it takes it from "
                      "${zub_data_from_ZUB_DATA_FROM}): name the folder that makes it")
endif()

# A folder that made its own data before holds it in real folders, which give way to the links.
foreach(folder IN LISTS zub_data_folders)
  set(link ${CMAKE_BINARY_DIR}/${folder})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} target)
    if(target STREQUAL "${zub_data_from}/${folder}")
      continue()
    endif()
    file(REMOVE ${link})
  elseif(EXISTS ${link})
    file(REMOVE_RECURSE ${link})
  endif()
  file(CREATE_LINK ${zub_data_from}/${folder} ${link} SYMBOLIC)
endforeach()

add_custom_target(
  zub_data_from_check
  COMMAND ${CMAKE_COMMAND} -DNINJA=${CMAKE_MAKE_PROGRAM} -DFROM=${zub_data_from} "-DTARGETS=${zub_data_targets}"
          "-DFOLDERS=${zub_data_folders}" -P ${CMAKE_CURRENT_LIST_DIR}/game_data_check.cmake
  COMMENT "Checking the data of ${zub_data_from}"
  VERBATIM)
foreach(target IN LISTS zub_data_targets)
  add_custom_target(${target} ALL)
  add_dependencies(${target} zub_data_from_check)
endforeach()
