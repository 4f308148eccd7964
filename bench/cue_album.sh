#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A whole disc in one command: Velmora on a cue sheet of a 60-minute,
# 15-track stereo 44100 Hz image with -j 2, against oggenc -q 2 on the
# whole image, in alternating runs side by side: wall time and total
# user+system CPU of each, median and minimum of RUNS runs.
#   bench/cue_album.sh                 (after ./scripts/build.sh)
#   RUNS=3 MINUTES=10 BUILD=build-x bench/cue_album.sh
# Targets: wall time at most 0.55 x oggenc's (the tracks share both cores),
# CPU at most 1.05 x oggenc's.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
velmora="$here/${BUILD:-build}/bin/velmora"
runs="${RUNS:-3}"
minutes="${MINUTES:-60}"
tracks=15
[ -x "$velmora" ] || { echo "build first: $velmora is missing" >&2; exit 2; }
for tool in sox oggenc /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh, package time)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d /tmp/cue-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Music-like load: pink noise on the left, a tone on the right, a second
# tone mixed into both.
sox -D -n -r 44100 -e signed-integer -b 16 -c 2 "$work/album.wav" \
  synth "$((minutes * 60))" pinknoise sine 440 synth "$((minutes * 60))" sine mix 660 gain -8 2>/dev/null

# Tracks of slightly different lengths, each with a 2-second pregap.
{
  echo 'PERFORMER "Bench"'
  echo 'TITLE "Album"'
  echo 'FILE "album.wav" WAVE'
  total=$((minutes * 60 * 75))
  for n in $(seq 1 "$tracks"); do
    start=$(( (n - 1) * total / tracks ))
    printf '  TRACK %02d AUDIO\n    TITLE "Track %d"\n' "$n" "$n"
    if [ "$n" -gt 1 ]; then
      gap=$((start - 150))
      printf '    INDEX 00 %02d:%02d:%02d\n' $((gap / 75 / 60)) $((gap / 75 % 60)) $((gap % 75))
    fi
    printf '    INDEX 01 %02d:%02d:%02d\n' $((start / 75 / 60)) $((start / 75 % 60)) $((start % 75))
  done
} > "$work/album.cue"

# Prints "wall_seconds cpu_seconds" of one run of the given command.
measure() {
  /usr/bin/time -f "%e %U %S" -o "$work/t" "$@" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/t"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
minimum() { sort -n | head -1; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

: > "$work/velmora"; : > "$work/oggenc"
for _ in $(seq "$runs"); do
  measure "$velmora" -j 2 "$work/album.cue" >> "$work/velmora"
  measure oggenc -Q -q 2 -o "$work/ref.ogg" "$work/album.wav" >> "$work/oggenc"
done
made=$(find "$work" -name '*.OGG' | wc -l)
[ "$made" -eq "$tracks" ] || { echo "velmora wrote $made tracks, not $tracks" >&2; exit 1; }

vw=$(cut -d' ' -f1 "$work/velmora" | median); vc=$(cut -d' ' -f2 "$work/velmora" | median)
ow=$(cut -d' ' -f1 "$work/oggenc" | median); oc=$(cut -d' ' -f2 "$work/oggenc" | median)
vwm=$(cut -d' ' -f1 "$work/velmora" | minimum); vcm=$(cut -d' ' -f2 "$work/velmora" | minimum)
owm=$(cut -d' ' -f1 "$work/oggenc" | minimum); ocm=$(cut -d' ' -f2 "$work/oggenc" | minimum)
echo "image: ${minutes} min, ${tracks} tracks, ${runs} alternating runs (median / minimum)"
printf '%-28s %10s %10s\n' "" "wall s" "cpu s"
printf '%-28s %10s %10s\n' "velmora -j 2 album.cue" "$vw / $vwm" "$vc / $vcm"
printf '%-28s %10s %10s\n' "oggenc -q 2 album.wav" "$ow / $owm" "$oc / $ocm"
echo "wall ratio (median): $(calc "$vw / $ow")   target <= 0.55"
echo "cpu ratio  (median): $(calc "$vc / $oc")   target <= 1.05"
