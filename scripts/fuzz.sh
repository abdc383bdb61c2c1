#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz/ and runs each for a bounded time, starting from its seed corpus in
# fuzz/corpus/<target>/. A crash stops the run; its input is left in
# build-fuzz/artifacts/ and belongs in fuzz/regressions/<target>/ under a telling name
# (the regression tests run every file there).
#   scripts/fuzz.sh [seconds per target]    (default 45)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh" build fuzz

seconds="${1:-45}"
dir="$root/build-fuzz"
cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DMURIVEX_FUZZ=ON -DMURIVEX_BUILD_TESTS=OFF \
  -DMURIVEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" -j"$(nproc)" --target fuzz_targets

mkdir -p "$dir/artifacts"
# Leaks found inside system libraries we cannot mend (fuzz/lsan.supp says which).
export LSAN_OPTIONS="suppressions=$root/fuzz/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# One target a folder of seeds (fuzz/corpus/SOURCES.txt says where seeds come from).
for folder in "$root"/fuzz/corpus/*/; do
  target="$(basename "$folder")"
  work="$dir/corpus/$target"
  mkdir -p "$work"
  echo "== fuzzing $target for $seconds s"
  # -keep_seed: only our code is built for coverage, not the picture libraries, so that
  # a real picture's seed, which takes a library through its own paths, adds no coverage
  # libFuzzer can see: without it the seed would be dropped, and with it the longest
  # inputs the mutations may grow to.
  if ! "$dir/fuzz/${target}_fuzz" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 \
      -keep_seed=1 -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" \
      "$work" "$root/fuzz/corpus/$target" 2>"$dir/$target.log"; then
    tail -n 60 "$dir/$target.log"
    echo "fuzz: $target failed; its input is in $dir/artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$dir/$target.log" || true
done
