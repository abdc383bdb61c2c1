#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks that the project's own C++ sources are formatted as .clang-format says, changing
# nothing; prints each file that is not, with clang-format's findings. scripts/test.sh runs
# it. To reformat a file: clang-format -i FILE.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is missing (scripts/install-deps.sh tests installs it)" >&2
  exit 1
fi

# In a git checkout the sources git knows or would add (not the ignored build folders);
# elsewhere every source outside the build folders and hidden folders.
files=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  while IFS= read -r -d '' f; do
    if [ -e "$f" ]; then files+=("$f"); fi  # not a file deleted but not yet committed
  done < <(git ls-files -z --cached --others --exclude-standard -- \
    '*.cpp' '*.h' '*.cc' '*.hpp' '*.cxx')
else
  while IFS= read -r -d '' f; do files+=("${f#./}"); done < <(
    find . -type d \( -name 'build*' -o -name '.?*' \) -prune -o -type f \
      \( -name '*.cpp' -o -name '*.h' -o -name '*.cc' -o -name '*.hpp' -o -name '*.cxx' \) \
      -print0 | sort -z)
fi

if [ ${#files[@]} -eq 0 ]; then
  echo "check-format: no C++ sources found under $root" >&2
  exit 1
fi

# One clang-format run over every file; it goes on past a file that fails.
status=0
findings="$(printf '%s\0' "${files[@]}" | xargs -0 clang-format --dry-run -Werror 2>&1)" ||
  status=$?
if [ "$status" -ne 0 ] || [ -n "$findings" ]; then
  printf '%s\n' "$findings" >&2
  mapfile -t bad < <(sed -n 's/^\(.*\):[0-9]*:[0-9]*: error: .*/\1/p' <<<"$findings" |
    awk '!seen[$0]++')
  echo "check-format: ${#bad[@]} of ${#files[@]} files are not formatted" \
    "(clang-format -i FILE reformats one):" >&2
  if [ ${#bad[@]} -gt 0 ]; then printf '  %s\n' "${bad[@]}" >&2; fi
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"
