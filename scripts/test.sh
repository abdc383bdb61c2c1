#!/usr/bin/env bash
# Builds Murivex with its tests and runs every test.
#   scripts/test.sh             normal build (build-test/)
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/),
#                               without the desktops suite
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"

dir="$root/build-test"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURIVEX_SANITIZE=OFF)
if [ "${1:-}" = "--sanitize" ]; then
  dir="$root/build-asan"
  flags=(-DCMAKE_BUILD_TYPE=Debug -DMURIVEX_SANITIZE=ON -DMURIVEX_BUILD_BENCH=OFF)
fi
cmake -S "$root" -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
if [ "${1:-}" = "--sanitize" ]; then
  # The desktops suite runs the program against the real desktop shells; once, in the
  # normal build, is enough (and keeps CI short).
  ctest --output-on-failure -j"$(nproc)" -LE desktops
else
  ctest --output-on-failure -j"$(nproc)"
fi
