#!/usr/bin/env bash
# Builds Kelvara and opens the bundled demo world in a window. Without a
# display it renders the first frame headless to demo.png instead.
set -euo pipefail
cd "$(dirname "$0")/.."
KELVARA_BUILD_TARGET=kelvara scripts/setup.sh build
cd data/demo
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ../../build/kelvara "$@" demo.wld
fi
out="$(pwd)/demo.png"
echo "No display found: rendering the demo world headless to $out"
../../build/kelvara --headless --frames 1 --screenshot "$out" "$@" demo.wld
