#!/usr/bin/env bash
# The idle frame as a player meets it: the sample game (examples/demo) released and booted with the
# resource update on, from local servers on loopback, left in its lobby; the shell's CPU time (user
# and system, every thread) over a window of the run divided by the frames run in it, headless and
# in a window under Xvfb, beside the floor: the shell's own frame pacer with nothing to do.
# Not part of the test suite (it takes about a minute). docs/frame-cost.md explains the figures.
#
#   scripts/idle_frame.sh [--from S] [--for S] [--no-build] [--headless-only] [--perf]
#
# --from: seconds into the run the window opens (the lobby is up by about 6 s); --for: its length.
# --perf: also record each shell run's window with perf (out/idle-frame/perf-<run>.data; PERF_FREQ
# samples a second, default 20000; PERF_CALLGRAPH=dwarf for call chains through code without frame pointers).
# Prefix with `taskset -c ...` to pin the runs; the core count is printed. KVBSHELL=path measures
# another kvbshell binary (one built from another commit) against the same package and servers.
set -euo pipefail
cd "$(dirname "$0")/.."
FROM=10 FOR=10 BUILD=1 WINDOWED=1 PERF=
while [ $# -gt 0 ]; do
  case $1 in
    --from) FROM=$2; shift 2 ;;
    --for) FOR=$2; shift 2 ;;
    --no-build) BUILD=; shift ;;
    --headless-only) WINDOWED=; shift ;;
    --perf) PERF=1; shift ;;
    *) echo "idle_frame: unknown option $1" >&2; exit 2 ;;
  esac
done
if [ -n "$BUILD" ]; then
  cmake --build build -j "$(nproc)" --target kvbshell kvbpack kvbdev >/dev/null
fi
SHELL_BIN=${KVBSHELL:-build/kvbshell}
SECONDS_RUN=$(awk -v a="$FROM" -v b="$FOR" 'BEGIN { print a + b + 1 }')

OUT=out/idle-frame
rm -rf "$OUT"
mkdir -p "$OUT/server" "$OUT/data"
NAME=idle_frame
source scripts/dev_servers.sh
start_http_server "$OUT/server" --quiet
start_game_server 0
GAME_PORT=${GAME_ADDR##*:}

# One release, installed and on the server alike: the update compares the manifest and finds nothing
# to download, so the window sees the lobby and nothing else.
COMMON=(--package-version 1.0.0 --res-url "$URL" --server-url "$URL" --channel demo --sub-channel local
        --setting APP_START_USER_AGREE=1 --setting LanguagePackager= --setting ServerVersion=1
        --setting NOTICE_CHANNEL=demo --setting "GameServer@0=$GAME_ADDR")
build/kvbpack release --out "$OUT/package" --version 1.0.0 "${COMMON[@]}" examples/demo >/dev/null
cp -r examples/demo/package/Res "$OUT/package/Res"
build/kvbpack release --out "$OUT/server" --version 1.0.0 "${COMMON[@]}" examples/demo >/dev/null
mkdir -p "$OUT/server/web"
cp examples/demo/web/LobbyPicture.png "$OUT/server/web/"

echo "cores: $(nproc) ($(taskset -pc $$ 2>/dev/null | sed 's/.*: //')), load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "window: from $FROM s for $FOR s of each run"

report() {  # report <label> <output file>
  local line
  line=$(grep -A1 '^frame cost: ' "$2" || true)
  [ -n "$line" ] || { cat "$2" >&2; echo "idle_frame: the $1 run printed no frame cost" >&2; exit 1; }
  printf '%-9s %s\n' "$1" "$(sed -n 1p <<<"$line")"
  printf '%-9s %s\n' "" "$(sed -n 2p <<<"$line" | sed 's/^ *//')"
}
record() {  # record <label> <command...>: the command; with --perf, perf attached to its kvbshell for the window
  local label=$1; shift
  if [ -z "$PERF" ]; then "$@"; return; fi
  "$@" &
  local pid=$! shell
  sleep "$FROM"
  shell=$pid
  [ "$(cat /proc/$pid/comm 2>/dev/null)" = kvbshell ] || shell=$(pgrep -P "$pid" -x kvbshell || true)
  [ -n "$shell" ] && perf record -q -F "${PERF_FREQ:-20000}" --call-graph "${PERF_CALLGRAPH:-fp}" -o "$OUT/perf-$label.data" -p "$shell" -- sleep "$FOR" 2>/dev/null || true
  wait "$pid"
}

record floor "$SHELL_BIN" idle-loop --seconds "$SECONDS_RUN" --frame-cost "$FROM:$FOR" >"$OUT/floor.out"
report floor "$OUT/floor.out"

run_shell() {  # run_shell <label> [front-end options...]; WRAP: what the shell runs under
  local label=$1; shift
  start_game_server "$GAME_PORT"
  rm -rf "$OUT/data"
  mkdir -p "$OUT/data"
  record "$label" ${WRAP[@]+"${WRAP[@]}"} "$SHELL_BIN" run --package "$OUT/package" --data "$OUT/data" --is-update true --quiet --answer right \
    --seconds "$SECONDS_RUN" --frame-cost "$FROM:$FOR" --log-file "$OUT/run-$label.log" "$@" >"$OUT/run-$label.out" || true
  grep -q '^\[Demo\] LobbyPanel: picture arrived' "$OUT/run-$label.out" ||
    { cat "$OUT/run-$label.out" >&2; echo "idle_frame: the $label run did not reach the lobby" >&2; exit 1; }
  report "$label" "$OUT/run-$label.out"
}
WRAP=()
run_shell headless
if [ -n "$WINDOWED" ]; then
  command -v xvfb-run >/dev/null || { echo "idle_frame: xvfb-run is not installed (scripts/setup.sh)" >&2; exit 1; }
  WRAP=(xvfb-run -a -s "-screen 0 1280x720x24")
  run_shell windowed --window
fi
