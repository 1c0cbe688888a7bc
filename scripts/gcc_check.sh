#!/usr/bin/env bash
# gcc_check.sh DIR: checks, without building, that every source of the tree (code, tests, benchmarks, tools, the
# online service) compiles without a warning under gcc, Debian's own compiler, as the clang builds check it under
# clang. DIR is configured for gcc (Release, tests and benchmarks included, every suite), the sources and headers
# its build generates are made, and each entry of its compile-command list (compile_commands.json: a unit of a unity
# build, or a file on its own) is compiled with -fsyntax-only, ZUB_JOBS at a time (default: the cores this process
# may use). That is gcc's front end, which gives the warnings clang does not (an `if` without braces before an
# `else`, a designated initialiser that leaves members out) at a few seconds a unit; the warnings of gcc's
# optimiser need a real build (scripts/build.sh DIR -DCMAKE_CXX_COMPILER=g++ ...). The units run as the edges of a
# ninja file of their own (DIR/syntax.ninja), each leaving a stamp with the headers it read, so a later check in the
# same folder compiles again only the units whose command or files changed. A unit that fails is printed with its
# diagnostics; the status is 1 when one fails.
#   --tests-only  checks only the units of the test suites and benchmarks (about a third of the whole), which is
#                 what the test command runs: the libraries' own units cost as much again and change less often,
#                 and a full gcc build (docs/running.md) checks them with the optimiser's warnings too.
#   --replays     instead builds DIR with gcc (Release: the game, its data and the program's suite) and runs the
#                 replay and picture tests there, so that a replay is seen to draw and score from a gcc build what it
#                 does from the clang builds (the references are the same files). A full build: several minutes.
set -euo pipefail
scope=all
if [ "${1:-}" = --tests-only ] || [ "${1:-}" = --replays ]; then
  scope=${1#--}
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: gcc_check.sh [--tests-only | --replays] DIR" >&2
  exit 2
fi
dir=$1
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${ZUB_JOBS:-$(nproc)}
if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
  echo "ZUB_JOBS must be a positive whole number, not '$jobs'" >&2
  exit 2
fi

if [ "$scope" = replays ]; then
  ZUB_JOBS=$jobs bash "$top/scripts/build.sh" "$dir" -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_BUILD_TYPE=Release -DZUB_BUILD_TESTS=ON -DZUB_BUILD_BENCH=OFF -DZUB_SANITIZE=OFF -DZUB_BUILD_FUZZ=OFF \
    -DZUB_TSAN=OFF -DZUB_TEST_SUITES=app_tests
  cd "$dir"
  ctest -j"$jobs" --output-on-failure --timeout 600 -R '^app_tests\.(SongReplay|Pictures)$'
  exit
fi

cmake -S "$top" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DZUB_BUILD_TESTS=ON -DZUB_BUILD_BENCH=ON -DZUB_SANITIZE=OFF \
  -DZUB_BUILD_FUZZ=OFF -DZUB_TSAN=OFF -DZUB_TEST_SUITES= >/dev/null

# The generated sources and headers (ninja's custom commands whose outputs are C or C++ files), which the units
# compile or include.
mapfile -t generated < <(ninja -C "$dir" -t targets all |
  sed -n 's/^\([^/][^:]*\.\(h\|hpp\|inc\|c\|cpp\|cxx\)\): CUSTOM_COMMAND$/\1/p')
if [ ${#generated[@]} -gt 0 ]; then
  ninja -C "$dir" -j"$jobs" "${generated[@]}" >/dev/null
fi

commands=$dir/syntax_commands.txt
cmake -DZUB_COMPILE_COMMANDS="$dir/compile_commands.json" -DZUB_OUTPUT="$commands" -DZUB_EXTRA_FLAGS=-fsyntax-only \
  -P "$top/cmake/compile_commands.cmake"

# One edge a unit: its stamp is named after the unit's object file (stable while the unit is), and gcc writes the
# files the unit read as the stamp's dependencies.
stamps=$(cd "$dir" && pwd)/syntax
{
  # ninja's own log and dependency records go beside the stamps, away from those of the folder's build.
  echo "builddir = $stamps"
  echo "rule syntax"
  echo "  command = \$unit && touch \$out"
  echo "  depfile = \$out.d"
  echo "  deps = gcc"
  echo "  description = gcc -fsyntax-only \$out"
  while IFS= read -r unit; do
    object=$(sed -n 's/.* -o \([^ ]*\) .*/\1/p' <<<"$unit")
    if [ -z "$object" ]; then
      echo "no object file in the compile command: $unit" >&2
      exit 1
    fi
    if [ "$scope" = tests-only ] && ! [[ "$object" =~ ^(tests|bench)/ ]]; then
      continue
    fi
    stamp=$stamps/$object.ok
    echo "build $stamp: syntax"
    echo "  unit = ${unit//\$/\$\$} -MD -MT $stamp -MF $stamp.d"
  done <"$commands"
} >"$dir/syntax.ninja"
echo "$(grep -c '^build ' "$dir/syntax.ninja") units, $jobs at a time"
if ! ninja -C "$dir" -f syntax.ninja -j "$jobs" -k 0 --quiet; then
  echo "gcc found warnings or errors in the units above" >&2
  exit 1
fi
echo "gcc: every unit compiles without a warning"
