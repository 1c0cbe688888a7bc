#!/usr/bin/env bash
# Installs what the game needs, builds it with its data and runs it.
#   scripts/game.sh                          in a window, with the player's own settings
#   scripts/game.sh --headless --frames N    without a display (offscreen video driver) for N frames,
#                                            with the settings of data/config/headless.xml (800 x 600, windowed)
# Other arguments go to Zub ("--list-missing" also lists on stderr what the build does not have yet).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
args=()
for a in "$@"; do
  if [ "$a" = "--headless" ]; then
    export SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy
    # A configuration home of its own, so a run without a display never
    # changes the player's settings.
    export XDG_CONFIG_HOME="$top/build/headless-home"
    store="$XDG_CONFIG_HOME/Talvo/Tonalux III"
    mkdir -p "$store"
    cp data/config/headless.xml "$store/TalvoConfig.xml"
  fi
  args+=("$a")
done
exec build/Zub "${args[@]}"
