#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Source reading speed: our readers (WAV, AIFF, FLAC; bench/sources) and
# `flac -d` decoding the same minute of FLAC to /dev/null, in decoded MB/s.
#   bench/sources_read.sh [build folder configured with -DQM_BUILD_BENCH=ON, default build-bench]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build-bench}"
if [ ! -d "$build" ]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_BENCH=ON >/dev/null
fi
cmake --build "$build" -j2 --target sources_bench >/dev/null
"$build/bench/sources_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_format=csv 2>/dev/null | awk -F, '/_median/ { gsub(/"/, "", $1); printf "%-28s %8.1f MB/s\n", $1, $6 / 1e6 }'

work=$(mktemp -d "${TMPDIR:-/tmp}/qm-flac-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -D -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 60 pinknoise gain -3
sox "$work/noise.wav" "$work/noise.flac"
bytes=$((44100 * 60 * 4))
best=999
for _ in 1 2 3 4 5; do
  s=$( { /usr/bin/time -f %e flac -d -s -f -o /dev/null "$work/noise.flac"; } 2>&1 | tail -1)
  best=$(awk -v a="$best" -v b="$s" 'BEGIN { print (b < a ? b : a) }')
done
awk -v b="$bytes" -v s="$best" 'BEGIN { printf "%-28s %8.1f MB/s\n", "flac -d (best of 5)", b / s / 1e6 }'
