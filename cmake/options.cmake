# Compiler launcher, warnings and sanitizers shared by every target.
find_program(CCACHE_PROGRAM ccache)
# ccache caches a compile that uses a precompiled header (the test suites' under clang) only when told that the
# header's macros and the time macros need not be checked; no source uses __DATE__ or __TIME__.
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER "${CCACHE_PROGRAM}")
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros "${CCACHE_PROGRAM}")
endif()

# Both compilers link with lld where it is installed (scripts/deps.sh installs it): the test suites, the fuzz targets
# and the tools, each carrying our static libraries (instrumented ones in the sanitizer builds), link several times
# faster than with the system linker.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang|GNU")
  find_program(ZUB_LLD ld.lld)
  if(ZUB_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

add_compile_options(-Wall -Wextra)
# Our code builds without a warning on gcc and clang, so a new warning fails the build instead of scrolling past. The
# test command holds it to both: its builds are clang's, and gcc's front end compiles every unit (scripts/gcc_check.sh).
# Outside libraries' headers come in as system headers and are not held to it.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Werror)
endif()
# gcc 12 at -O3 (the Release build) warns that libstdc++'s own string concatenation may overlap (gcc bug 105329)
# and that its vector insertion writes into a region of size 0 (gcc bug 107852): false positives inside the
# library's headers. The first comes from every "text" + std::string&&, so it is off; the second stays a warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<CONFIG:Release>:-Wno-restrict> $<$<CONFIG:Release>:-Wno-error=stringop-overflow>)
endif()

# clang 14 leaves the sized forms of operator delete out unless asked; gcc has them on, and the memory manager
# defines them, so both compilers build the same entry points.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fsized-deallocation>)
endif()

# The sanitizers, for the test suites (ZUB_SANITIZE) and the fuzz targets (ZUB_BUILD_FUZZ); one clang build may
# have both. Undefined behaviour stops the program as a memory error does, so no run passes over a report.
if(ZUB_SANITIZE OR ZUB_BUILD_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # A report's stacks need only the lines of each frame, inlined ones included: line tables only
  # (-gline-tables-only) instead of full debug information make smaller objects and quicker links.
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options($<$<CONFIG:Debug>:-gline-tables-only>)
  endif()
endif()
if(ZUB_SANITIZE)
  add_compile_definitions(ZUB_SANITIZE=1)
endif()

# ThreadSanitizer (ZUB_TSAN), for the suites whose code runs threads: a build of its own, since it cannot share a
# program with AddressSanitizer. The program's own global operator new and delete (core/src/mem_new.cpp) must stay
# in place, and they allocate through malloc and free, which the runtime intercepts, so the race checks see every
# block of the engine; hence the runtime is linked as a shared library, whose operator new and delete ours override
# (clang's static runtime defines them too, and they would clash with ours at link time). gcc links its shared
# runtime by default. clang is the compiler the test command uses: it compiles this build in about half of gcc's
# time (a library unit 12 s against 18 s, a unit of test files 18 s against 36 s, with the precompiled headers only
# clang gets); it needs -shared-libsan, the runtime's folder on the programs' search path, and an object of our own
# that starts the runtime first (cmake/tsan_preinit.cpp). clang does not define gcc's __SANITIZE_THREAD__, which the
# tests read to leave out the OpenGL driver's untracked threads, so it is defined here. A Debug build keeps the
# assertions (and the no-allocation checks of core/mem_no_alloc.h); it is optimised a little (-O1) because
# instrumented code runs several times slower than plain code (and -O0 compiles hardly faster), and its debug
# information is line tables only (-g1: what a report's stacks need), which takes a sixth off the compile time.
if(ZUB_TSAN)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(FATAL_ERROR "ZUB_TSAN needs gcc or clang")
  endif()
  if(ZUB_SANITIZE OR ZUB_BUILD_FUZZ)
    message(FATAL_ERROR "ZUB_TSAN cannot be combined with ZUB_SANITIZE or ZUB_BUILD_FUZZ (AddressSanitizer)")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer $<$<CONFIG:Debug>:-O1> $<$<CONFIG:Debug>:-g1>)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_definitions(__SANITIZE_THREAD__=1)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-runtime-dir OUTPUT_VARIABLE zub_tsan_runtime_dir
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    add_link_options(-shared-libsan -Wl,-rpath,${zub_tsan_runtime_dir})
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -c ${CMAKE_CURRENT_LIST_DIR}/tsan_preinit.cpp
                            -o ${CMAKE_BINARY_DIR}/tsan_preinit.o COMMAND_ERROR_IS_FATAL ANY)
    add_link_options("$<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:${CMAKE_BINARY_DIR}/tsan_preinit.o>")
    # The configure step compiles it, so a change to it makes ninja configure again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tsan_preinit.cpp)
  endif()
endif()
if(ZUB_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ZUB_BUILD_FUZZ needs clang (libFuzzer); configure with CC=clang CXX=clang++")
  endif()
  # libFuzzer's coverage in every library; only the fuzz targets link its driver (fuzz/CMakeLists.txt). A Debug
  # build of the fuzz targets alone keeps its assertions but is optimised a little: a fuzzer finds what it finds by
  # executions per second, which -O1 more than doubles. The build that also runs the test suites under the
  # sanitizers (the test command's, whose fuzz stage is a short check) stays at -O0: it compiles in about half the
  # time, and its suites take as long as at -O1 (their time goes to the sanitizers' runtime, the kernel and the
  # OpenGL driver).
  add_compile_options(-fsanitize=fuzzer-no-link)
  if(NOT ZUB_SANITIZE)
    add_compile_options($<$<CONFIG:Debug>:-O1>)
  endif()
endif()

# Unity builds: CI compiles everything three times on a small machine, and most of a file's compile time goes to the
# headers it includes, so the .cpp files of each library (and of each test suite) are compiled several to a unit.
# A file of a library keeps its file-local helpers, constants and types in an anonymous namespace inside a
# namespace named after the file (or gives them names unique in the library), never writes `using namespace` at file
# scope, and #undefs the macros it defines for itself. ZUB_UNITY_BUILD=OFF compiles every file on its own, which
# shows a file that does not include what it uses.
option(ZUB_UNITY_BUILD "Compile each library's and test suite's sources several to a unit" ON)
# Sixteen to a unit: the render, objects and app libraries with what they stand on took a sixth less compile time in
# the sanitizer build than at eight to a unit (679 s of CPU against 811 s), with units enough left for two cores.
set(ZUB_UNITY_BATCH_SIZE 16 CACHE STRING "How many .cpp files of one library a unity build compiles as one unit")
# A unit of test files spends most of its time parsing headers and little optimising (the test files are compiled
# at -O0 or -Og), so larger units pay: a test suite's files compiled sixteen to a unit take about a quarter less
# compile time than eight to a unit, and thirty-two to a unit about a quarter less again than sixteen (two render
# test units of the sanitizer build: 40 s of CPU apart, 31 s as one). Forty-eight to a unit leaves one unit in each
# suite of up to 48 files (the app, core and gameplay suites had a second unit of a few files, which parsed the same
# headers again for little) and makes the render and objects suites' five and three units three and two, with units
# enough left for two cores in the large suites.
set(ZUB_TEST_UNITY_BATCH_SIZE 48 CACHE STRING "How many test files of one suite a unity build compiles as one unit")
# zub_unity_build(target [BATCH size]): compiles the target's sources several to a unit (ZUB_UNITY_BATCH_SIZE
# unless given).
function(zub_unity_build target)
  cmake_parse_arguments(ZUB "" "BATCH" "" ${ARGN})
  if(NOT ZUB_BATCH)
    set(ZUB_BATCH ${ZUB_UNITY_BATCH_SIZE})
  endif()
  if(ZUB_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZUB_BATCH})
  endif()
endfunction()

# One precompiled header of the standard headers the libraries include most, made once per build and reused by every
# library of zub_library(): much of a unit's compile time is parsing, most of it the standard library's (a render
# unit of the sanitizer build: 15.9 s without, 13.6 s with). The libraries share their compile options, which a
# reused header needs. clang only: gcc 12 loses the system-header mark of what a precompiled header holds, and its
# -O3 false positives inside libstdc++ (-Warray-bounds, -Wstringop-overflow) then fail the build. Made only in a
# unity build: ZUB_UNITY_BUILD=OFF, which compiles each file on its own to show a file that does not include what it
# uses, must not get the standard headers for free. Without the timestamp in the header ccache can cache what uses
# it; ccache is told not to check the header's own macros (see above).
option(ZUB_STD_PCH "Compile the libraries with one precompiled header of standard headers (clang, unity builds)" ON)
set(ZUB_STD_PCH_HEADERS
    <algorithm>
    <array>
    <atomic>
    <bit>
    <cmath>
    <cstddef>
    <cstdint>
    <cstdio>
    <cstdlib>
    <cstring>
    <functional>
    <limits>
    <map>
    <memory>
    <mutex>
    <new>
    <optional>
    <span>
    <string>
    <string_view>
    <unordered_map>
    <utility>
    <vector>)
if(ZUB_STD_PCH AND ZUB_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  add_library(zub_std_pch STATIC ${CMAKE_CURRENT_LIST_DIR}/std_pch.cpp)
  target_precompile_headers(zub_std_pch PRIVATE ${ZUB_STD_PCH_HEADERS})
  target_compile_options(zub_std_pch PRIVATE -Xclang -fno-pch-timestamp)
  # The same header for programs: they are position-independent executables, and clang takes a precompiled header
  # only under the flags it was made with.
  add_library(zub_std_pch_program STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/std_pch.cpp)
  target_precompile_headers(zub_std_pch_program PRIVATE ${ZUB_STD_PCH_HEADERS})
  target_compile_options(zub_std_pch_program PRIVATE -fPIE -Xclang -fno-pch-timestamp)
  # And for the libraries the sanitizer build optimises a little (below): a header made at -O0 does not serve a unit
  # compiled at -O1 (the optimiser's predefined macros differ).
  if(ZUB_SANITIZE)
    add_library(zub_std_pch_optimised STATIC EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/std_pch.cpp)
    target_precompile_headers(zub_std_pch_optimised PRIVATE ${ZUB_STD_PCH_HEADERS})
    target_compile_options(zub_std_pch_optimised PRIVATE $<$<CONFIG:Debug>:-O1> -Xclang -fno-pch-timestamp)
  endif()
endif()
# The sanitizer build compiles at -O0 for its compile time, but its whole-program runs (the replays, the shell's
# flow, the pictures: most of its suites' time) spend about a third of their time in three small libraries: the
# math of the core (a skeleton's matrices, every frame), the mixer's voices and effects (headless, the sound renders
# on the main thread) and the script interpreter. At -O0 each of their small inline helpers is a call with its own
# checks; at -O1 (which keeps every check of the sanitizers, and the same floating-point results) a headless replay
# of the song took 14.4 s of processor time instead of 19.6 s, for a few seconds more of compiling (the three are
# about 2 % of the build).
set(ZUB_SANITIZE_OPTIMISED_LIBRARIES core mixer script)
# zub_std_pch(target): `target`, a library or program compiled with the libraries' options, reuses the standard
# header.
function(zub_std_pch target)
  if(TARGET zub_std_pch)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_precompile_headers(${target} REUSE_FROM zub_std_pch_program)
    elseif(TARGET zub_std_pch_optimised AND target IN_LIST ZUB_SANITIZE_OPTIMISED_LIBRARIES)
      target_precompile_headers(${target} REUSE_FROM zub_std_pch_optimised)
    else()
      target_precompile_headers(${target} REUSE_FROM zub_std_pch)
    endif()
  endif()
endfunction()

# The data's tools from another build folder, already built (data/CMakeLists.txt): this build then compiles its own
# tools only where a test or another target needs them, and leaves the check of the shaders to that folder's build.
set(ZUB_DATA_TOOLS_FROM "" CACHE PATH "Another build folder whose tools make this build's data (empty: this build's)")
# The data itself from another build folder of the same sources, already built (cmake/game_data.cmake): this build
# makes none of it and reads that folder's through links; ZUB_DATA_TOOLS_FROM then has nothing to do.
set(ZUB_DATA_FROM "" CACHE PATH "Another build folder whose game data this build reads (empty: this build makes its own)")

# zub_library(name [SHARED]): a subsystem library whose sources are every
# .cpp under src/ and whose public headers live in include/.
function(zub_library name)
  cmake_parse_arguments(ZL "SHARED" "" "" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(ZL_SHARED)
    add_library(${name} SHARED ${sources})
  else()
    add_library(${name} STATIC ${sources})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                     PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  zub_unity_build(${name})
  if(ZUB_SANITIZE AND name IN_LIST ZUB_SANITIZE_OPTIMISED_LIBRARIES)
    target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-O1>)
  endif()
  zub_std_pch(${name})
  # The layer check wants a row of cmake/layers.cmake for each of these.
  set_property(GLOBAL APPEND PROPERTY ZUB_LIBRARIES ${name})
endfunction()
