#!/usr/bin/env bash
# build.sh DIR [cmake options...] [-- targets...]: configures one build folder and builds the given ninja targets
# (the default ones when none are given), so the options given are the ones the build uses. The configure step runs
# when the folder has no build files yet, when the options differ from those of this script's last configure of the
# folder, or when the folder's cache changed since (a configure by hand); otherwise it is skipped, since ninja
# configures again by itself when a CMakeLists.txt or a globbed source folder changes. An option given once stays in
# the folder's cache until it is given again with another value. ZUB_JOBS in the environment sets how many compiles
# run at once (ninja's own default otherwise: a few more than the cores).
set -euo pipefail
dir=$1
shift
top=$(cd "$(dirname "$0")/.." && pwd)

options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  options+=("$1")
  shift
done
if [ $# -gt 0 ]; then
  shift # the "--"
fi

# The stamp holds the source folder and options of the last configure, and a checksum of the cache it left.
stamp=$dir/.zub-configured
configured() {
  printf '%s\n' "$top" "${options[@]}"
  cksum <"$dir/CMakeCache.txt"
}
if ! [ -f "$dir/build.ninja" ] || ! [ -f "$dir/CMakeCache.txt" ] || ! [ -f "$stamp" ] ||
  [ "$(configured)" != "$(cat "$stamp")" ]; then
  rm -f "$stamp"
  cmake -S "$top" -B "$dir" -G Ninja "${options[@]}" >/dev/null
  configured >"$stamp"
fi
ninja -C "$dir" ${ZUB_JOBS:+-j"$ZUB_JOBS"} "$@"
