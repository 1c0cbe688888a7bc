#!/usr/bin/env bash
# Installs what the online service needs, builds it and runs it in the current folder; the arguments go to
# zub-online (its data stays in zub-online.db there unless --store names another store).
#   scripts/online.sh                                   on 127.0.0.1 port 3074 until Ctrl-C
#   scripts/online.sh --store "postgres:host=... dbname=..."  over an existing PostgreSQL database
#   scripts/online.sh --address 0.0.0.0 --tls-cert service.crt --tls-key service.key  for other machines (TLS only)
# As with scripts/game.sh, the package check and the configure step run only when something they depend on changed,
# and what they and the build print goes to stderr, so that the service's stdout carries only its own lines (the code
# --issue-reset prints).
set -euo pipefail
here=$(pwd)
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/deps.sh --stamp build/.zub-deps >&2
bash scripts/build.sh build -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -- zub-online >&2
cd "$here"
exec "$top/build/server/zub-online" "$@"
