#!/usr/bin/env bash
# build.sh DIR [cmake options...]: configures (once) and builds one tree.
set -euo pipefail
dir=$1; shift
top=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$top" -B "$dir" -G Ninja "$@" >/dev/null
fi
ninja -C "$dir" ${ZUB_NINJA_TARGET:-}
