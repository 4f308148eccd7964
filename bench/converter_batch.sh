#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Many files in one command: 8 WAV files of 30 s stereo 44100 Hz, converted
#   - by Velmora's batch (one command, default -j: one conversion per core),
#   - by oggenc -q 2, one file after another,
#   - by Velmora, one command per file, one after another;
# and likewise Tarnwell's batch against lame -b 128 --resample 11.025 one
# after another. Wall time and CPU time (user + system) of each, measured
# side by side in one run.
#   bench/converter_batch.sh              (after ./scripts/build.sh)
#   BUILD=build-x bench/converter_batch.sh
# Targets on 2 cores: Velmora's batch at most 0.55 x oggenc's wall time and
# 1.03 x its CPU; Tarnwell's batch at most 0.45 x lame's wall and 0.8 x its CPU.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="$here/${BUILD:-build}/bin"
for p in velmora tarnwell; do [ -x "$bin/$p" ] || { echo "build first: $bin/$p is missing" >&2; exit 2; }; done
for tool in sox oggenc lame /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
unset DISPLAY WAYLAND_DISPLAY

work="$(mktemp -d /tmp/converter-batch.XXXXXX)"
trap 'rm -rf "$work"' EXIT
files=()
for i in 1 2 3 4 5 6 7 8; do
  sox -n -r 44100 -b 16 -c 2 "$work/f$i.wav" synth 30 pinknoise sine $((300 + 40 * i)) \
    synth 30 sine mix $((500 + 30 * i)) gain -8 2>/dev/null
  files+=("$work/f$i.wav")
done

# Runs a shell command line; prints "wall cpu" in seconds.
measure() {
  /usr/bin/time -f "%e %U %S" -o "$work/t" bash -c "$1" >/dev/null 2>&1
  awk '{ printf "%.2f %.2f\n", $1, $2 + $3 }' "$work/t"
}
list="${files[*]}"
row() {  # label "wall cpu"
  printf '%-44s %8s %8s\n' "$1" $2
}
printf '%-44s %8s %8s\n' "8 files of 30 s stereo, $(nproc) cores" "wall s" "CPU s"
vb=$(measure "'$bin/velmora' $list")
og=$(measure "for f in $list; do oggenc -Q -q 2 -o \"\${f%.wav}.ref.ogg\" \"\$f\"; done")
vs=$(measure "for f in $list; do '$bin/velmora' \"\$f\"; done")
tb=$(measure "'$bin/tarnwell' $list")
lm=$(measure "for f in $list; do lame --quiet -b 128 --resample 11.025 \"\$f\" \"\${f%.wav}.ref.mp3\"; done")
ts=$(measure "for f in $list; do '$bin/tarnwell' \"\$f\"; done")
row "velmora batch (default -j)" "$vb"
row "oggenc -q 2, one after another" "$og"
row "velmora, one command per file" "$vs"
row "tarnwell batch (default -j)" "$tb"
row "lame -b 128 --resample 11.025, one by one" "$lm"
row "tarnwell, one command per file" "$ts"
ratio() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { split(a, x, " "); split(b, y, " "); printf "%.2f", x[f] / y[f] }'; }
printf 'velmora batch / oggenc: wall %s (target <= 0.55), CPU %s (target <= 1.03)\n' "$(ratio "$vb" "$og" 1)" "$(ratio "$vb" "$og" 2)"
printf 'tarnwell batch / lame:  wall %s (target <= 0.45), CPU %s (target <= 0.8)\n' "$(ratio "$tb" "$lm" 1)" "$(ratio "$tb" "$lm" 2)"
