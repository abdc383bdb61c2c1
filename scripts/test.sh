#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Murivex with its tests, runs every test, and checks the formatting of the C++
# sources (scripts/check-format.sh).
#   scripts/test.sh             normal build (build-test/)
#   scripts/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/),
#                               without the desktops suite (and without its desktop shells)
# The normal build compiles the benchmarks too (so they keep building) without running
# them: scripts/bench.sh runs them.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

sanitize=0
if [ "${1:-}" = "--sanitize" ]; then sanitize=1; fi
if [ "$sanitize" = 1 ]; then
  "$root/scripts/install-deps.sh" build x11 tests
else
  "$root/scripts/install-deps.sh" build x11 tests desktops bench
fi

# Checked first, reported at the end: a badly formatted file does not hide test results.
formatted=1
"$root/scripts/check-format.sh" || formatted=0

dir="$root/build-test"
flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DMURIVEX_SANITIZE=OFF -DMURIVEX_BUILD_BENCH=ON)
if [ "$sanitize" = 1 ]; then
  dir="$root/build-asan"
  flags=(-DCMAKE_BUILD_TYPE=Debug -DMURIVEX_SANITIZE=ON -DMURIVEX_BUILD_BENCH=OFF)
fi
cmake -S "$root" -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j"$(nproc)"
cd "$dir"
ctest --output-on-failure -j"$(nproc)" -LE desktops
# The desktops suite runs the program against the real desktop shells: once, in the normal
# build, is enough (and keeps CI short). It drives third-party shells, some of which now
# and then fail to start under load (the suite itself starts gnome-shell 43 again when it
# hangs at start): it gets a second run then. A test that fails twice still fails.
if [ "$sanitize" = 0 ]; then
  ctest --output-on-failure -L desktops --repeat until-pass:2
fi

if [ "$formatted" = 0 ]; then
  echo "test: the tests passed, but some sources are not formatted (see above)" >&2
  exit 1
fi
