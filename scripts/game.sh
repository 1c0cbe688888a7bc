#!/usr/bin/env bash
# Installs what the game needs, builds it and runs it on the demo content.
#   scripts/game.sh            in a window
#   scripts/game.sh --headless without a display (offscreen video driver)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
args=()
for a in "$@"; do
  if [ "$a" = "--headless" ]; then
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
  else
    args+=("$a")
  fi
done
exec build/code/app/Zub "${args[@]}"
