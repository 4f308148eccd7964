#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Instructions per source byte of our rate converter beside `sox rate -h`,
# on the same 5 s of stereo 16-bit pink noise, counted by callgrind. Each
# program's plain copy of the file (same reads and writes, no conversion) is
# subtracted, so the figures are the conversions' own cost.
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

printf '%-16s %12s %12s %8s%s  %s\n' conversion "sox -h" ours ratio "${before:+      before}" \
  "(instructions per source byte)"
for pair in 22050:44100 44100:48000 48000:44100 44100:11025; do
  in=${pair%:*} out=${pair#*:}
  raw="$work/in$in.raw"
  [ -f "$raw" ] || sox -D -n -r "$in" -c 2 -b 16 -e signed -t raw "$raw" synth 5 pinknoise gain -3
  bytes=$(stat -c %s "$raw")
  fmt=(-t raw -r "$in" -c 2 -b 16 -e signed)
  sox_copy=$(count sox -D "${fmt[@]}" "$raw" -t raw "$work/out.raw")
  sox_rate=$(count sox -D "${fmt[@]}" "$raw" -t raw -r "$out" "$work/out.raw" rate -h)
  our_copy=$(count "$ours" 2 "$in" 0 "$raw" "$work/out.raw")
  our_rate=$(count "$ours" 2 "$in" "$out" "$raw" "$work/out.raw")
  earlier=""
  if [ -n "$before" ]; then
    b0=$(count "$before" 2 "$in" 0 "$raw" "$work/out.raw")
    b1=$(count "$before" 2 "$in" "$out" "$raw" "$work/out.raw")
    earlier=$(awk -v b="$bytes" -v b0="$b0" -v b1="$b1" 'BEGIN { printf "%12.1f", (b1 - b0) / b }')
  fi
  awk -v c="$in -> $out" -v b="$bytes" -v s0="$sox_copy" -v s1="$sox_rate" -v o0="$our_copy" -v o1="$our_rate" \
    -v e="$earlier" 'BEGIN { s = (s1 - s0) / b; o = (o1 - o0) / b; printf "%-16s %12.1f %12.1f %7.2fx%s\n", c, s, o, o / s, e }'
done
