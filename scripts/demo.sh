#!/usr/bin/env bash
# The main job: releases the sample game twice, 1.0.0 as the installed package and 1.0.1 (a few
# generated bundles and files more, one bundle changed) on a local resource server, then boots the
# shell with the resource update on: the first run downloads what 1.0.1 changed, the second finds
# nothing to do; in both the sample game logs in to a local game server and receives its pushes.
# Prints what happened and fails when either run does not end in "Success" or does not log in.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kvbshell kvbpack kvbdev

OUT=out/demo
rm -rf "$OUT"
mkdir -p "$OUT/server" "$OUT/data"

NAME=demo
source scripts/dev_servers.sh
echo "== starting the resource server (kvbdev http, loopback)"
start_http_server "$OUT/server"
echo "   $URL"

# The sample game's SocketManager connects to this one, at the address the package setting
# "GameServer" names (host:port; a value ending in ":digits" takes its version code beside the name,
# "GameServer@0=...").
# Push sequence numbers count for the life of the server process, so every run of the shell (a
# fresh client starting from 0) gets a fresh server on the same port (start_game_server).
echo "== starting the game server (kvbdev game, loopback)"
start_game_server 0
GAME_PORT=${GAME_ADDR##*:}
echo "   $GAME_ADDR"

# Both releases name the same addresses and package version; config.txt gets a few settings so the
# downloaded copy is a real one (the shell drops one under 100 bytes).
COMMON=(--package-version 1.0.0 --res-url "$URL" --server-url "$URL" --channel demo --sub-channel local
        --setting APP_START_USER_AGREE=1 --setting LanguagePackager= --setting ServerVersion=1
        --setting NOTICE_CHANNEL=demo --setting "GameServer@0=$GAME_ADDR")

echo "== release 1.0.0 of examples/demo -> $OUT/package"
build/kvbpack release --out "$OUT/package" --version 1.0.0 "${COMMON[@]}" examples/demo
# The loading background: its description and picture sit outside "Android/" in the package.
cp -r examples/demo/package/Res "$OUT/package/Res"

echo "== release 1.0.1 -> $OUT/server (generated: 3 level bundles and 2 plain files, one script changed; the path table changes)"
SRC="$OUT/src-1.0.1"
cp -r examples/demo "$SRC"
for n in 1 2 3; do
  mkdir -p "$SRC/bundles/lz4/level$n"
  printf '{"level": %d, "waves": [%d, %d, %d]}\n' "$n" "$((n * 3))" "$((n * 5))" "$((n * 7))" \
    >"$SRC/bundles/lz4/level$n/Level$n.LevelConfig.json"
  head -c 200000 /dev/urandom | base64 >"$SRC/bundles/lz4/level$n/Level${n}Terrain.bytes"
  # The level screens draw their frame from the shared bundle.
  printf 'lz4/common\n' >"$SRC/bundles/lz4/level$n/.deps"
done
mkdir -p "$SRC/files/notes"
# One script changes, so the release compiles a new lzma/luabytes.resbk from Lua/.
sed -i 's/^Game = Game or {}$/&\nGame.version = "1.0.1"/' "$SRC/Lua/Logic/Game.lua"
# There is no asset list: the path table is made from the bundle folders, so the new bundles' assets
# (and the levels' dependency on lz4/common) change the table bundle the package has too.
printf 'What is new in 1.0.1: three levels.\n' >"$SRC/files/notes/changes.txt"
head -c 65536 /dev/urandom >"$SRC/files/notes/blob.bin"
build/kvbpack release --out "$OUT/server" --version 1.0.1 "${COMMON[@]}" "$SRC"
# The lobby screen's picture: the game fetches <resource url>web/LobbyPicture.png after the log-in.
mkdir -p "$OUT/server/web"
cp examples/demo/web/LobbyPicture.png "$OUT/server/web/"

# Input replayed in each run: the lobby screen appears once the game has logged in (about frame 280
# at 60 frames a second), so its start button is clicked every 30 frames from frame 300 to the end
# of the 10 s run; a click before the screen is there is logged and skipped.
INPUT="$OUT/lobby-input.txt"
{
  echo "# the lobby screen's start button (examples/demo/bundles/lz4/lobbypanel)"
  for f in $(seq 300 30 570); do echo "$f click-object LobbyPanel(Clone)/Canvas/LobbyPanel/startButton"; done
} >"$INPUT"

# One headless run with the update on: the splash plays (4 s), then the update screen, shown on the
# console (tip, progress bar, dialogs answered by the rule "right"), and the hand-over to the game.
run_shell() {
  local label=$1 log="$OUT/run-$1.log"
  echo "== kvbshell run --is-update true ($label)"
  local before
  start_game_server "$GAME_PORT"
  before=$(wc -l <"$OUT/server.log")
  # DEMO_SCREENSHOT=1 also writes out/demo/lobby-<run>.png of frame 460 (the lobby screen with its
  # animated face and sparks, and the two role cards beside it), drawn off-screen.
  local shot=()
  [ -n "${DEMO_SCREENSHOT:-}" ] && shot=(--screenshot "$OUT/lobby-$label.png" --screenshot-frame 460)
  build/kvbshell run --package "$OUT/package" --data "$OUT/data" --is-update true --seconds 10 --quiet \
    --answer right --input "$INPUT" --log-file "$log" --record-audio "$OUT/sound-$label.wav" "${shot[@]}" | tee "$OUT/run-$label.out" || true
  tail -n +"$((before + 1))" "$OUT/server.log" >"$OUT/requests-$label.txt"
  echo "   requests to the server:"
  sed 's/^/     /' "$OUT/requests-$label.txt"
  grep -E 'NeedDownLoad====>|需下载: |无需更新|\[DIAG-GlobalRes\] 加载完成' "$log" | sed -E 's/^[0-9-]+ [0-9:.]+ //; s/^/   log: /' || true
  grep -q 'resource update Success' "$OUT/run-$label.out" || { echo "demo: the $label run did not end in Success" >&2; exit 1; }
  grep -q '\[UpdatePanel\] App.StartUp' "$log" || { echo "demo: the $label run did not hand over to App.StartUp" >&2; exit 1; }
  # The downloaded 1.0.1 scripts ran, each one through its signature check.
  grep -q '\[Demo\] Main: scripts running, game version 1.0.1' "$OUT/run-$label.out" ||
    { grep '脚本签名校验失败' "$log" >&2 || true; echo "demo: the $label run did not run the signed 1.0.1 scripts" >&2; exit 1; }
  echo "   the game server connection (printed by the sample game's SocketManager):"
  grep '^\[Demo\] \(logged in\|push\)' "$OUT/run-$label.out" | sed 's/^/     /' || true
  grep -q '^\[Demo\] logged in' "$OUT/run-$label.out" || { echo "demo: the $label run did not log in to the game server" >&2; exit 1; }
  [ "$(grep -c '^\[Demo\] push' "$OUT/run-$label.out")" -ge 3 ] || { echo "demo: the $label run did not receive the game server's pushes" >&2; exit 1; }
  # The lobby screen after the log-in: its picture came from the resource server and the replayed
  # clicks reached the button's Lua handler (wired through LuaBehaviour).
  echo "   the lobby screen (printed by the sample game's LobbyPanel):"
  grep '^\[Demo\] \(LobbyPanel\|RoleCardsPanel\)' "$OUT/run-$label.out" | sed 's/^/     /' || true
  grep -q '^\[Demo\] LobbyPanel: picture arrived from '"$URL"'web/LobbyPicture.png' "$OUT/run-$label.out" ||
    { echo "demo: the $label run did not show the lobby picture" >&2; exit 1; }
  grep -q '^\[Demo\] LobbyPanel: startButton clicked ([0-9]*), picture shown' "$OUT/run-$label.out" ||
    { echo "demo: the $label run did not click the lobby button" >&2; exit 1; }
  # Its face is animated by an Animator clip whose state event reaches Lua, beside a particle effect.
  grep -q '^\[Demo\] LobbyPanel: face state Base.Blink=true at [0-9.]*, sparks playing=true with [1-9][0-9]* particles' "$OUT/run-$label.out" ||
    { echo "demo: the $label run did not animate the lobby face and sparks" >&2; exit 1; }
  grep -q '^\[Demo\] LobbyPanel: face animation event (eyes closed)' "$OUT/run-$label.out" ||
    { echo "demo: the $label run did not deliver the face's animation event to Lua" >&2; exit 1; }
  # Two role cards beside the lobby (Logic/RoleCardsPanel.lua): each role mesh in its slot of the
  # role renderer. With frames drawn (DEMO_SCREENSHOT=1) the role list ran at the interface camera's
  # stage and published both targets; a headless run draws no frames and says so.
  grep -q '^\[Demo\] RoleCardsPanel: 2 role cards (Knight -> R0, Mage -> R1), role targets 640x960' "$OUT/run-$label.out" ||
    { echo "demo: the $label run did not set up the role cards" >&2; exit 1; }
  if [ -n "${DEMO_SCREENSHOT:-}" ]; then
    grep -q '^\[Demo\] RoleCardsPanel: role targets drawn: _RoleTex0 640x960, _RoleTex1 640x960' "$OUT/run-$label.out" ||
      { echo "demo: the $label run did not draw the role targets" >&2; exit 1; }
  else
    grep -q '^\[Demo\] RoleCardsPanel: role targets not drawn (no frames are drawn in a headless run)' "$OUT/run-$label.out" ||
      { echo "demo: the $label run did not check its role targets" >&2; exit 1; }
  fi
  grep -q ' /web/LobbyPicture.png ' "$OUT/requests-$label.txt" ||
    { echo "demo: the $label run did not fetch the lobby picture from the server" >&2; exit 1; }
  # The sample game plays its music and a click (at start and at each push), recorded headless.
  echo "   sound (music and click, recorded headless to $OUT/sound-$label.wav):"
  grep '^\[Demo\] sound clip' "$OUT/run-$label.out" | sed 's/^/     /' || true
  for clip in DemoMusic Click; do
    grep -q "^\[Demo\] sound clip $clip: " "$OUT/run-$label.out" || { echo "demo: the $label run did not load the clip $clip" >&2; exit 1; }
  done
  grep -o 'sound recorded: [0-9.]* s, peak [0-9.]*' "$OUT/run-$label.out" | sed 's/^/     /' ||
    { echo "demo: the $label run did not record its sound" >&2; exit 1; }
  if grep -q 'sound recorded: [0-9.]* s, peak 0.00' "$OUT/run-$label.out"; then
    echo "demo: the $label run recorded only silence" >&2
    exit 1
  fi
}

run_shell first
echo "   data/Android/version.txt now says: $(grep -o '"version": *"[^"]*"' "$OUT/data/Android/version.txt")"
run_shell second
# A package with loopback addresses is a local test package: its own version.txt stays in force, so
# every start fetches the manifest again and compares; what matters is that no resource comes twice.
# (The lobby picture is the game's own request, made in every run: the picture manager keeps it in
# memory only.)
if grep -v ' /Android/\(config\.txt\|version\.txt\|files\.resbk\) \| /web/LobbyPicture\.png ' "$OUT/requests-second.txt" | grep -q .; then
  echo "demo: the second run downloaded resources again" >&2
  exit 1
fi
grep -q '需下载: 0个' "$OUT/run-second.log" || { echo "demo: the second run selected files to download" >&2; exit 1; }
# One run through the publisher SDK: the development SDK answers from the sample profile, the game
# logs in through it and buys one item; every SDK call is logged with its arguments.
echo "== kvbshell run --is-sdk-login true --sdk-profile examples/demo/sdk/dev-profile.json"
start_game_server "$GAME_PORT"
build/kvbshell run --package "$OUT/package" --data "$OUT/data" --is-sdk-login true \
  --sdk-profile examples/demo/sdk/dev-profile.json --seconds 7 --quiet --answer right \
  --log-file "$OUT/run-sdk.log" | tee "$OUT/run-sdk.out" || true
grep '^\[Demo\] SDK' "$OUT/run-sdk.out" | sed 's/^/     /' || true
grep -q '^\[Demo\] SDK login: uid 10001' "$OUT/run-sdk.out" || { echo "demo: the SDK login did not come back" >&2; exit 1; }
grep -q '^\[Demo\] SDK payment: order DEMO-ORDER-1 paid' "$OUT/run-sdk.out" || { echo "demo: the SDK payment did not come back" >&2; exit 1; }
echo "   SDK calls (data/sdk/calls.jsonl):"
sed -E 's/^\{"time":[0-9]+,//; s/^/     /' "$OUT/data/sdk/calls.jsonl" | cut -c1-160
if grep -q 'dev-login-token\|dev-receipt' "$OUT/run-sdk.log" "$OUT/data/sdk/calls.jsonl"; then
  echo "demo: a token or receipt reached a log" >&2
  exit 1
fi
echo "== done: the first run fetched what 1.0.1 changed; the second compared the manifest and downloaded nothing; both logged in to the game server and received its pushes; the SDK run logged in and paid through the development SDK"
