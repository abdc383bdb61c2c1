#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes docs/screenshot.png: the main window with a few pictures listed, under a private
# Xvfb with openbox, from a portable copy in a temporary folder (the build folder and
# your own list are not touched).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=xvfb.sh
. "$root/scripts/xvfb.sh"
"$root/scripts/install-deps.sh" build x11
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release -DMURIVEX_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/build" --target murivex -j"$(nproc)"

work="$(mktemp -d)"
wm=""
app=""
cleanup() {
  for pid in $app $wm; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/program" "$work/home"
built="$(find "$root/build" -mindepth 2 -maxdepth 2 -name murivex -type f -perm -u=x | head -n1)"
cp "$built" "$work/program/murivex"
pics=/home/anna/Pictures
printf '%s\r\n' \
  "$pics/Alps/Matterhorn at dawn.jpg" \
  "$pics/Alps/Lake Oeschinen.jpg" \
  "$pics/Sea/Lofoten beach.jpg" \
  "$pics/Sea/Storm over Biarritz.jpg" \
  "$pics/Forest/Autumn path.jpg" \
  "$pics/Forest/Moss.bmp" \
  "$pics/City/Tallinn roofs.jpg" \
  "$pics/Картинки/Байкал зимой.jpg" \
  >"$work/program/Fons.txt"

start_xvfb 800x600x24
HOME="$work/home" openbox >/dev/null 2>&1 &
wm=$!
sleep 1
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_RUNTIME_DIR="$work" MURIVEX_WALLPAPER_BACKEND=x11 "$work/program/murivex" &
app=$!
id=""
for _ in $(seq 200); do
  id="$(xdotool search --onlyvisible --name 'Murivex v' 2>/dev/null | head -n1 || true)"
  [ -n "$id" ] && break
  sleep 0.1
done
[ -n "$id" ] || { echo "the main window did not appear" >&2; exit 1; }
xdotool windowactivate --sync "$id" >/dev/null 2>&1 || xdotool windowfocus --sync "$id"
xdotool windowmove --sync "$id" 20 20
sleep 1
mkdir -p "$root/docs"
import -frame -window "$id" "$root/docs/screenshot.png"
echo "wrote $root/docs/screenshot.png ($(identify -format '%wx%h' "$root/docs/screenshot.png"))"
