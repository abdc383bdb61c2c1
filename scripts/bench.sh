#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the benchmarks (Release), runs every one in bench/ and writes docs/performance.md:
# the machine and its load, one table with each figure of Murivex beside its peer measured
# in the same run, and how to read them. The table is printed too.
# Every benchmark's whole output goes to build/bench-logs/NAME.txt (build/ is the Release
# build that scripts/run.sh also uses).
# MURIVEX_BENCH_BASELINE=/path/to/an/earlier/murivex puts that build beside this one in the
# unattended run's rounds (a before-and-after in one run); MURIVEX_BENCH_CPUS=N keeps that
# run (its X server and every tool) to N processors; MURIVEX_BENCH_BASELINE_DECODER=/path/to/
# an earlier/murivex-decode puts that decoder beside this one in decode_bench's rounds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

# The page around the table: what it is, then how to read the figures and where the time goes.
page_head() {
  cat <<'EOF'
# Performance

<!-- Written by scripts/bench.sh: run it again instead of editing the figures. -->

`scripts/bench.sh` builds the benchmarks (Release), runs every one in `bench/` and writes
this page; each figure stands beside its peer measured in the same run (the list figures
have no peer: no other tool keeps such a list). Every benchmark's whole output is kept in
`build/bench-logs/NAME.txt`. The figures of earlier runs are in this file's history in git.

## Figures

EOF
}

page_tail() {
  cat <<'EOF'
## Reading the figures

This virtual machine's speed drifts from one run to the next, and so does its size (the
processors it is given); the X server's work runs beside the tools' here. Compare figures
within one run, not across runs.

Runs on one X server are not independent: what a program leaves the server to do after it
exits is paid by the next one (xwallpaper after xwallpaper took twice its time after
Murivex in one test). So `unattended_bench` times each tool right after an untimed run of
itself, as a timer that runs it again and again sees it.

`bench/crossfade_bench` holds itself and its 3840×2160 Xvfb to two processors. A frame is
blended from the two pictures in the server's pixel format, 16 bytes a step, into one of
two MIT-SHM buffers while the server copies the other onto the root window; a fade draws no
more than 60 frames a second, so its processor time stays bounded whatever the machine.
swww, the peer that fades (on Wayland), is not in Debian and was not run: its manual
(`swww-img(1)`) gives 30 frames a second by default (`--transition-fps`, at most 255) over
3 s (`--transition-duration`); its default `simple` fade steps every channel by a fixed
amount a frame (`--transition-step`, 2 for `simple`) rather than over a set time.

`next_bench` times `murivex --next` on a 1920×1080 and a 3840×2160 Xvfb, with photos of
the screen's size: with no window, beside `-random_and_quit` and xwallpaper in the same
rounds; then with the window running, where the command goes over the single-instance
socket and the window answers once the picture is on the root, so the command's whole
time, from its start to its end, is the time until the picture is shown (the window's
log is checked to have carried out every run).

`MURIVEX_BENCH_BASELINE=/path/to/an/earlier/murivex` puts that build beside this one in
the unattended run's rounds (a before-and-after in one run), and `MURIVEX_BENCH_CPUS=N`
keeps that run (its X server and every tool) to N processors. `bench/scan_bench 9 TREE
all-formats` measures the folder scan with "Все форматы картинок" on.
`MURIVEX_BENCH_BASELINE_DECODER=/path/to/an/earlier/murivex-decode` puts that decoder
beside this one in `bench/decode_bench`'s rounds.

## Where the time goes

An unattended run that changes the wallpaper through the X11 root loads neither Qt Widgets
nor Qt Network (in `murivex-window.so`) nor Qt Gui (in `murivex-images.so`, with Qt's image
readers) nor Qt D-Bus (in `murivex-dbus.so`, with libdbus, libsystemd and libgcrypt): the
executable needs 24 libraries instead of 48 (25 since the crossfade's libxcb-shm).
The e2e tests check the dynamic loader's log for all three.

- The decoder is started as the run begins (`murivex-decode --await`) and loads while Qt
  starts and the list is read or scanned; it gets its picture and files over a socket and
  sandboxes itself before reading it.
- A picture that fills or stretches over one monitor covering the screen is written into
  the screen image as its rows are scaled, on the worker thread while the decoder goes on,
  and the screen image goes up to the X server as it is written, a quarter of a megabyte
  at a time (`PixmapUpload`): when the decoder ends only the last band and the publishing
  are left, and only that band is ever held, not an 8 MB screen image.
- The decoded rows are taken from the bitmap as it holds them (B, G, R) and turned into
  R, G, B in the one copy into the worker's block, in a loop built for AVX2 too; the box
  filter sums each source column down the rows (vectorised, built for AVX2 too; a box's
  first row is stored, so no sum is ever cleared) and each box's columns once, its three
  sums in one SSE register, with the loop over the columns unrolled for the commonest
  widths (one to six columns): callgrind counts 0.31 G instructions for five 3840×2160
  fills and 0.52 G for five 6000×4000 fills. The rows of the lower bands, which come all
  at once when the decoder's threads end, keep the run waiting 0.6–2 ms (6000×4000 under
  `perf trace`, from the decoder's exit to the program's wait for it).
- The X11 root: an unattended run keeps the pixmap by its one connection's end, with no
  second connection, and the property atoms, what they name, RandR's version and monitors
  and the request length are asked before their answers are needed: 6 waits for the X
  server.
- Scaling appends rows, with no zeroed buffer filled first; a picture already the
  monitor's size is copied; growing widens each source row once and blends rows down in a
  loop the compiler vectorises.
- The monitored-folder scan shares the first folder's subfolders with a second thread, and
  the list reserves room for what the list file held before the scan fills it.
- The Qt platform plugin is looked up by the file named after its key, not through every
  plugin's metadata (about 3 ms at every start).
- The list file's content hash takes 8 bytes a step in four lanes, the check that the file
  already holds the list reads it through a 1 MB buffer, and the list index spends 8 bytes
  an entry; the list file's buffer is on huge pages and its lines are split 16 bytes a
  step.
- A baseline JPEG of a megapixel or more is decoded by a thread for each processor (four
  at most), each over a band of rows, and each band's rows are reported as they are
  written; the program reads them with `pread`, a megabyte at a time, with no mapping of
  each report's range (no page tables to fill, no `munmap` interrupting the other
  processors). At 6000×4000: 0.16 s with one thread, 0.11 s with four.
- Rows go into the common 0x00RRGGBB screen format four pixels a step (SSSE3): 4 million
  instructions of a run from a 4×4 picture.
- The decoder makes nothing of lcms2's for a picture without an ICC profile: the sRGB
  profile is made when a picture first has one, which saves a sixth of a small picture's
  start (callgrind, up to the sandbox: 4.7 million instructions, against 5.7 with the
  profile made at every start and 4.2 before lcms2 was linked, the rest being its
  loading). Making a conversion costs lcms2 27 million instructions for Display P3, most
  in optimising it: the last one is kept for the same profile's bytes within the process,
  where the fuzz checks decode a JPEG up to eight times. A JPEG shown as taken is
  converted on the decoder's threads and turned upright sixteen rows at a time: 6000×4000
  turned a quarter from Display P3 in 0.45 s against 0.90 s, still behind feh (0.39 s)
  and xwallpaper (0.19 s), which neither turn nor convert it. What is left there: the
  bitmap written, read back whole and written again upright, and lcms2's conversion at
  about 18 ns a pixel (its table for 8-bit pixels, whose bytes the result depends on).
- Qt D-Bus, with libdbus, libsystemd, libgcrypt and the rest, is in `murivex-dbus.so`,
  loaded only on the desktops that need it: 1.2 MB less resident at every other run, and
  its symbols not bound at start (Qt's libraries are linked with `-z now`).
- Left (traced with `strace --seccomp-bpf`, `perf` and callgrind): loading the executable
  and Qt Core with its libraries (ICU, GLib, PCRE2): about 8 ms for `murivex --version`,
  against 3 ms for `xwallpaper --version`, most of it binding Qt Core's symbols at load
  (7.2 of its 7.8 million instructions); then Qt's start, the settings, the list and the
  X connection before the decoder gets its picture; then the decode itself
  (libjpeg-turbo's float IDCT, which the bitmap's bytes depend on), which the threads
  share. On this machine `djpeg` alone decodes the 1920×1080 photo in about as long as
  xwallpaper takes to decode and show it, so half of xwallpaper's time there would need
  both no Qt at all and a faster decode than the one the bitmap's bytes depend on.
- The threads' limit: with libjpeg-turbo, skipping a row (`jpeg_skip_scanlines`) still
  decodes its entropy data, and on the pictures measured that is 0.44–0.64 of the cost
  of decoding them (eight baseline JPEGs, 640×640 to 6000×4000, the benchmark's among
  them): four threads cannot take a picture below about 0.6 of one thread's time,
  whatever their bands. Measured in process: the 1920×1080 photo 11 ms on one thread,
  10–11 ms on four; 6000×4000 130 ms, 73–79 ms.
EOF
}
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
  # The unattended runs' peak memory: each group's first tool is Murivex, the others its
  # peers (find, which shows no picture, is left out).
  group="" ours=""
  while IFS=$'\t' read -r kind what rss; do
    if [[ $kind == H ]]; then
      group="$what" ours=""
    elif [[ -z $ours ]]; then
      ours="$rss"
    elif [[ $what != find* ]]; then
      ratio="$(awk -v a="$ours" -v b="$rss" 'BEGIN { printf "%.2f", a / b }')"
      rows+=("| peak memory (the program and its decoder): \`murivex -random_and_quit\` from $group | $ours MiB | $what $rss MiB | $ratio |")
    fi
  done < <(sed -E -n -e 's/^(.*), 1920x1080 Xvfb, [0-9]+ runs each \(median\)$/H\t\1/p' \
    -e 's/^  (.*[^ ]) +[0-9.]+ s +max RSS +([0-9.]+) MiB$/T\t\1\t\2/p' "$logs/$name.txt")
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')"
mem="$(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)"
doc="$root/docs/performance.md"
{
  page_head
  echo "Machine: $cpu, $(nproc) cores, $mem RAM, $(uname -sr); load average $load_before before, $load_after after; $(date -u '+%Y-%m-%d')."
  echo
  echo "| what | Murivex | peer, same run | ratio |"
  echo "|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  page_tail
} >"$doc.new"
mv "$doc.new" "$doc"
sed -n '/^Machine: /,/^$/p' "$doc"
sed -n '/^| what /,/^$/p' "$doc"
echo "written: $doc" >&2
