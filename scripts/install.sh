#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds Murivex and installs it as an installed copy (each user's list then lives in
# ~/.local/share/murivex).
#   scripts/install.sh                 into /usr/local (through sudo when not root)
#   scripts/install.sh --prefix DIR    into DIR (e.g. ~/.local: no root needed)
#   scripts/install.sh --deb           builds the Debian package and installs it with apt
# An install made with --prefix is removed with: xargs rm < build/install_manifest.txt
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
prefix=/usr/local
deb=0
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="$2"; shift 2 ;;
    --deb) deb=1; shift ;;
    *) echo "usage: $0 [--prefix DIR | --deb]" >&2; exit 2 ;;
  esac
done
if [ "$deb" = 1 ]; then
  # shellcheck source=apt.sh
  . "$root/scripts/apt.sh"
  package="$("$root/scripts/package.sh")"
  apt_get install -y "$package"
  exit 0
fi

"$root/scripts/install-deps.sh" build
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DMURIVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target murivex murivex_packaging
mkdir -p "$prefix" 2>/dev/null || true
SUDO=""
if [ ! -w "$prefix" ] && [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO cmake --install "$root/build" --prefix "$prefix"
