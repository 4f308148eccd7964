#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the update journal costs: the move step of two updater builds, side
# by side in one run (alternating, so both see the same machine load).
#
#   bench/updater_journal.sh BASE_BUILD_DIR [BUILD_DIR]   (default: build)
#
# BASE_BUILD_DIR holds an updater built without the journal (or any build
# to compare with; "-" for none). The set: COUNT files (default 10,000) of 4 KiB moved
# within one file system, where each entry is a rename and the journal's
# two small writes per entry weigh the most. The move step of a run is its
# wall and CPU time minus those of a run with an empty "Files" (program
# start and the five-second wait); each figure is the median of REPEAT
# runs (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
new="$(cd "${2:-$here/build}" && pwd)/bin/updater"
if [ "$1" = - ]; then base=""; else base="$(cd "$1" && pwd)/bin/updater"; fi
for u in $base "$new"; do [ -x "$u" ] || { echo "no updater at $u" >&2; exit 1; }; done
count="${COUNT:-10000}"
repeat="${REPEAT:-3}"
work="$(mktemp -d /var/tmp/qm-updater-journal.XXXXXX)"
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# setup DIR COUNT: an update of COUNT files of 4 KiB from update.tmp to dest
setup() {
  rm -rf "$1"; mkdir -p "$1/update.tmp/src" "$1/dest"
  if [ "$2" -gt 0 ]; then head -c $(($2 * 4096)) /dev/urandom | split -b 4096 -a 5 -d - "$1/update.tmp/src/f"; fi
  {
    echo '<?xml version="1.0"?><Update><Application><Name>bench</Name><Version>1</Version>'
    echo '<ExecuteBefore/><Execute/></Application><Files>'
    for ((i = 0; i < $2; i++)); do
      printf '<File><Origine>update.tmp/src/f%05d</Origine><Destination>dest/f%05d</Destination></File>\n' "$i" "$i"
    done
    echo '</Files></Update>'
  } > "$1/Update.xml"
  sync
}

# run OUT UPDATER DIR: appends "wall_ns cpu_ns" of one run to OUT
run() {
  local start end
  start=$(date +%s%N)
  (cd "$3" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen \
     /usr/bin/time -f "%U %S" -o "$work/cpu" "$2" > /dev/null 2>&1)
  end=$(date +%s%N)
  [ ! -e "$3/Update.xml" ] || { echo "updater run failed in $3" >&2; exit 1; }
  awk -v w=$((end - start)) '{ printf "%.0f %.0f\n", w, ($1 + $2) * 1e9 }' "$work/cpu" >> "$1"
}

col() { awk -v n="$1" '{ print $n }' "$2" | median; }
# step WHICH: "wall ms   CPU ms" of the move step (the set minus the empty run)
step() {
  awk -v sw="$(col 1 "$work/$1.set")" -v sc="$(col 2 "$work/$1.set")" \
      -v ew="$(col 1 "$work/$1.empty")" -v ec="$(col 2 "$work/$1.empty")" \
      'BEGIN { printf "wall %7.1f ms   CPU %7.1f ms\n", (sw - ew) / 1e6, (sc - ec) / 1e6 }'
}

if [ -n "$base" ]; then
  for r in $(seq "$repeat"); do
    for which in base new; do
      u=$base; [ "$which" = new ] && u=$new
      setup "$work/d" 0; run "$work/$which.empty" "$u" "$work/d"
      setup "$work/d" "$count"; run "$work/$which.set" "$u" "$work/d"
    done
  done
  echo "move step of $count x 4 KiB within one file system, median of $repeat runs"
  for which in base new; do printf "%-5s %s\n" "$which" "$(step "$which")"; done
fi

# The resumed case (the new build): RESUME_COUNT entries (default 20,000);
# the first run is killed (SIGKILL) once half the files are in place, and
# the run that finishes the update is timed against an uninterrupted one.
rcount="${RESUME_COUNT:-20000}"
for r in $(seq "$repeat"); do
  setup "$work/d" 0; run "$work/whole.empty" "$new" "$work/d"; cp "$work/whole.empty" "$work/resumed.empty"
  setup "$work/d" "$rcount"; run "$work/whole.set" "$new" "$work/d"
  setup "$work/d" "$rcount"
  (cd "$work/d" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$new" > /dev/null 2>&1) &
  pid=$!
  while [ "$(find "$work/d/dest" -maxdepth 1 -type f | wc -l)" -lt $((rcount / 2)) ]; do sleep 0.05; done
  kill -KILL "$pid"; wait "$pid" 2>/dev/null || true
  [ -e "$work/d/Update.xml.journal" ] || { echo "no journal after the kill" >&2; exit 1; }
  run "$work/resumed.set" "$new" "$work/d"
  [ "$(find "$work/d/dest" -maxdepth 1 -type f | wc -l)" -eq "$rcount" ] || { echo "resume lost files" >&2; exit 1; }
done
echo "update of $rcount x 4 KiB, median of $repeat runs (move step: run minus an empty run)"
printf "%-13s %s\n" uninterrupted "$(step whole)" "resumed" "$(step resumed)"
awk -v w="$(col 1 "$work/whole.set")" -v r="$(col 1 "$work/resumed.set")" -v e="$(col 1 "$work/whole.empty")" \
    'BEGIN { printf "resumed / uninterrupted (wall of the move step): %.2fx\n", (r - e) / (w - e) }'
