#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a converter costs beyond its encoder, on a 0.1-second stereo file
# without a display: instructions counted by callgrind for Velmora against
# oggenc -q 2 (the same encoder at the same quality), then wall time of
# both, side by side over RUNS alternating runs (median and minimum; on a
# busy machine the minimum is the steadier figure).
#   bench/converter_startup.sh            (after ./scripts/build.sh)
#   RUNS=21 BUILD=build-x bench/converter_startup.sh
# Targets: at most 1.15 x oggenc's instructions; under 0.1 s of wall time.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
velmora="$here/${BUILD:-build}/bin/velmora"
runs="${RUNS:-11}"
[ -x "$velmora" ] || { echo "build first: $velmora is missing" >&2; exit 2; }
for tool in sox oggenc valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
unset DISPLAY WAYLAND_DISPLAY

work="$(mktemp -d /tmp/converter-startup.XXXXXX)"
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -b 16 -c 2 "$work/tiny.wav" synth 0.1 sine 440 2>/dev/null

# Instructions of one run, all threads.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" >/dev/null 2>&1
  callgrind_annotate "$work/cg.out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }'
}
v=$(instructions "$velmora" "$work/tiny.wav")
o=$(instructions oggenc -Q -q 2 -o "$work/ref.ogg" "$work/tiny.wav")
printf 'instructions, 0.1 s stereo: velmora %d, oggenc -q 2 %d, ratio %.2f (target <= 1.15)\n' \
  "$v" "$o" "$(awk "BEGIN { print $v / $o }")"

wall() {  # prints seconds of one run
  local start end
  start=$(date +%s.%N); "$@" >/dev/null 2>&1; end=$(date +%s.%N)
  awk "BEGIN { printf \"%.4f\n\", $end - $start }"
}
: > "$work/v"; : > "$work/o"
for _ in $(seq "$runs"); do
  wall "$velmora" "$work/tiny.wav" >> "$work/v"
  wall oggenc -Q -q 2 -o "$work/ref.ogg" "$work/tiny.wav" >> "$work/o"
done
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -n | head -1; }
printf 'wall seconds, %d alternating runs: velmora median %s min %s; oggenc median %s min %s (target: velmora < 0.1)\n' \
  "$runs" "$(median < "$work/v")" "$(minimum < "$work/v")" "$(median < "$work/o")" "$(minimum < "$work/o")"
