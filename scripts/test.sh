#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short smoke run of each fuzz target.
# Every stage builds our code with warnings as errors (KVB_WERROR=ON).
#
#   scripts/test.sh              every stage
#   scripts/test.sh --fuzz-only  only the fuzz stage
# JOBS sets the build and test parallelism (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS=${JOBS:-$(nproc)}
FUZZ_ONLY=0
case "${1:-}" in
  "") ;;
  --fuzz-only) FUZZ_ONLY=1 ;;
  *) echo "usage: scripts/test.sh [--fuzz-only]" >&2; exit 2 ;;
esac

if [ "$FUZZ_ONLY" -eq 0 ]; then
echo "== build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVB_WERROR=ON
cmake --build build -j "$JOBS"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300

echo "== build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVB_SANITIZE=ON -DKVB_BENCH=OFF -DKVB_WERROR=ON
cmake --build build-asan -j "$JOBS"
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600
fi

echo "== fuzz targets (smoke run)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVB_FUZZ=ON -DKVB_TESTS=OFF -DKVB_BENCH=OFF -DKVB_WERROR=ON
FUZZ_TARGETS=$(for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); printf 'fuzz_%s ' "$n"; done)
cmake --build build-fuzz -j "$JOBS" --target $FUZZ_TARGETS
# Each target runs 10 s on a copy of its seeds, JOBS targets at a time. Any way a target fails
# counts: a crash, a leak, a slow unit (libFuzzer's -timeout), a hang past the wall-clock guard, or
# any other non-zero exit. Findings are kept under build-fuzz/findings/<name>/ with the target's log.
FUZZ_SECONDS=10
run_fuzz_target() {  # run_fuzz_target <name>: its report goes to build-fuzz/findings/<name>/
  local name=$1 target=build-fuzz/fuzz/fuzz_$1 corpus=fuzz/corpus/$1 findings=build-fuzz/findings/$1 work status=0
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
# The targets are the sources, not whatever binaries an older build left in build-fuzz/.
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
  findings=build-fuzz/findings/$name
  cat "$findings/report.txt"
  if [ "$(cat "$findings/status" 2>/dev/null || echo 1)" != 0 ]; then
    failed+=("$name")
  else
    rm -rf "$findings"
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz stage failed: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
