#!/usr/bin/env bash
# The updater's move step against mv and cp.
#
#   bench/updater_move.sh [BUILD_DIR]      (default: build)
#
# Sets: 10,000 files of 4 KiB and 10 files of 100 MB, moved inside one file
# system (the work folder under /var/tmp) and across file systems (origins
# in /dev/shm, a memory file system, so the updater must copy). The move
# step of a run is its wall time minus that of a run whose "Files" is empty
# (which holds the program start and the five-second wait). Each figure is
# the median of REPEAT runs (default 3).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$here/build}" && pwd)"
updater="$build/bin/updater"
[ -x "$updater" ] || { echo "no updater at $updater: build it first" >&2; exit 1; }
repeat="${REPEAT:-3}"
work="$(mktemp -d /var/tmp/qm-updater-bench.XXXXXX)"
shm="$(mktemp -d /dev/shm/qm-updater-bench.XXXXXX)"
trap 'rm -rf "$work" "$shm"' EXIT

now() { date +%s%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# make_files DIR COUNT BYTES: COUNT files of BYTES bytes named f00000...
make_files() {
  mkdir -p "$1"
  head -c $(($2 * $3)) /dev/urandom | split -b "$3" -a 5 -d - "$1/f"
}

# manifest FILE ORIGIN_DIR COUNT: entries moving ORIGIN_DIR/fNNNNN to dest/fNNNNN
manifest() {
  {
    echo '<?xml version="1.0"?><Update><Application><Name>bench</Name><Version>1</Version>'
    echo '<ExecuteBefore/><Execute/></Application><Files>'
    for ((i = 0; i < $3; i++)); do
      printf '<File><Origine>%s/f%05d</Origine><Destination>dest/f%05d</Destination></File>\n' "$2" "$i" "$i"
    done
    echo '</Files></Update>'
  } > "$1"
}

run_updater() {  # prints the wall time of one run in ns, in the folder $1
  local start end
  start=$(now)
  (cd "$1" && env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$updater" 2>/dev/null)
  end=$(now)
  echo $((end - start))
}

# Wall time of a run with nothing to move: start plus the five-second wait.
baseline() {
  local d="$work/base"
  for ((r = 0; r < repeat; r++)); do
    rm -rf "$d"; mkdir -p "$d/update.tmp" "$d/dest"; manifest "$d/update.tmp/Update.xml" x 0
    run_updater "$d"
  done | median
}

# bench NAME COUNT BYTES ORIGIN_ROOT: updater move step vs mv vs cp
bench() {
  local name=$1 count=$2 bytes=$3 root=$4 d="$work/set" src
  local times=() mvs=() cps=()
  for ((r = 0; r < repeat; r++)); do
    rm -rf "$d" "$root/src"; mkdir -p "$d/update.tmp" "$d/dest"
    src="$root/src"; make_files "$src" "$count" "$bytes"
    manifest "$d/update.tmp/Update.xml" "$src" "$count"
    times+=($(( $(run_updater "$d") - base )))
    [ -e "$d/dest/f00000" ] && [ ! -e "$d/update.tmp" ] || { echo "updater run failed" >&2; exit 1; }

    rm -rf "$d/dest" "$src"; mkdir -p "$d/dest"; make_files "$src" "$count" "$bytes"
    local start=$(now); (cd "$src" && find . -maxdepth 1 -name 'f*' -print0 | xargs -0 cp -t "$d/dest"); cps+=($(( $(now) - start )))

    rm -rf "$d/dest"; mkdir -p "$d/dest"; sync
    start=$(now); (cd "$src" && find . -maxdepth 1 -name 'f*' -print0 | xargs -0 mv -t "$d/dest"); mvs+=($(( $(now) - start )))
    rm -rf "$src"
  done
  local t m c
  t=$(printf '%s\n' "${times[@]}" | median); m=$(printf '%s\n' "${mvs[@]}" | median); c=$(printf '%s\n' "${cps[@]}" | median)
  awk -v n="$name" -v t="$t" -v m="$m" -v c="$c" -v mb="$(( count * bytes ))" 'BEGIN {
    printf "%-28s updater %8.1f ms   mv %8.1f ms   cp %8.1f ms   updater/mv %.2f   updater %7.0f MB/s, cp %7.0f MB/s\n",
      n, t/1e6, m/1e6, c/1e6, t/m, mb/(t/1e9)/1e6, mb/(c/1e9)/1e6 }'
}

echo "updater: $updater; median of $repeat runs; work folder $work"
base=$(baseline)
awk -v b="$base" 'BEGIN { printf "empty run (start + 5 s wait): %.1f ms\n", b/1e6 }'
bench "10000 x 4 KiB, one fs" 10000 4096 "$work"
bench "10 x 100 MB, one fs" 10 100000000 "$work"
bench "10000 x 4 KiB, across fs" 10000 4096 "$shm"
bench "10 x 100 MB, across fs" 10 100000000 "$shm"
