#!/usr/bin/env bash
# Smoke run of every fuzz target under fuzz/: each runs FUZZ_SECONDS (default 10) on a copy of its
# seeds, JOBS targets at a time, from an already built sanitizer build directory.
#
#   scripts/fuzz_smoke.sh <build dir>
#
# Any way a target fails counts: a crash, a leak, a slow unit (libFuzzer's -timeout), a hang past
# the wall-clock guard, or any other non-zero exit. Findings are kept under <build dir>/findings/<name>/
# with the target's log; the exit status is 1 when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -eq 1 ] || { echo "usage: scripts/fuzz_smoke.sh <build dir>" >&2; exit 2; }
FUZZ_DIR=$1
JOBS=${JOBS:-$(nproc)}
FUZZ_SECONDS=${FUZZ_SECONDS:-10}
case "$FUZZ_SECONDS" in
  '' | *[!0-9]* | 0) echo "FUZZ_SECONDS must be a whole number of seconds above 0 (got '$FUZZ_SECONDS')" >&2; exit 2 ;;
esac
[ "${#FUZZ_SECONDS}" -le 5 ] || { echo "FUZZ_SECONDS is too large: $FUZZ_SECONDS" >&2; exit 2; }

run_fuzz_target() {  # run_fuzz_target <name>: its report goes to $FUZZ_DIR/findings/<name>/
  local name=$1 target=$FUZZ_DIR/fuzz/fuzz_$1 corpus=fuzz/corpus/$1 findings=$FUZZ_DIR/findings/$1 work status=0
  rm -rf "$findings"; mkdir -p "$findings"
  if [ ! -x "$target" ]; then echo "fuzz target $name was not built" >"$findings/report.txt"; echo 1 >"$findings/status"; return; fi
  work=$(mktemp -d)
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/
  timeout -k 10 $((FUZZ_SECONDS + 120)) "$target" -max_total_time="$FUZZ_SECONDS" -timeout=10 -print_final_stats=1 \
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

# The targets are the sources, not whatever binaries an older build left in the build directory.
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
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz stage failed: ${failed[*]}"
  exit 1
fi
echo "every fuzz target passed its smoke run (${#names[@]} targets, $FUZZ_SECONDS s each)"
