#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tarnwell against the reference command-line encoder doing the same job
# (lame -b 128 --resample 11.025: 128 kbit/s asked, resampled to 11025 Hz)
# on one 120-second 16-bit stereo 44100 Hz WAV: user+system CPU time and
# peak memory of each, side by side, median of RUNS alternating runs.
# Tarnwell's time includes its start (window and libraries) and its own
# rate converter; its one-second start delay is idle and costs no CPU.
#   bench/tarnwell_vs_lame.sh            (after ./scripts/build.sh)
#   RUNS=9 BUILD=build-x bench/tarnwell_vs_lame.sh
# Target: CPU at most 0.8 x lame's.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tarnwell="$here/${BUILD:-build}/bin/tarnwell"
runs="${RUNS:-5}"
[ -x "$tarnwell" ] || { echo "build first: $tarnwell is missing" >&2; exit 2; }
for tool in sox lame /usr/bin/time bc; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d /tmp/tarnwell-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Music-like load: pink noise with two tones, different per channel.
sox -n -r 44100 -b 16 -c 2 "$work/song.wav" synth 120 pinknoise sine 440 synth 120 sine mix 660 gain -8 2>/dev/null

# Prints "cpu_seconds peak_kb" of one run of the given command.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/t" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$work/t"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

: > "$work/tarnwell"; : > "$work/lame"
for _ in $(seq "$runs"); do
  measure "$tarnwell" "$work/song.wav" >> "$work/tarnwell"
  measure lame --quiet -b 128 --resample 11.025 "$work/song.wav" "$work/ref.mp3" >> "$work/lame"
done
t_cpu=$(cut -d' ' -f1 "$work/tarnwell" | median); t_mem=$(cut -d' ' -f2 "$work/tarnwell" | median)
l_cpu=$(cut -d' ' -f1 "$work/lame" | median); l_mem=$(cut -d' ' -f2 "$work/lame" | median)

echo "120 s stereo 44100 Hz to 11025 Hz MP3, median of $runs runs"
printf '%-36s %12s %14s\n' "program" "CPU s (u+s)" "peak memory MB"
printf '%-36s %12s %14.1f\n' "tarnwell" "$t_cpu" "$(echo "$t_mem / 1024" | bc -l)"
printf '%-36s %12s %14.1f\n' "lame -b 128 --resample 11.025" "$l_cpu" "$(echo "$l_mem / 1024" | bc -l)"
printf 'CPU ratio tarnwell / lame: %.3f (target <= 0.8)\n' "$(echo "$t_cpu / $l_cpu" | bc -l)"
