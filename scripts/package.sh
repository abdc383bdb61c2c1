#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package and prints its path.
#   scripts/package.sh                   from the Release build in build/ (as scripts/run.sh)
#   scripts/package.sh --build-dir DIR   from a build folder already configured (CI packages
#                                        the build-test/ that scripts/test.sh just built)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build packaging >&2
dir="$root/build"
if [ "${1:-}" = "--build-dir" ]; then
  dir="$(cd "$2" && pwd)"
  cmake -S "$root" -B "$dir" >/dev/null
else
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMURIVEX_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$dir" -j"$(nproc)" --target murivex murivex_packaging >&2
rm -f "$dir"/murivex_*.deb
(cd "$dir" && cpack -G DEB >&2)
ls "$dir"/murivex_*.deb
