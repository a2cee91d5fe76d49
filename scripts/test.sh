#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short smoke run of each fuzz target.
# Every stage builds our code with warnings as errors (KVB_WERROR=ON).
#
#   scripts/test.sh              every stage
#   scripts/test.sh --fuzz-only  only the fuzz stage (scripts/fuzz_smoke.sh runs the targets)
# JOBS sets the build parallelism (default: every core), TEST_JOBS the number of tests run at once
# (default: four per build job: most tests wait on their local servers and child processes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}
TEST_JOBS=${TEST_JOBS:-$((JOBS * 4))}
FUZZ_ONLY=0
case "${1:-}" in
  "") ;;
  --fuzz-only) FUZZ_ONLY=1 ;;
  *) echo "usage: scripts/test.sh [--fuzz-only]" >&2; exit 2 ;;
esac

# Each stage prints its wall time and the CPU time (user + system) of the processes it ran when it
# ends, and all of them again at the end.
STAGE="" STAGE_START=0 STAGE_CPU=0 TIMES=()
TIMES_FILE=$(mktemp)
trap 'rm -f "$TIMES_FILE"' EXIT
stage() {  # stage "<name>": ends the running stage, starts the next ("" only ends)
  local cpu
  times >"$TIMES_FILE"  # not in a subshell: that would count its own (no) children
  cpu=$(tail -n 1 "$TIMES_FILE" | awk '{ t = 0; for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } printf "%d", t }')
  if [ -n "$STAGE" ]; then
    TIMES+=("$(printf '%5d s wall %6d s CPU  %s' $((SECONDS - STAGE_START)) $((cpu - STAGE_CPU)) "$STAGE")")
    echo "== $STAGE: $((SECONDS - STAGE_START)) s wall, $((cpu - STAGE_CPU)) s CPU"
  fi
  STAGE=$1 STAGE_START=$SECONDS STAGE_CPU=$cpu
  [ -z "$STAGE" ] || echo "== $STAGE"
}
# configure <dir> <C compiler> <C++ compiler> <cmake options...> ("" "" for the system's default
# compiler): a build directory configured for another compiler is started afresh (CMake keeps the
# compiler of its first run).
configure() {
  local dir=$1 cc=$2 cxx=$3
  shift 3
  if [ -n "$cxx" ] && [ -f "$dir/CMakeCache.txt" ] &&
     ! grep -Eq "^CMAKE_CXX_COMPILER:[A-Z]*=(.*/)?${cxx//+/\\+}\$" "$dir/CMakeCache.txt"; then
    echo "$dir was configured for another compiler: starting it afresh for $cxx"
    rm -rf "$dir"
  fi
  if [ -n "$cxx" ]; then
    CC=$cc CXX=$cxx cmake -S . -B "$dir" -G Ninja -DKVB_WERROR=ON -DKVB_QUICK_BUILD=ON "$@"
  else
    cmake -S . -B "$dir" -G Ninja -DKVB_WERROR=ON -DKVB_QUICK_BUILD=ON "$@"
  fi
}

# Every stage builds with warnings as errors and line-table debug info (KVB_QUICK_BUILD): stack
# traces keep functions and lines. The normal build is g++'s. clang builds the sanitizer stage in one
# build with the fuzz targets: the code is compiled once for both (libFuzzer needs clang, and
# clang compiles sanitized code in half of g++'s time), and both compilers' warnings are checked.
# The sanitizer stage runs its short test areas one suite per process (KVB_TEST_BATCHES): a sanitized
# process costs about 0.1 s of CPU to start and end.
configure build-asan clang clang++ -DCMAKE_BUILD_TYPE=Debug -DKVB_SANITIZE=ON -DKVB_FUZZ=ON -DKVB_BENCH=OFF -DKVB_TEST_BATCHES=ON
if [ "$FUZZ_ONLY" -eq 1 ]; then
  stage "build (fuzz targets, clang)"
  FUZZ_TARGETS=$(for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); printf 'fuzz_%s ' "$n"; done)
  cmake --build build-asan -j "$JOBS" --target $FUZZ_TARGETS
  stage "fuzz targets (smoke run)"
  status=0
  JOBS=$JOBS bash scripts/fuzz_smoke.sh build-asan || status=$?
  stage ""
  printf '%s\n' "${TIMES[@]}"
  exit "$status"
fi

# Work that runs alongside a stage's tests: the tests wait on local servers and child processes for
# a good part of their time, and the next stage's work fills those idle cores. It runs at a lower
# priority (nice 10), so the tests keep the processor whenever they need it, in its own process group
# (killed if the tests fail), its output to a log that is shown when it ends.
BG_PID="" BG_NAME="" BG_LOG="" BG_START=0
background() {  # background <name> <log> <command...>
  BG_NAME=$1 BG_LOG=$2 BG_START=$SECONDS
  shift 2
  setsid nice -n 10 "$@" >"$BG_LOG" 2>&1 &
  BG_PID=$!
  echo "== $BG_NAME: started alongside (log: $BG_LOG)"
}
stop_background() {
  [ -n "$BG_PID" ] || return 0
  kill -TERM -- "-$BG_PID" 2>/dev/null || true
  wait "$BG_PID" 2>/dev/null || true
  BG_PID=""
}
trap 'stop_background; rm -f "$TIMES_FILE"' EXIT
# wait_background <lines of the log to show when it succeeded>: waits, shows the log, returns its status
wait_background() {
  local status=0 show=$1
  wait "$BG_PID" || status=$?
  BG_PID=""
  echo "== $BG_NAME: $((SECONDS - BG_START)) s wall (alongside), exit status $status"
  if [ "$status" -ne 0 ]; then
    tail -n 200 "$BG_LOG"
  elif [ "$show" = all ]; then
    cat "$BG_LOG"
  else
    grep -i 'warning' "$BG_LOG" || true
    tail -n "$show" "$BG_LOG"
  fi
  TIMES+=("$(printf '%5d s wall            %s (alongside)' $((SECONDS - BG_START)) "$BG_NAME")")
  return "$status"
}

stage "build (RelWithDebInfo, g++)"
configure build "" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"

stage "tests, the sanitizer build alongside"
background "build (ASan + UBSan with the fuzz targets, clang)" build-asan/build.log cmake --build build-asan -j "$JOBS"
ctest --test-dir build --output-on-failure -j "$TEST_JOBS" --timeout 300
echo "== tests: $((SECONDS - STAGE_START)) s wall"
wait_background 1

stage "tests under sanitizers, the fuzz smoke runs alongside"
# ctest starts the longest tests first by the times of their last run; a sanitizer build that has not
# run yet borrows the normal build's (the same tests, in about the same proportions), a suite run in
# one process the sum of its tests' times.
costs=Testing/Temporary/CTestCostData.txt
if [ ! -f "build-asan/$costs" ] && [ -f "build/$costs" ]; then
  mkdir -p "build-asan/Testing/Temporary"
  awk '$0 == "---" { exit }
       NF >= 3 { print; suite = $1; sub(/\..*$/, "", suite); sum[suite ".*"] += $NF }
       END { for (s in sum) printf "%s 1 %g\n", s, sum[s] }' "build/$costs" >"build-asan/$costs"
fi
background "fuzz targets (smoke run)" build-asan/fuzz.log env JOBS="$JOBS" bash scripts/fuzz_smoke.sh build-asan
# The software GL driver draws on the calling thread here (LP_NUM_THREADS=0): its rasterizer threads
# live until the process ends, and LeakSanitizer's exit check, which stops every thread, crashed on
# them now and then ("Tracer caught signal 11") after a test had passed.
LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$TEST_JOBS" --timeout 600
echo "== tests under sanitizers: $((SECONDS - STAGE_START)) s wall"
fuzz_status=0
wait_background all || fuzz_status=$?
stage ""
echo "== stage times"
printf '%s\n' "${TIMES[@]}"
[ "$fuzz_status" -eq 0 ] || exit 1
echo "all test stages passed"
