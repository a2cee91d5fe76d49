#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short smoke run of each fuzz target.
# Every stage builds our code with warnings as errors (KVB_WERROR=ON).
#
#   scripts/test.sh              every stage
#   scripts/test.sh --fuzz-only  only the fuzz stage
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
configure build-asan clang clang++ -DCMAKE_BUILD_TYPE=Debug -DKVB_SANITIZE=ON -DKVB_FUZZ=ON -DKVB_BENCH=OFF
FUZZ_DIR=build-asan
if [ "$FUZZ_ONLY" -eq 0 ]; then
stage "build (RelWithDebInfo, g++)"
configure build "" "" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
stage "tests"
ctest --test-dir build --output-on-failure -j "$TEST_JOBS" --timeout 300

stage "build (ASan + UBSan with the fuzz targets, clang)"
cmake --build build-asan -j "$JOBS"
stage "tests under sanitizers"
# ctest starts the longest tests first by the times of their last run; a sanitizer build that has not
# run yet borrows the normal build's (the same tests, in about the same proportions).
costs=Testing/Temporary/CTestCostData.txt
if [ ! -f "build-asan/$costs" ] && [ -f "build/$costs" ]; then
  mkdir -p "build-asan/Testing/Temporary" && cp "build/$costs" "build-asan/$costs"
fi
# The software GL driver draws on the calling thread here (LP_NUM_THREADS=0): its rasterizer threads
# live until the process ends, and LeakSanitizer's exit check, which stops every thread, crashed on
# them now and then ("Tracer caught signal 11") after a test had passed.
LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp \
  ctest --test-dir build-asan --output-on-failure -j "$TEST_JOBS" --timeout 600
else
stage "build (fuzz targets, clang)"
FUZZ_TARGETS=$(for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); printf 'fuzz_%s ' "$n"; done)
cmake --build build-asan -j "$JOBS" --target $FUZZ_TARGETS
fi

stage "fuzz targets (smoke run)"
# Each target runs 10 s on a copy of its seeds, JOBS targets at a time. Any way a target fails
# counts: a crash, a leak, a slow unit (libFuzzer's -timeout), a hang past the wall-clock guard, or
# any other non-zero exit. Findings are kept under build-asan/findings/<name>/ with the target's log.
FUZZ_SECONDS=10
run_fuzz_target() {  # run_fuzz_target <name>: its report goes to build-asan/findings/<name>/
  local name=$1 target=$FUZZ_DIR/fuzz/fuzz_$1 corpus=fuzz/corpus/$1 findings=$FUZZ_DIR/findings/$1 work status=0
  rm -rf "$findings"; mkdir -p "$findings"
  if [ ! -x "$target" ]; then echo "fuzz target $name was not built" >"$findings/report.txt"; echo 1 >"$findings/status"; return; fi
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  timeout -k 10 $((FUZZ_SECONDS + 120)) "$target" -max_total_time=$FUZZ_SECONDS -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" >"$findings/log.txt" 2>&1 || status=$?
  rm -rf "$work"
  {
    echo "-- $name"
    grep -E 'stat::number_of_executed_units|ERROR|crash' "$findings/log.txt" || true
    if [ "$status" -ne 0 ] || ls "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-* >/dev/null 2>&1; then
      [ "$status" -eq 124 ] && echo "fuzz target $name did not stop within its time"
      echo "fuzz target $name failed (exit status $status); log and findings in $findings"
      tail -n 30 "$findings/log.txt"
      [ "$status" -ne 0 ] || status=1
    fi
  } >"$findings/report.txt"
  echo "$status" >"$findings/status"
}
# The targets are the sources, not whatever binaries an older build left in build-asan/.
names=()
for src in fuzz/*.cpp; do names+=("$(basename "$src" .cpp)"); done
running=0
for name in "${names[@]}"; do
  run_fuzz_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$JOBS" ]; then wait -n || true; running=$((running - 1)); fi
done
wait
failed=()
for name in "${names[@]}"; do
  findings=$FUZZ_DIR/findings/$name
  cat "$findings/report.txt"
  if [ "$(cat "$findings/status" 2>/dev/null || echo 1)" != 0 ]; then
    failed+=("$name")
  else
    rm -rf "$findings"
  fi
done
stage ""
echo "== stage times"
printf '%s\n' "${TIMES[@]}"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz stage failed: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
