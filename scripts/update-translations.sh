#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Brings every translations/murivex_<language>.ts up to date with the texts marked in the
# sources (QT_TRANSLATE_NOOP("murivex", "...")): a new text comes in unfinished, a text
# no longer in the sources goes. Translate the new ones in the .ts (or with Qt Linguist),
# then build: lrelease compiles the .ts into the program.
#   scripts/update-translations.sh [LANGUAGE...]   e.g. `en`; every existing one by default
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build
lupdate=/usr/lib/qt6/bin/lupdate
command -v "$lupdate" >/dev/null 2>&1 || lupdate="$(command -v lupdate-qt6 || command -v lupdate)"

files=()
if [ $# -eq 0 ]; then
  for ts in "$root"/translations/murivex_*.ts; do files+=("$ts"); done
else
  for language in "$@"; do files+=("$root/translations/murivex_$language.ts"); done
fi
cd "$root"
# No line numbers in the .ts: an edit elsewhere in a source file changes nothing in it.
"$lupdate" -silent -locations none -no-obsolete -source-language ru app core ui program \
  -ts "${files[@]}"
