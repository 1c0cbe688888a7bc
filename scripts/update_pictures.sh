#!/usr/bin/env bash
# update_pictures.sh: makes the picture tests' references again (tests/app/pictures/*.png) from what the game draws
# now, and the README's picture of the song mid-way (docs/zub_highway.png). Run it after a change meant to change
# what is drawn, look at the new pictures, and commit them. It builds what it needs in build/ first.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/build.sh build -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DZUB_BUILD_TESTS=ON -- -j2 Zub zub_data app_tests
ZUB_UPDATE_PICTURES=1 build/tests/app_tests --gtest_filter='Pictures.*'

# The README's picture: the demo song's perfect replay 14.6 seconds in, headless in a home of its own.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
(cd "$home" && env HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home" SDL_AUDIODRIVER=dummy \
  ZUB_CAPTURE_FRAMES=zub_highway@s14.6 ZUB_CAPTURE_DRAW_AHEAD=3 \
  "$top/build/Zub" --headless --replay "$top/data/songs/zubdemo/perfect.rec" 2>"$home/stderr.txt") ||
  { cat "$home/stderr.txt" >&2; exit 1; }
shot=$(find "$home" -name zub_highway.png | head -n 1)
if [ -z "$shot" ]; then
  cat "$home/stderr.txt" >&2
  echo "no picture was written" >&2
  exit 1
fi
cp "$shot" docs/zub_highway.png
echo "references written in tests/app/pictures/, the README's picture in docs/zub_highway.png"
