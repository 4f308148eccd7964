#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The updater's move step against mv and cp.
#
#   bench/updater_move.sh [BUILD_DIR]      (default: build)
#
# Sets: 10,000 files of 4 KiB and 10 files of 100 MB, moved inside one file
# system (the work folder under /var/tmp) and across file systems (origins
# in /dev/shm, a memory file system, so the updater must copy). The move
# step of a run is its wall time minus that of a run whose "Files" is empty
# (which holds the program start and the five-second wait). Each figure is
# the median of REPEAT runs (default 3). On a shared machine the wall times
# of two five-second runs differ by a few hundred milliseconds, so the CPU
# time (user + system) of the move step, measured the same way, is shown too.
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

# timed OUT DIR CMD...: runs CMD in DIR; appends "wall_ns cpu_ns" to OUT.
timed() {
  local out=$1 dir=$2 start end
  shift 2
  start=$(now)
  (cd "$dir" && /usr/bin/time -f "%U %S" -o "$work/cpu" "$@" > /dev/null 2>&1)
  end=$(now)
  awk -v w=$((end - start)) '{ printf "%.0f %.0f\n", w, ($1 + $2) * 1e9 }' "$work/cpu" >> "$out"
}

run_updater() { timed "$1" "$2" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen "$updater"; }

# column N FILE: the median of column N
column() { awk -v n="$1" '{ print $n }' "$2" | median; }

# A run with nothing to move: start plus the five-second wait.
baseline() {
  local d="$work/base"
  : > "$work/base.times"
  for ((r = 0; r < repeat; r++)); do
    rm -rf "$d"; mkdir -p "$d/update.tmp" "$d/dest"; manifest "$d/update.tmp/Update.xml" x 0
    run_updater "$work/base.times" "$d"
  done
}

# bench NAME COUNT BYTES ORIGIN_ROOT: updater move step vs mv vs cp
bench() {
  local name=$1 count=$2 bytes=$3 root=$4 d="$work/set" src="$4/src"
  : > "$work/u.times"; : > "$work/mv.times"; : > "$work/cp.times"
  for ((r = 0; r < repeat; r++)); do
    rm -rf "$d" "$src"; mkdir -p "$d/update.tmp" "$d/dest"
    make_files "$src" "$count" "$bytes"
    manifest "$d/update.tmp/Update.xml" "$src" "$count"
    sync
    run_updater "$work/u.times" "$d"
    [ -e "$d/dest/f00000" ] && [ ! -e "$d/update.tmp" ] || { echo "updater run failed" >&2; exit 1; }

    rm -rf "$d/dest" "$src"; mkdir -p "$d/dest"; make_files "$src" "$count" "$bytes"; sync
    timed "$work/cp.times" "$src" sh -c "find . -maxdepth 1 -name 'f*' -print0 | xargs -0 cp -t '$d/dest'"
    rm -rf "$d/dest"; mkdir -p "$d/dest"; sync
    timed "$work/mv.times" "$src" sh -c "find . -maxdepth 1 -name 'f*' -print0 | xargs -0 mv -t '$d/dest'"
    rm -rf "$src"
  done
  awk -v n="$name" -v mb="$((count * bytes))" \
      -v uw="$(column 1 "$work/u.times")" -v uc="$(column 2 "$work/u.times")" \
      -v bw="$(column 1 "$work/base.times")" -v bc="$(column 2 "$work/base.times")" \
      -v mw="$(column 1 "$work/mv.times")" -v mc="$(column 2 "$work/mv.times")" \
      -v cw="$(column 1 "$work/cp.times")" -v cc="$(column 2 "$work/cp.times")" 'BEGIN {
    w = uw - bw; c = uc - bc
    printf "%-26s wall ms: updater %7.1f  mv %7.1f  cp %7.1f  (updater/mv %5.2f, updater %6.0f MB/s, cp %6.0f MB/s)\n",
      n, w/1e6, mw/1e6, cw/1e6, w/mw, mb/w*1e3, mb/cw*1e3
    printf "%-26s CPU ms:  updater %7.1f  mv %7.1f  cp %7.1f  (updater/mv %5.2f, updater/cp %5.2f)\n",
      "", c/1e6, mc/1e6, cc/1e6, c/mc, c/cc }'
}

echo "updater: $updater; median of $repeat runs; work folder $work"
baseline
awk -v w="$(column 1 "$work/base.times")" -v c="$(column 2 "$work/base.times")" \
  'BEGIN { printf "empty run (start + 5 s wait): wall %.1f ms, CPU %.1f ms\n", w/1e6, c/1e6 }'
bench "10000 x 4 KiB, one fs" 10000 4096 "$work"
bench "10 x 100 MB, one fs" 10 100000000 "$work"
bench "10000 x 4 KiB, across fs" 10000 4096 "$shm"
bench "10 x 100 MB, across fs" 10 100000000 "$shm"
