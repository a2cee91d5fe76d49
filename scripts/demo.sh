#!/usr/bin/env bash
# The main job: packs the sample game and boots the shell on it, headless, until the start routine
# has run; prints what happened.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target kvbshell kvbpack

OUT=out/demo
rm -rf "$OUT"
mkdir -p "$OUT/package/Android/lz4" "$OUT/package/Android/lzma" "$OUT/data"
echo "== packing the sample game into $OUT/package"
build/kvbpack bundle --key lz4/splashpanel.resbk --out "$OUT/package/Android/lz4/splashpanel.resbk" examples/demo/splash
build/kvbpack pathtable --assets examples/demo/assets.jsonl --out "$OUT/package/Android/lzma/resconfigs.resbk"

echo "== booting the shell (headless, development build)"
build/kvbshell run --package "$OUT/package" --data "$OUT/data" --seconds 6
