#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Instructions of Tarnwell's whole default run (start, reading, rate
# conversion to 11025 Hz, encoding) beside `lame -b 64 --resample 11.025`
# doing the same job, on one 30-second 16-bit stereo WAV at 44100 Hz and one
# at 48000 Hz, counted by callgrind (children included). An earlier build's
# programs folder adds its figures as a column.
#   bench/tarnwell_lame_instructions.sh [programs folder, default build/bin] [earlier programs folder]
# Target: at most 0.80 x lame's.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$here/build/bin}"
before="${2:-}"
for tool in sox lame valgrind; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d /tmp/tarnwell-instr.XXXXXX)"
trap 'rm -rf "$work"' EXIT

count() {
  valgrind --tool=callgrind --trace-children=yes --callgrind-out-file="$work/cg.%p" "$@" >/dev/null 2>&1
  cat "$work"/cg.* | awk '/^summary:/ { s += $2 } END { print s }'
  rm -f "$work"/cg.*
}

printf '%-10s %14s %14s %8s%s\n' source lame tarnwell ratio "${before:+        before}"
for rate in 44100 48000; do
  # Music-like load: pink noise with two tones, different per channel.
  sox -n -r "$rate" -b 16 -c 2 "$work/song.wav" synth 30 pinknoise sine 440 synth 30 sine mix 660 gain -8 2>/dev/null
  l=$(count lame --quiet -b 64 --resample 11.025 "$work/song.wav" "$work/ref.mp3")
  t=$(count "$bin/tarnwell" "$work/song.wav")
  b=""
  [ -n "$before" ] && b=$(printf '%14d' "$(count "$before/tarnwell" "$work/song.wav")")
  awk -v r="$rate Hz" -v l="$l" -v t="$t" -v b="$b" 'BEGIN { printf "%-10s %14d %14d %7.2fx%s\n", r, l, t, t / l, b }'
done
