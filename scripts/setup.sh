#!/usr/bin/env bash
# Installs what building and testing Kelvara needs, only what is missing
# (Debian 12, as root or through sudo), then configures and builds.
#   scripts/setup.sh [build-dir] [extra cmake arguments...]
# KELVARA_BUILD_TARGET names one target to build instead of everything.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsdl2-dev libpng-dev libgtest-dev
          libbenchmark-dev libx11-dev xvfb xauth xdotool libassimp-dev)
# The fuzzing build (scripts/fuzz.sh) needs clang with its libFuzzer and
# sanitizer runtimes.
[ -z "${KELVARA_FUZZ:-}" ] || packages+=(clang libclang-rt-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

build=${1:-build}
shift || true
# Our own builds treat warnings as errors; later arguments override these.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVARA_WERROR=ON "$@" >/dev/null
if [ -n "${KELVARA_BUILD_TARGET:-}" ]; then
  cmake --build "$build" -j "$(nproc)" --target "$KELVARA_BUILD_TARGET"
else
  cmake --build "$build" -j "$(nproc)"
fi
