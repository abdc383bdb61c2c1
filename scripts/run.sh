#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Murivex and starts it. Extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DMURIVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --target murivex -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "murivex: no display found (DISPLAY and WAYLAND_DISPLAY are unset); run it under a virtual X server (scripts/install-deps.sh x11 installs one): xvfb-run -a -s '-screen 0 1920x1080x24' $root/build/program/murivex" >&2
  exit 1
fi
exec "$root/build/program/murivex" "$@"
