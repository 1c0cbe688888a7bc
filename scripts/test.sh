#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every check:
# formatting, the test suites (plain and under ASan+UBSan), a short run of
# every benchmark and a bounded run of every fuzz target.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
jobs=$(nproc)

bash scripts/deps.sh

echo "== format"
files=$(git ls-files '*.h' '*.cpp' | grep -E '^(code|platform|tests|bench|fuzz|tools)/' || true)
if [ -n "$files" ]; then
  clang-format --dry-run -Werror $files
fi

echo "== build and test"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest -j"$jobs" --output-on-failure --timeout 300)

echo "== build and test under AddressSanitizer and UndefinedBehaviorSanitizer"
ZUB_NINJA_TARGET=all bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DZUB_SANITIZE=ON -DZUB_BUILD_BENCH=OFF
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest -j"$jobs" --output-on-failure --timeout 600)

echo "== benchmarks (short run)"
build/bench/zub_bench --benchmark_min_time=0.01 >/dev/null

echo "== fuzz targets (bounded run)"
CC=clang CXX=clang++ ZUB_NINJA_TARGET=fuzz_targets bash scripts/build.sh build-fuzz \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUB_BUILD_FUZZ=ON -DZUB_BUILD_TESTS=OFF -DZUB_BUILD_BENCH=OFF
for target in build-fuzz/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus=build-fuzz/fuzz/corpus/$name
  mkdir -p "$corpus"
  echo "-- $name"
  "$target" -max_total_time="${ZUB_FUZZ_SECONDS:-20}" -timeout=10 -rss_limit_mb=2048 "$corpus" \
    fuzz/seeds/"$name" 2>&1 | tail -n 2
done

echo "all checks passed"
