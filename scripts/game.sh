#!/usr/bin/env bash
# Installs what the game needs, builds it with its data and runs it; the arguments go to Zub.
#   scripts/game.sh                          in a window, with the player's own settings
#   scripts/game.sh --headless --frames N    without a display for N frames, with the settings of
#                                            data/config/headless.xml (800 x 600, windowed)
# "build/Zub --help" lists the program's switches; ZUB_JOBS in the environment sets how many compiles run at once.
# When nothing changed the game starts within a few seconds: the package check is skipped while the package list
# and the installed packages are those of the last check (the stamp build/.zub-deps), and the configure step while
# the options are those of the last build (scripts/build.sh). What the package check and the build print goes to
# stderr, so that the game's stdout carries only the game's own lines (a replay's results line).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh --stamp build/.zub-deps >&2
bash scripts/build.sh build -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -- Zub zub_data >&2
exec build/Zub "$@"
