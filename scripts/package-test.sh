#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package, checks it (lintian, desktop-file-validate, appstreamcli),
# installs it into this machine with apt, runs the installed `murivex -random_and_quit`
# under a private Xvfb with a private HOME, checks that the wallpaper changed and that
# the list was saved in that HOME's data folder, and removes the package again.
# Needs root (or sudo): it installs and removes a package. Arguments go to package.sh
# (--build-dir DIR packages a build folder that is already built).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=xvfb.sh
. "$root/scripts/xvfb.sh"
# shellcheck source=apt.sh
. "$root/scripts/apt.sh"

fail() { echo "package test FAILED: $*" >&2; exit 1; }

if dpkg-query -W -f='${Status}' murivex 2>/dev/null | grep -q 'install ok installed'; then
  fail "a murivex package is already installed here; remove it first"
fi

"$root/scripts/install-deps.sh" build x11 packaging
package="$("$root/scripts/package.sh" "$@")"
echo "== package: $package"
dpkg-deb --field "$package" Package Version Depends Recommends

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$package"

echo "== desktop-file-validate and appstreamcli on the packaged files"
unpacked="$(mktemp -d)"
work="$(mktemp -d)"
cleanup() {
  stop_xvfb
  if dpkg-query -W -f='${Status}' murivex 2>/dev/null | grep -q 'install ok installed'; then
    apt_get purge -y -qq murivex >/dev/null || true
  fi
  rm -rf "$unpacked" "$work"
}
trap cleanup EXIT
dpkg-deb -x "$package" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/murivex.desktop"
desktop-file-validate "$unpacked/usr/share/murivex/murivex-autostart.desktop"
appstreamcli validate --no-net "$unpacked"/usr/share/metainfo/*.metainfo.xml

echo "== apt-get install"
apt_get install -y -qq "$package"
[ -x /usr/bin/murivex ] || fail "/usr/bin/murivex is missing after the install"
[ -x /usr/lib/murivex/murivex-decode ] && [ -f /usr/lib/murivex/murivex-window.so ] &&
  [ -f /usr/lib/murivex/murivex-images.so ] && [ -f /usr/lib/murivex/murivex-dbus.so ] ||
  fail "the decoder, the window part, the picture reader or the D-Bus part is missing in /usr/lib/murivex"
[ -f /usr/share/murivex/installed ] || fail "the installed marker is missing"
[ -f /usr/share/icons/hicolor/scalable/apps/murivex.svg ] || fail "the icon is missing"
[ -f /usr/share/murivex/murivex-autostart.desktop ] || fail "the autostart entry is missing"
[ -f /usr/share/doc/murivex/copyright ] && grep -q '^License: Expat' /usr/share/doc/murivex/copyright ||
  fail "the copyright file does not name the licence"

echo "== bash completion"
completion=/usr/share/bash-completion/completions/murivex
[ -f $completion ] || fail "the bash completion is missing"
offered="$(bash -c "source $completion; COMP_WORDS=(murivex --n); COMP_CWORD=1; _murivex; echo \"\${COMPREPLY[*]}\"")"
[ "$offered" = "--next" ] || fail "the bash completion offers '$offered' for --n"

echo "== systemd user units"
units=/usr/lib/systemd/user
[ -f $units/murivex-random.service ] && [ -f $units/murivex-random.timer ] ||
  fail "the systemd user timer is missing"
grep -qx 'ExecStart=murivex --next' $units/murivex-random.service ||
  fail "the timer's service does not start the installed program"
mkdir -p "$work/runtime" && chmod 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" systemd-analyze --user --man=no verify \
  $units/murivex-random.service $units/murivex-random.timer

echo "== installed murivex -random_and_quit under Xvfb with a private HOME"
home="$work/home"
data="$home/.local/share/murivex"
mkdir -p "$home" "$work/pics"
convert -size 64x48 'xc:rgb(200,30,30)' -quality 95 "$work/pics/red.jpg"
mkdir -p "$data"
printf '%s\r\n' "$work/pics/red.jpg" >"$data/Fons.txt"
start_xvfb 1280x800x24
pixel() { import -display "$DISPLAY" -window root -crop 1x1+640+400 -depth 8 txt:- | tail -n1; }
before="$(pixel)"
status=0
env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work" \
  MURIVEX_WALLPAPER_BACKEND=x11 timeout 60 murivex -random_and_quit || status=$?
after="$(pixel)"
echo "root pixel before: $before"
echo "root pixel after:  $after"
[ "$status" -eq 0 ] || fail "murivex -random_and_quit exited with $status"
[ "$before" != "$after" ] || fail "the wallpaper did not change"
echo "$after" | grep -Eq 'srgb\((19[4-9]|20[0-6]),(2[4-9]|3[0-6]),(2[4-9]|3[0-6])\)' ||
  fail "the root window does not show the red picture: $after"
[ "$(cat "$data/Fons.txt")" = "$(printf '%s\r\n' "$work/pics/red.jpg")" ] ||
  fail "the list was not saved in $data"
[ -f "$data/bitmap.bmp_mv" ] || fail "bitmap.bmp_mv is not in $data"
[ -f "$home/.config/murivex.INI" ] || fail "the settings file is not in ~/.config"
[ ! -e /usr/bin/Fons.txt ] && [ ! -e /usr/bin/bitmap.bmp_mv ] ||
  fail "the installed copy wrote beside its executable"
ls -l "$data"

echo "== the installed autostart entry"
mkdir -p "$home/.config/autostart"
cp /usr/share/murivex/murivex-autostart.desktop "$home/.config/autostart/murivex.desktop"
convert -size 64x48 'xc:rgb(30,200,30)' -quality 95 "$work/pics/green.jpg"
printf '%s\r\n' "$work/pics/green.jpg" >"$data/Fons.txt"
autostart() {
  env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work" \
    XDG_CONFIG_HOME="$home/.config" XDG_CONFIG_DIRS="$work/no-system-autostart" \
    MURIVEX_WALLPAPER_BACKEND=x11 timeout 60 dex --autostart --environment Openbox --wait "$@"
}
# What a log-on runs for the entry, as dex reads it (TryExec found, Exec split into words),
# then that very command.
planned="$(autostart --dry-run | sed -n 's/^Executing command: //p')"
[ "$planned" = "murivex -random_and_quit" ] || fail "the autostart entry runs '$planned'"
env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work" \
  MURIVEX_WALLPAPER_BACKEND=x11 timeout 60 $planned || fail "'$planned' exited with $?"
after_dex="$(pixel)"
echo "root pixel after the autostart command: $after_dex"
echo "$after_dex" | grep -Eq 'srgb\((2[4-9]|3[0-6]),(19[4-9]|20[0-6]),(2[4-9]|3[0-6])\)' ||
  fail "the autostart entry did not make the green picture the wallpaper: $after_dex"

echo "== apt-get purge"
apt_get purge -y -qq murivex
[ ! -e /usr/bin/murivex ] && [ ! -e /usr/share/murivex ] || fail "files were left behind"
[ ! -e /usr/lib/systemd/user/murivex-random.timer ] || fail "the timer was left behind"

echo "== the user's autostart entry after the package is gone"
# TryExec makes the log-on skip the entry quietly instead of failing at every log-on.
dex_out="$(autostart --dry-run 2>&1)" || fail "dex failed on the orphaned entry: $dex_out"
if [ -n "$dex_out" ]; then
  fail "the log-on still tries to start the removed program: $dex_out"
fi
echo "package test passed"
