#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The library mirror (velmora --recursive) measured as a whole program:
#  1. beside beets' convert plugin on one small tree: what each writes and
#     removes in its destination on a first run, a rerun, after one file
#     changed and after one album was removed (counted from the destination
#     itself: files new or rewritten, files gone);
#  2. on ALBUMS x TRACKS sources (2,000 by default) of SECONDS seconds each:
#     user+system CPU, wall time and peak memory of the first run (-j 2) and
#     of a rerun with nothing changed, and the wall time of a loop of oggenc
#     over the same files;
#  3. peak memory of a first run and a rerun over SMALL tiny sources
#     (20,000 by default), for the walk, the plan and the record.
# beets comes from Debian (package beets) and is installed here when missing.
#   bench/library_mirror.sh                       (after ./scripts/build.sh)
#   ALBUMS=20 TRACKS=10 SMALL=2000 bench/library_mirror.sh   (a quick look)
#   SKIP_BEETS=1 SKIP_SMALL=1 bench/library_mirror.sh
# Targets: the rerun at most 3% of the first run's CPU and under 1 s; peak
# memory under 64 MB for 20,000 sources; the first run's wall time on 2
# cores at most 0.55 x the oggenc loop's (on a quiet machine).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
velmora="$here/${BUILD:-build}/bin/velmora"
albums="${ALBUMS:-200}"; tracks="${TRACKS:-10}"; seconds="${SECONDS_EACH:-1}"; small="${SMALL:-20000}"
[ -x "$velmora" ] || { echo "build first: $velmora is missing" >&2; exit 2; }
for tool in sox oggenc flac /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d /tmp/library-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# "cpu_seconds wall_seconds peak_kb" of one run.
measure() {
  /usr/bin/time -f "%U %S %e %M" -o "$work/t" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.2f %.2f %d\n", $1 + $2, $3, $4 }' "$work/t"
}

# Files under a destination with their time and inode, for what a run changed.
snapshot() { (cd "$1" 2>/dev/null && find . -type f -not -path './.quillmoor/*' -printf '%P\t%T@\t%i\n' | sort) || true; }
# "written removed" between two snapshots.
changes() {
  awk -F'\t' 'FILENAME == ARGV[1] { before[$1] = $2 "/" $3; next }
              { seen[$1] = 1; if (!($1 in before) || before[$1] != $2 "/" $3) written++ }
              END { for (f in before) if (!(f in seen)) removed++; printf "%d %d\n", written, removed }' "$1" "$2"
}

# ---- 1. beside beets ---------------------------------------------------------------
if [ -z "${SKIP_BEETS:-}" ]; then
  if ! command -v beet >/dev/null; then
    apt-get install -y beets >/dev/null || { echo "beets could not be installed" >&2; exit 2; }
  fi
  tree="$work/beets-tree"
  for a in 1 2 3 4; do
    mkdir -p "$tree/Artiste/Album $a"
    for t in 1 2 3 4; do
      sox -D -n -r 44100 -b 16 -c 2 "$tree/Artiste/Album $a/0$t.flac" synth 1 sine $((200 * t + a)) gain -6 2>/dev/null
      metaflac --set-tag="ARTIST=Artiste" --set-tag="ALBUM=Album $a" --set-tag="TITLE=Piste $t" \
        --set-tag="TRACKNUMBER=$t" "$tree/Artiste/Album $a/0$t.flac"
    done
  done
  mkdir -p "$work/beetsdir"
  cat > "$work/beetsdir/config.yaml" <<YAML
directory: $work/beets-music
library: $work/beetsdir/library.db
plugins: convert
import: {copy: no, move: no, write: no, autotag: no, log: null}
convert:
  dest: $work/beets-out
  format: ogg
  never_convert_lossy_files: yes
  copy_album_art: no
  formats:
    ogg:
      command: oggenc -Q -q 2 -o \$dest \$source
      extension: ogg
YAML
  export BEETSDIR="$work/beetsdir"
  beet import -A -q "$tree" >/dev/null 2>&1
  step() {  # name, then the commands of each tool as two strings
    local name="$1" ours="$2" theirs="$3"
    snapshot "$work/mirror" > "$work/a0"; snapshot "$work/beets-out" > "$work/b0"
    eval "$ours" >/dev/null 2>&1 || true
    eval "$theirs" >/dev/null 2>&1 || true
    snapshot "$work/mirror" > "$work/a1"; snapshot "$work/beets-out" > "$work/b1"
    printf '%-28s velmora %-18s beets %s\n' "$name" "$(changes "$work/a0" "$work/a1" | awk '{print $1 " écrits, " $2 " ôtés"}')" \
      "$(changes "$work/b0" "$work/b1" | awk '{print $1 " écrits, " $2 " ôtés"}')"
  }
  ours="'$velmora' -j 2 --recursive --delete '$tree' --output-dir '$work/mirror'"
  echo "== beside beets convert (16 FLAC files in 4 albums)"
  step "first run" "$ours" "beet convert -y"
  step "rerun" "$ours" "beet convert -y"
  sox -D -n -r 44100 -b 16 -c 2 "$tree/Artiste/Album 1/01.flac" synth 2 sine 900 gain -6 2>/dev/null
  step "one file changed" "$ours" "beet update >/dev/null; beet convert -y"
  rm -rf "$tree/Artiste/Album 4"
  step "one album removed" "$ours" "beet update >/dev/null; beet convert -y"
fi

# ---- 2. cost over a library ---------------------------------------------------------
lib="$work/lib"
sox -D -n -r 44100 -b 16 -c 2 "$work/one.wav" synth "$seconds" pinknoise sine 440 gain -8 2>/dev/null
for a in $(seq "$albums"); do
  mkdir -p "$lib/Artiste $((a % 20))/Album $a"
  for t in $(seq "$tracks"); do cp "$work/one.wav" "$lib/Artiste $((a % 20))/Album $a/$t.wav"; done
done
n=$((albums * tracks))
echo "== $n sources of $seconds s ($(nproc) cores; the machine's load is not controlled)"
read -r c1 w1 m1 < <(measure "$velmora" -j 2 --recursive "$lib" --output-dir "$work/out")
read -r c2 w2 m2 < <(measure "$velmora" -j 2 --recursive "$lib" --output-dir "$work/out")
loop() { find "$lib" -name '*.wav' -print0 | while IFS= read -r -d '' f; do oggenc -Q -q 2 -o "$work/loop.ogg" "$f"; done; }
export -f loop; export lib work
read -r c3 w3 m3 < <(measure bash -c loop)
printf 'first run   CPU %6.2f s  wall %6.2f s  peak %6d kB\n' "$c1" "$w1" "$m1"
printf 'rerun       CPU %6.2f s  wall %6.2f s  peak %6d kB  (CPU %.2f%% of the first run)\n' "$c2" "$w2" "$m2" \
  "$(awk "BEGIN { print 100 * $c2 / $c1 }")"
printf 'oggenc loop CPU %6.2f s  wall %6.2f s  (first run wall / loop wall = %.2f)\n' "$c3" "$w3" \
  "$(awk "BEGIN { print $w1 / $w3 }")"

# ---- 3. memory over many sources ------------------------------------------------------
if [ -z "${SKIP_SMALL:-}" ]; then
  rm -rf "$lib" "$work/out"
  sox -D -n -r 8000 -b 16 -c 1 "$work/tiny.wav" synth 0.02 sine 440 2>/dev/null
  for a in $(seq $((small / 10))); do
    mkdir -p "$lib/A$((a % 100))/B$a"
    for t in 0 1 2 3 4 5 6 7 8 9; do cp "$work/tiny.wav" "$lib/A$((a % 100))/B$a/$t.wav"; done
  done
  echo "== $small tiny sources"
  read -r c4 w4 m4 < <(measure "$velmora" -j 2 --recursive "$lib" --output-dir "$work/out")
  read -r c5 w5 m5 < <(measure "$velmora" -j 2 --recursive "$lib" --output-dir "$work/out")
  printf 'first run   CPU %6.2f s  wall %6.2f s  peak %6d kB\n' "$c4" "$w4" "$m4"
  printf 'rerun       CPU %6.2f s  wall %6.2f s  peak %6d kB\n' "$c5" "$w5" "$m5"
fi
