#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Outputs that once replaced what they must not, or lost an album's files,
# and modules and displays that once ended the programs, run as a user runs
# them; each line says what the program did and whether that is what it
# must do. Devices are made here with mknod (as root; skipped otherwise),
# so the machine's own /dev is never an output.
#   scripts/output_edges.sh [BIN-FOLDER]      (default: build/bin)
# Exit status: the number of cases that did not end as they must.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$here/build/bin}"
velmora="$bin/velmora" tarnwell="$bin/tarnwell" updater="$bin/updater"
for tool in sox ffprobe vorbiscomment prlimit; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/qm-outputs.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
# shellcheck source=scripts/verdict.sh
. "$here/scripts/verdict.sh"
root=$([ "$(id -u)" = 0 ] && echo yes)
export QT_QPA_PLATFORM=offscreen
skip() { printf 'skip  %-44s %s\n' "$1" "$2"; }
fresh() { rm -rf "$work/c" && mkdir "$work/c" && cd "$work/c" || exit 2; }
length_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null || echo 0; }
near() { awk -v l="${1:-0}" -v m="$2" 'BEGIN { print (l > m - 0.1 && l < m + 0.1 ? "yes" : "no") }'; }
kind() { stat -c %F "$1" 2>/dev/null; }

# 1. -o FIFO: the reader gets a stream that decodes whole; the FIFO stays.
for program in velmora tarnwell; do
  fresh
  sox -n -r 44100 -b 16 -c 2 a.wav synth 2 sine 440 vol 0.3
  mkfifo out
  cat out > got &
  said=$("$bin/$program" -o out a.wav 2>&1); st=$?
  wait
  verdict "$program -o FIFO" "$st" 0 "$([ "$(kind out)" = fifo ] && near "$(length_of got)" 2)" "$(kind out), $(length_of got) s"
done

# 2. -o a character device, and lame's positional output: written through, never replaced.
if [ "$root" = yes ]; then
  for args in "velmora -o null a.wav" "tarnwell -o null a.wav" "tarnwell a.wav null"; do
    fresh
    sox -n -r 44100 -b 16 -c 2 a.wav synth 1 sine 440 vol 0.3
    mknod null c 1 3
    set -- $args
    program="$1"; shift
    said=$("$bin/$program" "$@" 2>&1); st=$?
    verdict "$program ${*}" "$st" 0 "$([ "$(kind null)" = "character special file" ] && [ "$(ls)" = "a.wav
null" ] && echo yes)" "$(kind null) ${said##*: }"
  done
  # 3. A disk is refused on one line.
  fresh
  sox -n -r 44100 -b 16 -c 2 a.wav synth 1 sine 440 vol 0.3
  mknod disk b 7 0
  said=$("$velmora" -o disk a.wav 2>&1); st=$?
  verdict "velmora -o a block device" "$st" 1 "$([ "$(kind disk)" = "block special file" ] && echo yes)" "${said##*: }"
else
  skip "-o a device, a disk" "mknod needs root"
fi

# 4. A sheet's tracks whose names are a FIFO: the track goes through it.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 2 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n TITLE "A"\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n TITLE "B"\n INDEX 01 00:01:00\n' > a.cue
mkfifo "01 - A.OGG"
cat "01 - A.OGG" > got &
said=$("$velmora" a.cue 2>&1); st=$?
wait
verdict "a sheet's track named like a FIFO" "$st" 0 "$([ "$(kind "01 - A.OGG")" = fifo ] && near "$(length_of got)" 1)" "$(length_of got) s"

# 5. A stopped album replaces no track of an earlier run.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 62 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n TITLE "One"\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n TITLE "Two"\n INDEX 01 00:01:00\n TRACK 03 AUDIO\n TITLE "Three"\n INDEX 01 01:01:00\n' > a.cue
echo "previous" > "01 - One.OGG"
"$velmora" -j 1 a.cue > log 2>&1 &
pid=$!
while kill -0 "$pid" 2>/dev/null && ! ls -a | grep -q '^\.qm-tmp\.held\.'; do sleep 0.01; done
kill -TERM "$pid" 2>/dev/null
wait "$pid"; st=$?
verdict "a stopped album over an earlier one" "$st" 143 "$([ "$(cat "01 - One.OGG")" = previous ] && grep -q 'conservé' log && echo yes)" "$(grep -c 'Album incomplet' log) line(s) on its files"

# 6. An output with no audio never takes its name.
fresh
sox -n -r 44100 -b 16 -c 2 empty.wav trim 0 0
said=$("$velmora" empty.wav 2>&1); st=$?
verdict "a source with no audio" "$st" 1 "$([ ! -e empty.OGG ] && echo yes)" "${said##*: }"

# 7. --album-gain with more files than open descriptors.
fresh
for i in $(seq 1 64); do sox -n -r 8000 -b 16 -c 1 "f$i.wav" synth 1 sine 440 vol 0.3; done
said=$(prlimit --nofile=40:40 "$velmora" -Q --album-gain f*.wav 2>&1); st=$?
gained=$(for f in f*.OGG; do vorbiscomment -l "$f" | grep -c REPLAYGAIN_ALBUM_GAIN; done | grep -c 1)
verdict "--album-gain, 64 files, 40 descriptors" "$st" 0 "$([ "$gained" = 64 ] && echo yes)" "$gained files with the album gain ${said:0:60}"

# 8. A truncated window module is refused on one line (it once ended the program with SIGBUS).
fresh
cp "$velmora" velmora
head -c 100000 "$bin/libquillmoor-converter-window.so" > libquillmoor-converter-window.so
sox -n -r 44100 -b 16 -c 2 a.wav synth 0.5 sine 440 vol 0.3
said=$(QT_QPA_PLATFORM=xcb DISPLAY=:55 ./velmora a.wav 2>&1); st=$?
verdict "a truncated window module" "$st" 0 "$([ -s a.OGG ] && echo yes)" "$said"

# 9. The updater with no manifest anywhere: nothing to update, after its wait.
fresh
said=$("$updater" nothere.xml 2>&1); st=$?
verdict "updater nothere.xml, no manifest" "$st" 0 yes "$said"

# 10. A window system that cannot start: no window, never an abort.
fresh
said=$(QT_QPA_PLATFORM=xcb DISPLAY=:55 "$updater" 2>&1); st=$?
verdict "updater, a display that cannot start" "$st" 0 yes "$said"

exit "$failed"
