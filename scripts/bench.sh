#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release), runs every one in bench/ and prints the figures table:
# each figure of Murivex beside its peer measured in the same run, and the machine.
# Every benchmark's whole output goes to build/bench-logs/NAME.txt (build/ is the Release
# build that scripts/run.sh also uses).
# MURIVEX_BENCH_BASELINE=/path/to/an/earlier/murivex puts that build beside this one in the
# unattended run's rounds (a before-and-after in one run); MURIVEX_BENCH_CPUS=N keeps that
# run (its X server and every tool) to N processors.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build x11 tests bench >&2
dir="$root/build"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DMURIVEX_BUILD_TESTS=OFF \
  -DMURIVEX_BUILD_BENCH=ON >/dev/null
names=()
for src in "$root"/bench/*.cpp; do names+=("$(basename "$src" .cpp)"); done
cmake --build "$dir" -j"$(nproc)" --target murivex "${names[@]}" >&2

logs="$dir/bench-logs"
mkdir -p "$logs"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
rows=()
for name in "${names[@]}"; do
  echo "running $name ..." >&2
  if ! "$dir/bench/$name" >"$logs/$name.txt" 2>&1; then
    rows+=("| $name failed (see $logs/$name.txt) | | | |")
    continue
  fi
  while IFS=$'\t' read -r _ what ours peer ratio; do
    rows+=("| $what | $ours | $peer | $ratio |")
  done < <(sed 's/\x1b\[[0-9;]*m//g' "$logs/$name.txt" | grep $'^FIGURE\t' || true)
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
mem="$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
echo "Machine: $cpu, $(nproc) cores, $mem RAM, $(uname -sr); load average $load_before before, $load_after after; $(date -u '+%Y-%m-%d')."
echo
echo "| what | Murivex | peer, same run | ratio |"
echo "|---|---|---|---|"
printf '%s\n' "${rows[@]}"
