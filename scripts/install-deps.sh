#!/usr/bin/env bash
# Installs the Debian packages Murivex needs to build, run and test, when missing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libjpeg62-turbo-dev libjpeg-turbo-progs
  libxcb1-dev libxcb-randr0-dev
  libgtest-dev libbenchmark-dev
  xvfb xauth x11-utils x11-xserver-utils xdotool imagemagick openbox
  libglib2.0-bin gsettings-desktop-schemas mate-desktop-common cinnamon-desktop-data
  xfconf libxfconf-0-3 dbus dbus-daemon
  sway swaybg grim x11-apps xrestop feh xwallpaper
  fonts-dejavu-core fonts-liberation fonts-comic-neue
  qt6-wayland
  librsvg2-bin dpkg-dev file desktop-file-utils appstream lintian
  # The real desktop shells the desktops suite (tests/desktops) runs the program
  # against; Plasma alone is about 280 MB to download.
  openbox xfdesktop4 pcmanfm-qt pcmanfm lxde-common
  # A compositor for window transparency, and Qt's own translations.
  xcompmgr picom qt6-translations-l10n
  plasma-workspace plasma-desktop
  gnome-shell dconf-service gjs
  phoc weston
  clang libfuzzer-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
