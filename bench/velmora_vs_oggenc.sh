#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Velmora against the reference command-line encoder at the same quality
# (oggenc -q 2 = quality 0.2) on one 120-second stereo 44100 Hz WAV of
# BITS-bit samples (16 by default; 24 for wide input, 32f for float):
# user+system CPU time and peak memory of each, side by side, median and
# minimum of RUNS alternating runs (on a busy machine the minimum is the
# steadier figure), and Velmora's fixed start-up cost on a 0.1-second
# input. Then Velmora's peak memory for a 10-second and a
# 10-minute input, which should not differ: the writer's buffers are fixed.
# With CALLGRIND=1, also the instructions each program executes on a
# 20-second cut of the same signal (valgrind --tool=callgrind): a ratio
# that the machine's load does not move.
#   bench/velmora_vs_oggenc.sh            (after ./scripts/build.sh)
#   RUNS=9 BUILD=build-x bench/velmora_vs_oggenc.sh
#   BITS=24 CALLGRIND=1 bench/velmora_vs_oggenc.sh
# Targets: CPU at most 1.05 x oggenc's; peak memory under 40 MB and within
# 2 MB between the short and the long input.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
velmora="$here/${BUILD:-build}/bin/velmora"
runs="${RUNS:-5}"
bits="${BITS:-16}"
case "$bits" in
  16|24|32) sample_format=(-e signed-integer -b "$bits") ;;
  32f) sample_format=(-e floating-point -b 32) ;;
  *) echo "BITS is 16, 24, 32 or 32f" >&2; exit 2 ;;
esac
[ -x "$velmora" ] || { echo "build first: $velmora is missing" >&2; exit 2; }
for tool in sox oggenc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh, package time)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d /tmp/velmora-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Music-like load: pink noise on the left, a tone on the right, a second
# tone mixed into both.
make_wav() {  # seconds file
  sox -D -n -r 44100 "${sample_format[@]}" -c 2 "$2" synth "$1" pinknoise sine 440 synth "$1" sine mix 660 gain -8 2>/dev/null
}

# Prints "cpu_seconds peak_kb" of one run of the given command.
measure() {
  /usr/bin/time -f "%U %S %M" -o "$work/t" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %d\n", $1 + $2, $3 }' "$work/t"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -n | head -1; }
calc() { awk "BEGIN { print $1 }"; }

make_wav 120 "$work/song.wav"
make_wav 0.1 "$work/tiny.wav"
: > "$work/velmora"; : > "$work/oggenc"; : > "$work/startup"
for _ in $(seq "$runs"); do
  measure "$velmora" "$work/song.wav" >> "$work/velmora"
  measure oggenc -Q -q 2 -o "$work/ref.ogg" "$work/song.wav" >> "$work/oggenc"
  measure "$velmora" "$work/tiny.wav" >> "$work/startup"
done
figure() { cut -d' ' -f"$2" "$work/$1" | "$3"; }

echo "120 s stereo 44100 Hz, $bits-bit samples, $runs alternating runs"
printf '%-26s %13s %13s %15s\n' "program" "CPU s median" "CPU s min" "peak MB median"
for p in velmora oggenc startup; do
  case $p in oggenc) label="oggenc -q 2" ;; startup) label="velmora, 0.1 s input" ;; *) label=$p ;; esac
  printf '%-26s %13s %13s %15.1f\n' "$label" "$(figure $p 1 median)" "$(figure $p 1 minimum)" "$(calc "$(figure $p 2 median) / 1024")"
done
printf 'CPU ratio velmora / oggenc: median %.3f, min %.3f (target <= 1.05)\n' \
  "$(calc "$(figure velmora 1 median) / $(figure oggenc 1 median)")" "$(calc "$(figure velmora 1 minimum) / $(figure oggenc 1 minimum)")"

make_wav 10 "$work/short.wav"
make_wav 600 "$work/long.wav"
short_mem=$(measure "$velmora" "$work/short.wav" | cut -d' ' -f2)
long_mem=$(measure "$velmora" "$work/long.wav" | cut -d' ' -f2)
printf 'velmora peak memory: 10 s %.1f MB, 10 min %.1f MB, difference %.1f MB (target < 40 MB, within 2 MB)\n' \
  "$(calc "$short_mem / 1024")" "$(calc "$long_mem / 1024")" "$(calc "($long_mem - $short_mem) / 1024")"

if [ "${CALLGRIND:-0}" = 1 ]; then
  command -v valgrind >/dev/null || { echo "missing valgrind (scripts/install-deps.sh)" >&2; exit 2; }
  make_wav 20 "$work/cut.wav"
  # Prints the instructions executed by the given command and its children.
  instructions() {
    rm -f "$work"/callgrind.out.*
    valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/callgrind.out.%p" "$@" >/dev/null 2>&1
    cat "$work"/callgrind.out.* | awk '/^summary:/ { n += $2 } END { printf "%.0f\n", n }'
  }
  v=$(instructions "$velmora" "$work/cut.wav")
  o=$(instructions oggenc -Q -q 2 -o "$work/ref.ogg" "$work/cut.wav")
  printf 'instructions on 20 s (callgrind): velmora %s, oggenc %s, ratio %.3f\n' "$v" "$o" "$(calc "$v / $o")"
fi
