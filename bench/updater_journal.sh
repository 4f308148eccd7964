#!/usr/bin/env bash
# What the update journal costs: the move step of two updater builds, side
# by side in one run (alternating, so both see the same machine load).
#
#   bench/updater_journal.sh BASE_BUILD_DIR [BUILD_DIR]   (default: build)
#
# BASE_BUILD_DIR holds an updater built without the journal (or any build
# to compare with). The set: COUNT files (default 10,000) of 4 KiB moved
# within one file system, where each entry is a rename and the journal's
# two small writes per entry weigh the most. The move step of a run is its
# wall and CPU time minus those of a run with an empty "Files" (program
# start and the five-second wait); each figure is the median of REPEAT
# runs (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
base="$(cd "$1" && pwd)/bin/updater"
new="$(cd "${2:-$here/build}" && pwd)/bin/updater"
for u in "$base" "$new"; do [ -x "$u" ] || { echo "no updater at $u" >&2; exit 1; }; done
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

for r in $(seq "$repeat"); do
  for which in base new; do
    u=$base; [ "$which" = new ] && u=$new
    setup "$work/d" 0; run "$work/$which.empty" "$u" "$work/d"
    setup "$work/d" "$count"; run "$work/$which.set" "$u" "$work/d"
  done
done

col() { awk -v n="$1" '{ print $n }' "$2" | median; }
echo "move step of $count x 4 KiB within one file system, median of $repeat runs"
for which in base new; do
  awk -v n="$which" -v sw="$(col 1 "$work/$which.set")" -v sc="$(col 2 "$work/$which.set")" \
      -v ew="$(col 1 "$work/$which.empty")" -v ec="$(col 2 "$work/$which.empty")" \
      'BEGIN { printf "%-5s wall %7.1f ms   CPU %7.1f ms\n", n, (sw - ew) / 1e6, (sc - ec) / 1e6 }'
done
