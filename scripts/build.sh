#!/usr/bin/env bash
# build.sh DIR [cmake options...] [-- targets...]: configures one build folder and builds the given ninja targets
# (the default ones when none are given). The configure step runs every time, so the options given are the ones the
# build uses; it takes a second when nothing changed. An option given once stays in the folder's cache until it is
# given again with another value. ZUB_JOBS in the environment sets how many compiles run at once (ninja's own
# default otherwise: a few more than the cores).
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

cmake -S "$top" -B "$dir" -G Ninja "${options[@]}" >/dev/null
ninja -C "$dir" ${ZUB_JOBS:+-j"$ZUB_JOBS"} "$@"
