#!/usr/bin/env bash
# The swarm measurement: the sample game released as package 1.0.0 and server 1.0.1, a kvbdev http
# and a kvbdev game server on loopback, then `kvbshell swarm` with CLIENTS clients (default 1000) on
# the cores CORES (default 12,13) for DURATION seconds (default 40), heartbeat every 5 s (the sample
# game's own). Prints the report's figures: logged in, heartbeat p50/p99, RSS per client.
set -euo pipefail
cd "$(dirname "$0")/.."
CLIENTS=${CLIENTS:-1000}
CORES=${CORES:-12,13}
DURATION=${DURATION:-40}
OUT=${OUT:-out/swarm-load}
rm -rf "$OUT"
mkdir -p "$OUT/server"
build/kvbdev http --root "$OUT/server" --port 0 --quiet >"$OUT/http.log" 2>&1 &
HTTP_PID=$!
build/kvbdev game --port 0 --pushes 3 --quiet --max-connections 4096 >"$OUT/game.log" 2>&1 &
GAME_PID=$!
trap 'kill $HTTP_PID $GAME_PID 2>/dev/null || true; wait 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^listening on ' "$OUT/http.log" 2>/dev/null && grep -q '^listening on ' "$OUT/game.log" 2>/dev/null && break
  sleep 0.05
done
URL=$(sed -n '1s|^listening on \(http://.*/\)$|\1|p' "$OUT/http.log")
GAME=$(sed -n '1s|^listening on \(.*\)$|\1|p' "$OUT/game.log")
COMMON=(--package-version 1.0.0 --res-url "$URL" --server-url "$URL" --channel load --sub-channel local
        --setting APP_START_USER_AGREE=1 --setting LanguagePackager= --setting ServerVersion=1
        --setting NOTICE_CHANNEL=load --setting "GameServer@0=$GAME")
build/kvbpack release --out "$OUT/package" --version 1.0.0 "${COMMON[@]}" examples/demo >/dev/null
cp -r examples/demo "$OUT/src-1.0.1"
mkdir -p "$OUT/src-1.0.1/files/notes"
printf 'What is new in 1.0.1.\n' >"$OUT/src-1.0.1/files/notes/changes.txt"
sed -i 's/^Game = Game or {}$/&\nGame.version = "1.0.1"/' "$OUT/src-1.0.1/Lua/Logic/Game.lua"
build/kvbpack release --out "$OUT/server" --version 1.0.1 "${COMMON[@]}" "$OUT/src-1.0.1" >/dev/null
status=0
taskset -c "$CORES" build/kvbshell swarm --clients "$CLIENTS" --package "$OUT/package" --data-root "$OUT/data" \
  --duration "$DURATION" --report "$OUT/report.json" >/dev/null 2>"$OUT/table.txt" || status=$?
tail -n 1 "$OUT/table.txt"
python3 - "$OUT/report.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print(f"logged in {r['loggedIn']}/{r['localClients']}, failed {r['failed']}, errors {r['errorsByKind']}")
h = r["heartbeat"]
print(f"heartbeat p50 {h['p50Ms']:.1f} ms, p95 {h['p95Ms']:.1f} ms, p99 {h['p99Ms']:.1f} ms ({h['roundTrips']} round trips)")
print(f"peak RSS {r['memory']['peakRssBytes'] / 2**20:.0f} MiB, {r['memory']['peakRssPerClientBytes'] / 1024:.0f} KiB per client")
for k in ("boot", "update", "login"):
    print(f"{k}: p50 {r[k]['p50Ms']:.1f} ms, p95 {r[k]['p95Ms']:.1f} ms, p99 {r[k]['p99Ms']:.1f} ms")
PY
exit $status
