#!/usr/bin/env bash
# Builds Kelvara and runs every test. Window tests run under a virtual X
# display that this script starts itself.
#   scripts/test.sh            the normal build, in build/
#   scripts/test.sh --sanitize AddressSanitizer + UndefinedBehaviorSanitizer, in build-asan/
#   scripts/test.sh --release  a Release build as users make it (warnings not fatal,
#                              no benchmark), in build-release/
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
args=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  args=(-DKELVARA_SANITIZE=ON -DKELVARA_BENCH=OFF)
elif [ "${1:-}" = "--release" ]; then
  build=build-release
  args=(-DCMAKE_BUILD_TYPE=Release -DKELVARA_WERROR=OFF -DKELVARA_BENCH=OFF)
fi
scripts/setup.sh "$build" "${args[@]}"

xvfb_pid=""
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  display=":$((90 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  sleep 1
fi
trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
