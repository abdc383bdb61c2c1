#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the named purposes need and that are missing (through
# sudo when not root); when none is missing it returns at once, without apt.
#   scripts/install-deps.sh PURPOSE...          e.g. `build`, or `build x11 tests desktops`
#   scripts/install-deps.sh --list PURPOSE...   prints the packages, one a line; installs nothing
# Purposes (each package is named under one; a script names every purpose it draws on):
#   build      build the program and run it                 every script
#   x11        a private X server with a window manager     test.sh, package-test.sh,
#              and the tools that drive and read it         screenshot.sh, bench.sh
#   tests      what the tests start besides that            test.sh, bench.sh
#   desktops   the real desktop shells of tests/desktops    test.sh (not --sanitize)
#   packaging  build the Debian package and check it        package.sh, package-test.sh
#   fuzz       clang and the libFuzzer of its version       fuzz.sh
#   bench      Google Benchmark and the peers measured      bench.sh, test.sh (not --sanitize)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=apt.sh
. "$root/scripts/apt.sh"

packages_for() {
  case "$1" in
    build)
      # The compiler and CMake; Qt, libjpeg and XCB (RandR; MIT-SHM for the crossfade's
      # frames) with their headers; Qt's lrelease,
      # which compiles the translations. At run time: Qt's Wayland plugin, Qt's own
      # translations, the fonts the window is drawn with. The picture decoder's sandbox
      # (libseccomp) and its decoders: libpng, libwebp, giflib, libtiff, libheif (HEIF and
      # AVIF), libjxl; librsvg and cairo (SVG), loaded at run time; lcms2, which turns a
      # picture's colour profile into sRGB.
      echo cmake g++ make pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev \
        libjpeg62-turbo-dev libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev qt6-l10n-tools \
        libseccomp-dev libpng-dev libwebp-dev libgif-dev libtiff-dev libheif-dev libjxl-dev \
        liblcms2-dev librsvg2-2 libcairo2 \
        qt6-wayland qt6-translations-l10n fonts-dejavu-core fonts-liberation fonts-comic-neue
      ;;
    x11)
      echo xvfb xauth x11-utils x11-xserver-utils xdotool imagemagick openbox
      ;;
    tests)
      # GoogleTest and the formatter; djpeg and cjpeg; feh, two compositors, xrestop;
      # chattr; a headless sway read with grim; the settings stores the backends write
      # (gsettings with the GNOME, MATE and Cinnamon schemas, xfconf) on a private D-Bus.
      # (The xfconf package does not pull the library its xfconf-query needs.)
      # dex runs the log-on entry the program writes, as a log-on would; trayer is the
      # system tray (XEmbed) the tray icon docks into. The reference
      # decoders the picture decoders are checked against: dwebp (webp), heif-convert
      # (libheif-examples), djxl (libjxl-tools), rsvg-convert (librsvg2-bin), and PIL
      # (python3-pil), which the Debian wallpapers test decodes every raster wallpaper with.
      # libfaketime (faketime) sets the clock a timed background is shown at.
      echo webp libheif-examples libjxl-tools librsvg2-bin python3-pil libgtest-dev clang-format libjpeg-turbo-progs feh xcompmgr picom xrestop \
        e2fsprogs sway grim libglib2.0-bin gsettings-desktop-schemas mate-desktop-common \
        cinnamon-desktop-data xfconf libxfconf-0-3 dbus dbus-daemon dex trayer faketime
      ;;
    desktops)
      # Plasma alone is about 280 MB to download; kwin-wayland's two virtual outputs, through
      # its Xwayland, give Plasma two screens and xfdesktop two monitors. wlr-randr tells
      # phoc's outputs apart.
      # eet edits Enlightenment's profile.
      # Each picture format's own encoder and reference decoder (cwebp/dwebp, avifenc/
      # avifdec, heif-enc/heif-convert, cjxl/djxl, rsvg-convert) make and check the
      # pictures every desktop is shown.
      echo webp libavif-bin libheif-examples libjxl-tools librsvg2-bin swaybg xfdesktop4 pcmanfm-qt pcmanfm lxde-common plasma-workspace plasma-desktop kwin-wayland xwayland wlr-randr \
        gnome-shell dconf-service gjs phoc weston enlightenment libeet-bin
      ;;
    packaging)
      # dpkg-dev and file for CPack's dependency lookup; rsvg-convert for the PNG icons;
      # dex runs the installed autostart entry as a log-on would.
      echo dpkg-dev file librsvg2-bin desktop-file-utils appstream lintian dex
      ;;
    fuzz)
      # The libFuzzer package follows clang's major version (libfuzzer_package).
      echo clang
      ;;
    bench)
      # The other peers, feh and djpeg, come with the tests.
      echo libbenchmark-dev xwallpaper
      ;;
    *)
      return 1
      ;;
  esac
}

# libfuzzer-N-dev for the clang++ that scripts/fuzz.sh builds with; with no clang++ yet
# (only for --list), the version Debian's clang package stands for. Prints nothing when
# neither is known.
libfuzzer_package() {
  local major=""
  if command -v clang++ >/dev/null 2>&1; then
    major="$(clang++ -dumpversion 2>/dev/null | cut -d. -f1)"
  elif [ "$listing" = 1 ]; then
    major="$(apt-cache depends clang 2>/dev/null |
      sed -n 's/^ *Depends: clang-\([0-9][0-9]*\)$/\1/p' | head -n1)"
  fi
  if [ -n "$major" ]; then echo "libfuzzer-$major-dev"; fi
}

# Installs those of the packages given that are not installed.
install_missing() {
  local name status p
  local -A installed=()
  local missing=()
  while read -r name status; do
    if [ "$status" = installed ]; then installed[$name]=1; fi
  done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "$@" 2>/dev/null || true)
  for p in "$@"; do
    if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
  done
  if [ ${#missing[@]} -eq 0 ]; then return 0; fi
  echo "Installing: ${missing[*]}" >&2
  if [ "$updated" = 0 ]; then apt_get_update; updated=1; fi
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}

usage() {
  echo "usage: $0 [--list] PURPOSE...   (build x11 tests desktops packaging fuzz bench)" >&2
  exit 2
}

listing=0
updated=0
if [ "${1:-}" = "--list" ]; then listing=1; shift; fi
[ $# -gt 0 ] || usage
packages=()
fuzz=0
for purpose in "$@"; do
  names="$(packages_for "$purpose")" || usage
  for name in $names; do packages+=("$name"); done
  if [ "$purpose" = fuzz ]; then fuzz=1; fi
done

if [ "$listing" = 1 ]; then
  if [ "$fuzz" = 1 ]; then
    libfuzzer="$(libfuzzer_package)"
    packages+=("${libfuzzer:-libfuzzer-N-dev}")
  fi
  printf '%s\n' "${packages[@]}" | awk '!seen[$0]++'
  exit 0
fi

install_missing "${packages[@]}"
if [ "$fuzz" = 1 ]; then
  # Now that clang is there, its version names the libFuzzer to add.
  libfuzzer="$(libfuzzer_package)"
  if [ -z "$libfuzzer" ]; then
    echo "install-deps: cannot tell clang++'s version, so not which libFuzzer to install" >&2
    exit 1
  fi
  install_missing "$libfuzzer"
fi
