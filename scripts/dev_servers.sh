# Sourced by scripts that run the shell against the development servers on loopback (demo.sh,
# idle_frame.sh). The sourcing script sets OUT (where the servers' logs go) and NAME (its name in
# error messages) first; the servers are stopped when it exits.
#
#   start_http_server <root> [kvbdev http options...]  sets SERVER_PID and URL
#   start_game_server <port>                           sets GAME_PID and GAME_ADDR; a fresh server per
#                                                      call (push numbers count for a server's life)
SERVER_PID= GAME_PID=
stop_servers() {
  for pid in $SERVER_PID $GAME_PID; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop_servers EXIT

# listening_line <log> <pid> <what>: waits for the server's "listening on <address>" line and prints
# the address; a server that exits first or never says it ends the script with its log.
listening_line() {
  local log=$1 pid=$2 what=$3 address
  for _ in $(seq 100); do
    grep -q '^listening on ' "$log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || { cat "$log" >&2; echo "$NAME: the $what did not start" >&2; exit 1; }
    sleep 0.05
  done
  address=$(sed -n '1s|^listening on \(.*\)$|\1|p' "$log")
  [ -n "$address" ] || { cat "$log" >&2; echo "$NAME: no listening line from the $what" >&2; exit 1; }
  echo "$address"
}

start_http_server() {
  local root=$1
  shift
  build/kvbdev http --root "$root" --port 0 "$@" >"$OUT/server.log" 2>&1 &
  SERVER_PID=$!
  URL=$(listening_line "$OUT/server.log" "$SERVER_PID" server) || exit 1
}

start_game_server() {
  if [ -n "$GAME_PID" ]; then
    kill "$GAME_PID" 2>/dev/null || true
    wait "$GAME_PID" 2>/dev/null || true
  fi
  build/kvbdev game --port "$1" --pushes 3 >"$OUT/game.log" 2>&1 &
  GAME_PID=$!
  GAME_ADDR=$(listening_line "$OUT/game.log" "$GAME_PID" "game server") || exit 1
}
