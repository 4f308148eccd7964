#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What measuring the loudness costs: callgrind's instruction count of one
# conversion of a 30-s stereo file with --replaygain (measured in the same
# pass, tags written before the file takes its name) against the same
# conversion without it.
#   bench/replaygain_cost.sh [BUILD_DIR]     (default: build)
set -euo pipefail
build="${1:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -b 16 -c 2 "$work/song.wav" synth 30 pinknoise vol 0.3
count() {
  # No display: the program starts no window, as on a server.
  env -u DISPLAY -u WAYLAND_DISPLAY valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>&1
  callgrind_annotate "$work/cg.out" 2>/dev/null | awk '/PROGRAM TOTALS/ {gsub(",", "", $1); print $1}'
}
# What the last count spent inside the measuring library itself.
in_library() {
  callgrind_annotate "$work/cg.out" 2>/dev/null |
    awk '/libebur128/ {gsub(",", "", $1); sum += $1} END {printf "%.0f\n", sum}'
}
for program in velmora tarnwell; do
  plain=$(count "$build/bin/$program" -Q "$work/song.wav")
  gain=$(count "$build/bin/$program" -Q --replaygain "$work/song.wav")
  library=$(in_library)
  awk -v p="$program" -v a="$plain" -v b="$gain" -v l="$library" \
    'BEGIN { printf "%-9s plain %14.0f  --replaygain %14.0f  ratio %.4f  (libebur128 %.0f = %.2f%% of plain, the rest %.2f%%)\n",
                    p, a, b, b / a, l, 100 * l / a, 100 * (b - a - l) / a }'
done
