#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Instructions per source byte of our rate converter beside `sox rate -h` and
# `sox rate -q`, on the same 5 s of stereo 16-bit pink noise, counted by
# callgrind. Each program's plain copy of the file (same reads and writes, no
# conversion) is subtracted, so the figures are the conversions' own cost.
# Then the quality of each on a -6 dBFS 997 Hz tone (numpy through the
# system's python): noise and distortion, and the strongest spur, in dBc.
#   bench/converters/rate_vs_sox.sh [build folder, default build] [earlier build]
# An earlier build folder (one of another commit, with bench/rate_raw built)
# adds its figures as a column, to compare a change with what it replaces.
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$here/build}"
if [ ! -d "$build" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j2 --target rate_raw >/dev/null
ours="$build/bench/rate_raw"
before="${2:+$2/bench/rate_raw}"

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-rate-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Instructions of one run of the command.
count() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 | awk '/Collected/ { print $4 }'
}

printf '%-16s %10s %10s %10s %9s %9s%s  %s\n' conversion "sox -h" "sox -q" ours "/sox -h" "/sox -q" \
  "${before:+      before}" "(instructions per source byte)"
for pair in 22050:44100 44100:48000 48000:44100 44100:11025; do
  in=${pair%:*} out=${pair#*:}
  raw="$work/in$in.raw"
  [ -f "$raw" ] || sox -D -n -r "$in" -c 2 -b 16 -e signed -t raw "$raw" synth 5 pinknoise gain -3
  bytes=$(stat -c %s "$raw")
  fmt=(-t raw -r "$in" -c 2 -b 16 -e signed)
  sox_copy=$(count sox -D "${fmt[@]}" "$raw" -t raw "$work/out.raw")
  sox_rate=$(count sox -D "${fmt[@]}" "$raw" -t raw -r "$out" "$work/out.raw" rate -h)
  sox_quick=$(count sox -D "${fmt[@]}" "$raw" -t raw -r "$out" "$work/out.raw" rate -q)
  our_copy=$(count "$ours" 2 "$in" 0 "$raw" "$work/out.raw")
  our_rate=$(count "$ours" 2 "$in" "$out" "$raw" "$work/out.raw")
  earlier=""
  if [ -n "$before" ]; then
    b0=$(count "$before" 2 "$in" 0 "$raw" "$work/out.raw")
    b1=$(count "$before" 2 "$in" "$out" "$raw" "$work/out.raw")
    earlier=$(awk -v b="$bytes" -v b0="$b0" -v b1="$b1" 'BEGIN { printf "%12.1f", (b1 - b0) / b }')
  fi
  awk -v c="$in -> $out" -v b="$bytes" -v s0="$sox_copy" -v s1="$sox_rate" -v q1="$sox_quick" -v o0="$our_copy" \
    -v o1="$our_rate" -v e="$earlier" 'BEGIN { s = (s1 - s0) / b; q = (q1 - s0) / b; o = (o1 - o0) / b;
      printf "%-16s %10.1f %10.1f %10.1f %8.2fx %8.2fx%s\n", c, s, q, o, o / s, o / q, e }'
done

# The same tone through each converter, measured on its 16-bit output.
echo
printf '%-16s %-8s %14s %14s\n' conversion by "noise+dist dBc" "spur dBc"
for pair in 48000:44100 48000:11025; do
  in=${pair%:*} out=${pair#*:}
  tone="$work/tone$in.raw"
  sox -D -n -r "$in" -c 1 -b 16 -e signed -t raw "$tone" synth 4 sine 997 gain -6.02
  fmt=(-t raw -r "$in" -c 1 -b 16 -e signed)
  sox -D "${fmt[@]}" "$tone" -t raw -r "$out" "$work/sox-h.raw" rate -h
  sox -D "${fmt[@]}" "$tone" -t raw -r "$out" "$work/sox-q.raw" rate -q
  "$ours" 1 "$in" "$out" "$tone" "$work/ours.raw"
  for by in sox-h sox-q ours; do
    /usr/bin/python3 - "$work/$by.raw" "$out" "$in -> $out" "$by" <<'PY'
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype='<i2').astype(float) / 32768
rate = int(sys.argv[2])
x = x[rate // 10: -rate // 10]  # away from the ends, where a band-limited converter rings
n = np.arange(len(x))
w = 2 * np.pi * 997 / rate
basis = np.stack([np.cos(w * n), np.sin(w * n), np.ones_like(x)], axis=1)
coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
amp = np.hypot(coef[0], coef[1])
rest = x - basis @ coef
noise = 20 * np.log10(np.sqrt(np.mean(rest ** 2)) * np.sqrt(2) / amp)
size = 1 << int(np.log2(len(rest)))
hann = np.hanning(size)
spectrum = np.abs(np.fft.rfft(rest[:size] * hann)) * 2 / hann.sum()
spur = 20 * np.log10(spectrum[1:].max() / amp)
print(f"{sys.argv[3]:<16} {sys.argv[4]:<8} {noise:14.1f} {spur:14.1f}")
PY
  done
done
