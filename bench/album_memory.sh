#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory of an album measured for its gain: Velmora (-j 2) on a cue
# sheet of 5 and of 60 ten-second tracks, with ReplayGain (the sheet's
# default) and without, then --album-gain over 5 and over 60 ten-second
# files; max RSS from /usr/bin/time, side by side. An earlier programs
# folder adds its figures as a column.
#   bench/album_memory.sh [programs folder, default build/bin] [earlier programs folder]
# Target: 60 tracks (or files) with ReplayGain at most 1.3 x the memory of 5.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$here/build/bin}"
before="${2:-}"
for tool in sox /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh, package time)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d /tmp/album-memory.XXXXXX)"
trap 'rm -rf "$work"' EXIT

rss() {  # peak kB of one run of the command
  /usr/bin/time -f "%M" -o "$work/t" "$@" >/dev/null 2>&1
  cat "$work/t"
}

for tracks in 5 60; do
  dir="$work/sheet$tracks"
  mkdir -p "$dir"
  sox -D -n -r 44100 -b 16 -c 2 "$dir/img.wav" synth "$((tracks * 10))" pinknoise sine 440 gain -8 2>/dev/null
  {
    echo 'FILE "img.wav" WAVE'
    for n in $(seq 1 "$tracks"); do
      printf '  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:00\n' "$n" $(((n - 1) * 10 / 60)) $(((n - 1) * 10 % 60))
    done
  } > "$dir/img.cue"
  files="$work/files$tracks"
  mkdir -p "$files"
  for n in $(seq 1 "$tracks"); do
    sox -D "$dir/img.wav" "$files/$n.wav" trim $(((n - 1) * 10)) 10
  done
done

printf '%-28s %10s%s\n' "run (max RSS, kB)" ours "${before:+    before}"
for tracks in 5 60; do
  for mode in "sheet" "sheet --no-replaygain" "files --album-gain"; do
    case "$mode" in
      sheet*) args=("$work/sheet$tracks/img.cue" ${mode#sheet}) ;;
      *) args=(--album-gain "$work/files$tracks"/*.wav) ;;
    esac
    ours=$(rss "$bin/velmora" -j 2 "${args[@]}")
    earlier=""
    [ -n "$before" ] && earlier=$(printf '%10s' "$(rss "$before/velmora" -j 2 "${args[@]}")")
    printf '%-28s %10s%s\n' "$tracks x 10 s, $mode" "$ours" "$earlier"
  done
done
