#!/usr/bin/env bash
# Installs what the tests need, then builds and runs every check, in four build folders:
#   build/       clang, Release (optimised as a shipped program is; the folder scripts/game.sh builds the game in):
#                the layer check, the suites of the program as it ships and of what only a build without the
#                sanitizers checks, and a short run of every benchmark
#   build-asan/  clang, Debug, AddressSanitizer and UndefinedBehaviorSanitizer with libFuzzer's coverage: every test
#                suite under the sanitizers, and a bounded run of every fuzz target
#   build-tsan/  clang, Debug at -O1, ThreadSanitizer: the suites of the code that runs threads (files, sound,
#                mixer, input, the online service), each stopping at the first race
#   build-gcc/   gcc, configured only: every unit of the test suites and benchmarks compiled with -fsyntax-only,
#                so that a warning only gcc gives fails the run too (scripts/gcc_check.sh --tests-only)
# before which the format check runs on the sources. Any failure stops the run with a non-zero status.
#   ZUB_FUZZ_SECONDS  wall time of the fuzz stage (default 30): the targets run ZUB_JOBS at a time and share it
#                     (1 s each at the least). The default keeps the stage a short check of every target on its
#                     corpus, which build-asan/fuzz/corpus/ carries from run to run; set it higher for a longer
#                     search.
#   ZUB_FUZZ_SEED     libFuzzer's random seed (default 1, so that a run repeats what an earlier run with the same
#                     corpus did; 0 lets libFuzzer pick one)
#   ZUB_JOBS          how many tests and fuzz targets run at once (default: the cores this process may use), and
#                     how many compiles (default: ninja's own, a few more than the cores), in each lane
# After the format check and the optimised build, the stages run in lanes side by side (see start_lane below): the
# optimised build's suites, the benchmarks and the gcc check beside the sanitizer build, then the sanitizer suites
# beside the ThreadSanitizer build, its suites and the fuzz targets; each lane's output is printed whole when it
# ends.
# Each stage's start and end is printed as it happens, and all the stages' times on one line at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
cores=${ZUB_JOBS:-$(nproc)}
if ! [[ "$cores" =~ ^[1-9][0-9]*$ ]]; then
  echo "ZUB_JOBS must be a positive whole number, not '$cores'" >&2
  exit 2
fi
run_start=$(date +%s)

# Each stage's time goes to a file, so that the stages that run beside each other (see "lanes" below), each in a
# subshell of its own, note theirs too; the line at the end names them in the order of `stage_order`.
stage_order=(deps format build tests benchmarks gcc-check sanitizer-build sanitizer-tests thread-sanitizer-build
  thread-sanitizer-tests fuzz)
work=$(mktemp -d)
times_file=$work/times
: >"$times_file"
current_stage=""
stage_start=0
# The run's own output: a lane's output goes to its own log (printed whole when the lane ends), and each of its
# stages says here when it starts and ends.
exec 3>&1
lane=""

# note_failure STATUS: notes the stage running when a shell (the run's or a lane's) ends with STATUS, if it failed.
note_failure() {
  if [ "$1" -ne 0 ] && [ -n "$current_stage" ]; then
    echo "$current_stage FAILED after $(($(date +%s) - stage_start)) s" >>"$times_file"
    # The run's own output is closed inside a stage's command (a stage of the run's own shell that fails ends the
    # shell there); the shell's output is the run's then.
    { echo "-- $current_stage: FAILED${lane:+ (lane $lane)}" >&3; } 2>/dev/null ||
      echo "-- $current_stage: FAILED${lane:+ (lane $lane)}"
  fi
}

declare -A lane_pids=()
report_times() {
  local status=$? line="" name entry pid
  note_failure "$status"
  # A lane still running when the run ends (a failure elsewhere, or an interrupt) is stopped with all it started.
  for pid in "${lane_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  for name in "${stage_order[@]}"; do
    entry=$(grep -E "^$name (FAILED|[0-9])" "$times_file" || true)
    line+="${entry:+${line:+, }$entry}"
  done
  rm -rf "$work"
  echo "stage times on $cores cores: ${line:-none}; total $(($(date +%s) - run_start)) s"
}
trap report_times EXIT

# stage NAME COMMAND...: runs one stage and notes its time.
stage() {
  current_stage=$1
  shift
  echo "== $current_stage"
  if [ -n "$lane" ]; then
    echo "== $current_stage (lane $lane)" >&3
  fi
  stage_start=$(date +%s)
  # The stage's commands (and the tests they run) see none of the run's own descriptors.
  "$@" 3>&-
  local seconds=$(($(date +%s) - stage_start))
  echo "-- $current_stage: $seconds s"
  if [ -n "$lane" ]; then
    echo "-- $current_stage: $seconds s (lane $lane)" >&3
  fi
  echo "$current_stage $seconds s" >>"$times_file"
  current_stage=""
}

# Lanes: once the optimised build is made, the later stages run in lanes side by side, so that the cores a stage
# leaves idle (a test stage ending on its few long tests, a build's last links, a benchmark run on one core) go to
# the stage beside it. Each lane runs its stages in order, stopping at the first failure; a failing lane stops the
# others and the run. Every background job runs in a process group of its own (set -m), which is how a lane is
# stopped with everything it started.
set -m
# start_lane NAME STAGE-FUNCTION: runs the function (which calls `stage` for each of its stages) in the background,
# its output into the lane's log.
start_lane() {
  local name=$1
  shift
  echo "lane $name starts"
  (
    lane=$name
    set +m
    trap 'note_failure $?' EXIT
    "$@"
  ) </dev/null >"$work/lane-$name.log" 2>&1 &
  lane_pids[$name]=$!
}

# wait_lane [NAME]: waits for lane NAME to end (every lane, without a name), printing the output of each lane that
# ends meanwhile; a lane that fails ends the run with its status.
wait_lane() {
  local want=${1:-} ended status name
  while [ ${#lane_pids[@]} -gt 0 ] && { [ -z "$want" ] || [ -n "${lane_pids[$want]:-}" ]; }; do
    status=0
    ended=""
    wait -n -p ended "${lane_pids[@]}" || status=$?
    if [ -z "$ended" ]; then
      echo "lost track of the lanes (wait status $status)" >&2
      exit 1
    fi
    for name in "${!lane_pids[@]}"; do
      if [ "${lane_pids[$name]}" = "$ended" ]; then
        unset "lane_pids[$name]"
        echo "==== lane $name: its output"
        cat "$work/lane-$name.log"
        echo "==== lane $name ended (status $status)"
        if [ "$status" -ne 0 ]; then
          exit "$status"
        fi
      fi
    done
  done
}

# The files are split into one share per core, each checked by one clang-format: a single one keeps one core busy
# for the better part of half a minute, and each start costs more than half a second, so more, smaller shares only
# add work.
format_check() {
  local files=()
  mapfile -d '' files < <(git ls-files -z '*.h' '*.cpp' | grep -zE '^(code|platform|tests|bench|fuzz|tools)/' || true)
  if [ ${#files[@]} -gt 0 ]; then
    printf '%s\0' "${files[@]}" |
      xargs -0 -n $(((${#files[@]} + cores - 1) / cores)) -P "$cores" clang-format --dry-run -Werror
  fi
}

# Every option the checks rely on is given, so whatever the folder was configured with before, these builds are
# the ones tested.
# The optimised build runs the suites of the program as it ships and of what only a build without the sanitizers
# checks (tests/CMakeLists.txt, ZUB_TEST_SUITES); every suite runs in the sanitizer build, which compiles them once.
optimised_suites="core_tests;app_tests"
plain_build() {
  bash scripts/build.sh build -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release -DZUB_BUILD_TESTS=ON -DZUB_BUILD_BENCH=ON \
    -DZUB_SANITIZE=OFF -DZUB_BUILD_FUZZ=OFF -DZUB_TEST_SUITES="$optimised_suites"
}

# run_ctest DIR [ctest options...]: runs ctest in a build folder, then names the five test entries that took longest,
# so that a test that grows slow is seen (nothing fails for it).
run_ctest() {
  local dir=$1 log status=0
  shift
  log=$(mktemp)
  (cd "$dir" && ctest -j"$cores" --output-on-failure "$@") | tee "$log" || status=$?
  echo "slowest test entries in $dir:"
  # awk reads all of sort's output (head would close the pipe early, and sort, killed by SIGPIPE, would fail the
  # stage under pipefail).
  sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log" | sort -rn |
    awk 'NR <= 5 { printf "  %8.2f s  %s\n", $1, $2 }'
  rm -f "$log"
  return "$status"
}

# The timeouts stop a test that hangs; they are no measure of speed. These suites share the cores with the
# sanitizer build beside them, which can double a long test's time.
plain_tests() {
  run_ctest build --timeout 600
}

# A smoke run of seconds: every benchmark once, briefly (the song benchmark draws the song's first seconds only); the
# measurements are build/bench/zub_bench's own run.
benchmarks() {
  ZUB_BENCH_SMOKE=1 build/bench/zub_bench --benchmark_min_time=0.01 >/dev/null
}

# The sanitizer builds take their game data from the optimised build (ZUB_DATA_FROM), built just before: the data is
# the same, so they make none of it (their data folders are links to the optimised build's), compile no tools to make
# it, and check no shaders again.
sanitizer_build() {
  bash scripts/build.sh build-asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DZUB_BUILD_TESTS=ON -DZUB_BUILD_BENCH=OFF -DZUB_SANITIZE=ON -DZUB_BUILD_FUZZ=ON -DZUB_DATA_FROM="$top/build" \
    -DZUB_TEST_SUITES= -- all fuzz_targets
}

# The leak check leaves out the thread-local blocks of libraries loaded at run time (intercept_tls_get_addr=0): the
# OpenGL driver is one, and the leak check's tracer, reading its blocks as the game exits, can take a stale record
# for a live one and crash, failing a run that leaked nothing. What the driver's own blocks then seem to leak is the
# driver's, not ours (tests/lsan.supp).
# Headless replays skip drawing, and the one test that draws draws a short slice of the song; under the sanitizers
# on two cores a whole replay still takes the better part of a minute, hence the longer timeout.
sanitizer_tests() {
  ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$top/tests/lsan.supp:print_suppressions=0 run_ctest build-asan --timeout 1200
}

# The suites of the code whose threads meet: the file thread, the audio device's thread and the mixer, the input
# devices, the OpenGL driver's warm-up thread (host_tests), the network thread and the game's online calls beside the
# main thread (net_tests, gamenet_tests), the online service's connections.
tsan_suites=(files_tests audio_tests mixer_tests input_tests host_tests net_tests gamenet_tests online_tests)

thread_sanitizer_build() {
  bash scripts/build.sh build-tsan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
    -DZUB_BUILD_TESTS=ON -DZUB_BUILD_BENCH=OFF -DZUB_SANITIZE=OFF -DZUB_BUILD_FUZZ=OFF -DZUB_TSAN=ON \
    -DZUB_DATA_FROM="$top/build" -DZUB_TEST_SUITES= -- "${tsan_suites[@]}"
}

thread_sanitizer_tests() {
  local names
  names=$(IFS='|' && echo "${tsan_suites[*]}")
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build-tsan --timeout 600 -R "^($names)\$"
}

# fuzz_one TARGET SECONDS: one bounded run of a fuzz target over its corpus (kept in build-asan/fuzz/corpus/) and
# its seeds. The log goes to build-asan/fuzz/logs/, a reproducer of a failure to build-asan/fuzz/artifacts/; the
# run's exit status to the log's .status file.
fuzz_one() {
  local target=$1 seconds=$2 name
  name=$(basename "$target")
  local corpus=build-asan/fuzz/corpus/$name artifacts=build-asan/fuzz/artifacts/$name/
  local log=build-asan/fuzz/logs/$name.log
  local inputs=("$corpus")
  if [ -d "fuzz/seeds/$name" ]; then
    inputs+=("fuzz/seeds/$name")
  fi
  mkdir -p "$corpus" "$artifacts"
  local status=0
  UBSAN_OPTIONS=print_stacktrace=1 "$target" -seed="${ZUB_FUZZ_SEED:-1}" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=2048 -artifact_prefix="$artifacts" "${inputs[@]}" >"$log" 2>&1 || status=$?
  echo "$status" >"$log.status"
}

fuzz_run() {
  local targets=() target
  for target in build-asan/fuzz/fuzz_*; do
    if [ -f "$target" ] && [ -x "$target" ]; then
      targets+=("$target")
    fi
  done
  if [ ${#targets[@]} -eq 0 ]; then
    echo "no fuzz targets in build-asan/fuzz/" >&2
    return 1
  fi
  # The targets run in rounds of one per core; the rounds share the stage's time.
  local rounds=$(((${#targets[@]} + cores - 1) / cores))
  local seconds=$((${ZUB_FUZZ_SECONDS:-30} / rounds))
  if [ "$seconds" -lt 1 ]; then
    seconds=1
  fi
  echo "${#targets[@]} targets, $cores at a time, $seconds s each"
  rm -rf build-asan/fuzz/logs
  mkdir -p build-asan/fuzz/logs
  for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do
      wait -n || true
    done
    fuzz_one "$target" "$seconds" &
  done
  wait

  # The verdicts in a fixed order, and for a failure what is needed to understand it from this log alone.
  local failed=0 name log status
  for target in "${targets[@]}"; do
    name=$(basename "$target")
    log=build-asan/fuzz/logs/$name.log
    status=$(cat "$log.status" 2>/dev/null || echo "no status")
    if [ "$status" = 0 ]; then
      echo "$name: $(grep -E '^Done [0-9]+ runs' "$log" | tail -n 1)"
      continue
    fi
    failed=1
    echo "$name: FAILED (exit status $status); log $log"
    local reproducer
    reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    if [ -n "$reproducer" ]; then
      echo "$name: reproducer $reproducer (run again: $target $reproducer)"
    fi
    # From the sanitizer's or libFuzzer's report on, or else the last lines.
    local report
    report=$(awk 'found || /^==[0-9]+==|runtime error:|^ERROR: |deadly signal|ALARM: |out-of-memory/ {
      found = 1; print }' "$log" | head -n 120)
    echo "---- $log"
    if [ -n "$report" ]; then
      echo "$report"
    else
      tail -n 60 "$log"
    fi
    echo "----"
  done
  return "$failed"
}

# gcc, Debian's own compiler, gives warnings clang does not; its front end over the test suites' and benchmarks'
# units finds them without a second build. The libraries' units would double the stage's time on two cores (they
# are checked by a gcc build, docs/running.md).
gcc_check() {
  ZUB_JOBS=$cores bash scripts/gcc_check.sh --tests-only build-gcc
}

optimised_checks() {
  stage tests plain_tests
  stage benchmarks benchmarks
  stage gcc-check gcc_check
}

# The fuzz targets (made by the sanitizer build) run after the ThreadSanitizer suites, beside the sanitizer suites'
# last long entries, which leave a core idle at their end.
thread_sanitizer_checks() {
  stage thread-sanitizer-build thread_sanitizer_build
  stage thread-sanitizer-tests thread_sanitizer_tests
  stage fuzz fuzz_run
}

stage deps bash scripts/deps.sh
stage format format_check
stage build plain_build
# The optimised build's suites, the benchmarks and the gcc check beside the sanitizer build; then the sanitizer suites
# beside the ThreadSanitizer build, its suites and the fuzz targets (the ThreadSanitizer build waits for the
# sanitizer build, so that the two builds do not compete for the cores while the sanitizer suites have nothing to run).
start_lane optimised optimised_checks
start_lane sanitizer-build stage sanitizer-build sanitizer_build
wait_lane sanitizer-build
start_lane sanitizers stage sanitizer-tests sanitizer_tests
start_lane threads thread_sanitizer_checks
wait_lane
echo "all checks passed"
