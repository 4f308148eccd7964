#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The quieter faults of sheets, sources and outputs, run as a user runs
# them: each case must end with the status it must have and say what it
# must say (one line, French), and lose no audio at status 0.
#   scripts/sheet_edges.sh [BUILD FOLDER]      (default: build)
# Exit status: the number of cases that did not end as they must.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="${1:-$here/build}/bin"
velmora="$bin/velmora" tarnwell="$bin/tarnwell"
for tool in sox flac ffprobe mpg123; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d "${TMPDIR:-/tmp}/qm-sheets.XXXXXX")"
trap 'rm -rf "$work"' EXIT
# shellcheck source=scripts/verdict.sh
. "$here/scripts/verdict.sh"
fresh() { rm -rf "$work/c" && mkdir "$work/c" && cd "$work/c" || exit 2; }
says() { case "$1" in *"$2"*) echo yes ;; *) echo no ;; esac; }
length_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null || echo 0; }

# 1. A TRACK type of no disc (a typo) refuses the sheet at its line.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 4 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDI\n INDEX 01 00:00:00\n' > a.cue
said=$("$velmora" a.cue 2>&1); st=$?
verdict "TRACK 01 AUDI" "$st" 1 "$([ -z "$(ls ./*.OGG 2>/dev/null)" ] && says "$said" "ligne 2 : Erreur : type de piste inconnu")" "${said##*: }"

# 2. A data track of a known mode is skipped, said on one line.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 4 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 02 MODE1/2352\n INDEX 01 00:02:00\n' > a.cue
said=$("$velmora" a.cue 2>&1); st=$?
verdict "data track MODE1/2352" "$st" 0 "$([ -e 01.OGG ] && says "$said" "Piste 02 ignorée")" "${said##*: }"

# 3. Track numbers going down.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 4 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n TRACK 01 AUDIO\n INDEX 01 00:02:00\n' > a.cue
said=$("$velmora" a.cue 2>&1); st=$?
verdict "tracks out of order" "$st" 1 "$(says "$said" "dans le désordre")" "${said##*: }"

# 4-6. A WAV, an AIFF, and a WAV through a pipe cut to half their audio.
fresh
sox -n -r 44100 -b 16 -c 2 full.wav synth 2 sine 440 vol 0.3
sox full.wav full.aiff
for kind in wav aiff; do
  size=$(stat -c %s "full.$kind")
  head -c $((size - 44100 * 4 / 2 * 2 / 2)) "full.$kind" > "cut.$kind"
  said=$("$velmora" "cut.$kind" 2>&1); st=$?
  len=$(length_of cut.OGG)
  verdict "$kind cut to half its audio" "$st" 1 "$(says "$said" "se termine avant la fin annoncée")" "$len s; ${said##*: }"
  rm -f cut.OGG
done
said=$("$velmora" -o piped.OGG - < cut.wav 2>&1); st=$?
verdict "cut WAV through a pipe" "$st" 1 "$(says "$said" "se termine avant la fin annoncée")" "${said##*: }"

# 7. A WAV written into a pipe by sox and saved: its placeholder size reads to the end.
fresh
sox -n -r 44100 -b 16 -c 2 -t wav - synth 2 sine 440 vol 0.3 2>/dev/null > streamed.wav
said=$("$velmora" streamed.wav 2>&1); st=$?
len=$(length_of streamed.OGG)
verdict "WAV saved from a pipe (0x7FFFF000)" "$st" 0 "$(awk -v l="$len" 'BEGIN { print (l > 1.99 ? "yes" : "no") }')" "$len s of 2"

# 8. An Ogg FLAC whose padding page has one flipped bit: all the audio, the loss said.
fresh
sox -n -r 44100 -b 16 -c 2 src.wav synth 3 sine 440 vol 0.3
flac -s --ogg --padding=8192 -T TITLE=x src.wav -o a.oga
pages=($(grep -aob OggS a.oga | cut -d: -f1))
at=$((pages[2] + 27 + 1 + 4000))
byte=$(od -An -tu1 -j "$at" -N 1 a.oga | tr -d ' ')
printf "$(printf '\\x%02x' $((byte ^ 16)))" | dd of=a.oga bs=1 seek="$at" conv=notrunc status=none
said=$("$velmora" a.oga 2>&1); st=$?
len=$(length_of a.OGG)
verdict "Ogg FLAC, damaged padding page" "$st" 0 "$(awk -v l="$len" 'BEGIN { print (l > 2.99 ? "yes" : "no") }')" "$len s of 3; ${said##*: }"
said=$("$velmora" -o p.OGG - < a.oga 2>&1); st=$?
len=$(length_of p.OGG)
verdict "the same through a pipe" "$st" 0 "$(awk -v l="$len" 'BEGIN { print (l > 2.99 ? "yes" : "no") }')" "$len s of 3"

# 9-11. A folder, a named pipe and /dev/zero are said for what they are.
fresh
mkdir folder.wav
mkfifo pipe.wav
for path in folder.wav pipe.wav /dev/zero; do
  said=$("$velmora" "$path" 2>&1); st=$?
  verdict "$path as the input" "$st" 1 "$(says "$said" "c'est un")" "${said##*: }"
done

# 12. A cover.jpg that is a named pipe beside the source: passed over, said.
fresh
sox -n -r 44100 -b 16 -c 2 src.wav synth 1 sine 440 vol 0.3
flac -s src.wav -o src.flac
mkfifo cover.jpg
said=$("$velmora" --replaygain src.flac 2>&1); st=$?
verdict "cover.jpg that is a named pipe" "$st" 0 "$(says "$said" "pas un fichier")" "${said##*: }"

# 13. Tarnwell -b 192 keeps the source's rate, as lame does; a mono source stays mono.
fresh
sox -n -r 44100 -b 16 -c 1 mono.wav synth 2 sine 440 vol 0.3
"$tarnwell" -b 192 mono.wav 2>/dev/null; st=$?
info=$(mpg123 -t mono.MP3 2>&1 | grep -m1 -o 'MPEG 1.0 L III cbr192 44100 mono')
verdict "tarnwell -b 192 of a mono 44.1 kHz file" "$st" 0 "$([ -n "$info" ] && echo yes)" "${info:-$(mpg123 -t mono.MP3 2>&1 | grep -m1 'MPEG')}"

# 14. Velmora with no file, in a terminal: a usage error (script(1) gives it
# a terminal; its record goes to a file of the work folder).
fresh
if command -v script >/dev/null; then
  said=$(script -qec "$velmora; echo \"status \$?\"" "$work/typescript" 2>&1 | tr -d '\r')
  st=$(sed -n 's/^status //p' <<<"$said")
  verdict "velmora alone in a terminal" "$st" 2 "$(says "$said" "aucun fichier")" "$(echo "$said" | head -1)"
fi

exit "$failed"
