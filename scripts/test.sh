#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, then the same suite under
# AddressSanitizer + UndefinedBehaviorSanitizer, then a short smoke run of each fuzz target.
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
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
echo "== tests"
ctest --test-dir build --output-on-failure -j "$JOBS" --timeout 300

echo "== build (ASan + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKVB_SANITIZE=ON -DKVB_BENCH=OFF
cmake --build build-asan -j "$JOBS"
echo "== tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS" --timeout 600
fi

echo "== fuzz targets (smoke run)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKVB_FUZZ=ON -DKVB_TESTS=OFF -DKVB_BENCH=OFF
FUZZ_TARGETS=$(for f in fuzz/*.cpp; do n=$(basename "$f" .cpp); printf 'fuzz_%s ' "$n"; done)
cmake --build build-fuzz -j "$JOBS" --target $FUZZ_TARGETS
# Each target runs 15 s on a copy of its seeds. Any way a target fails counts: a crash, a leak, a
# slow unit (libFuzzer's -timeout), a hang past the wall-clock guard, or any other non-zero exit.
# Findings are kept under build-fuzz/findings/<name>/ with the target's log.
FUZZ_SECONDS=15
failed=()
# The targets are the sources, not whatever binaries an older build left in build-fuzz/.
for src in fuzz/*.cpp; do
  name=$(basename "$src" .cpp)
  target=build-fuzz/fuzz/fuzz_$name
  if [ ! -x "$target" ]; then echo "fuzz target $name was not built"; failed+=("$name"); continue; fi
  corpus=fuzz/corpus/$name
  work=$(mktemp -d)
  findings=build-fuzz/findings/$name
  rm -rf "$findings"; mkdir -p "$findings"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  echo "-- $name"
  status=0
  timeout -k 10 $((FUZZ_SECONDS + 120)) "$target" -max_total_time=$FUZZ_SECONDS -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" >"$findings/log.txt" 2>&1 || status=$?
  grep -E 'stat::number_of_executed_units|ERROR|crash' "$findings/log.txt" || true
  if [ "$status" -ne 0 ] || ls "$findings"/crash-* "$findings"/leak-* "$findings"/timeout-* "$findings"/oom-* >/dev/null 2>&1; then
    [ "$status" -eq 124 ] && echo "fuzz target $name did not stop within its time"
    echo "fuzz target $name failed (exit status $status); log and findings in $findings"
    tail -n 30 "$findings/log.txt"
    failed+=("$name")
  else
    rm -rf "$findings"
  fi
  rm -rf "$work"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz stage failed: ${failed[*]}"
  exit 1
fi
echo "all test stages passed"
