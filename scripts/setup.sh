#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
PKGS=(
  cmake ninja-build g++ clang libclang-rt-14-dev lld pkg-config
  libluajit2-5.1-dev lua-cjson-dev libprotobuf-dev libprotoc-dev protobuf-compiler
  zlib1g-dev libssl-dev libcurl4-openssl-dev curl libasio-dev nlohmann-json3-dev
  liblz4-dev liblzma-dev libsqlite3-dev libfmt-dev libcli11-dev libstb-dev
  libfreetype-dev libgtest-dev libgmock-dev googletest libbenchmark-dev libcpp-httplib-dev
  libdw-dev
  libvorbis-dev libsdl2-dev
  openssl iproute2
  libsdl2-dev libegl-dev libgl-dev libgl1-mesa-dri libegl-mesa0 fonts-noto-cjk xvfb xauth
  nginx-light
  libharfbuzz-dev fonts-dejavu-core
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
