#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Inputs that once crashed the converters or lost audio in silence, run as a
# user runs them; each line says what the program did and whether that is
# what it must do (a refused sheet writes nothing; lost audio is said, with
# a non-zero status where the output is short).
#   scripts/reader_edges.sh [VELMORA]      (default: build/bin/velmora)
# Exit status: the number of cases that did not end as they must.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
velmora="${1:-$here/build/bin/velmora}"
for tool in sox ffmpeg flac metaflac vorbiscomment oggdec; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/qm-edges.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
# shellcheck source=scripts/verdict.sh
. "$here/scripts/verdict.sh"
fresh() { rm -rf "$work/c" && mkdir "$work/c" && cd "$work/c" || exit 2; }
# The output's length in seconds as ffprobe reads it, 0 when it reads none.
length_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1" 2>/dev/null || echo 0; }
longer() { awk -v l="${1:-0}" -v m="$2" 'BEGIN { print (l > m ? "yes" : "no") }'; }

# 1. A track of zero length: the last INDEX 01 at the image's end.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 60 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX 01 01:00:00\n' > a.cue
said=$("$velmora" -Q a.cue 2>&1); st=$?
verdict "zero-length track" "$st" 1 "$([ ! -e 01.OGG ] && [ ! -e 02.OGG ] && echo yes)" "${said##*: }"

# 2. Damaged frames in the middle of an MP3-in-WAV: silence of their length.
fresh
sox -n -r 44100 -b 16 -c 2 src.wav synth 10 sine 440 vol 0.3
ffmpeg -v error -i src.wav -c:a libmp3lame -b:a 128k mp3.wav
size=$(stat -c %s mp3.wav)
# False frame headers over a stretch in the middle.
python3 - "$size" <<'EOF'
import sys
size = int(sys.argv[1])
with open("mp3.wav", "r+b") as f:
    f.seek(size // 2)
    f.write(b"\xff\xfb\x90\x64" * 600)
EOF
said=$("$velmora" mp3.wav 2>&1); st=$?
len=$(length_of mp3.OGG)
verdict "damaged MP3 frames in a WAV" "$st" 0 "$(longer "$len" 9.8)" "$len s of 10; ${said##*: }"

# 3. A sheet refused for a later line writes nothing, one worker or several.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 10 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 01 AUDIO\n INDEX 01 00:05:00\n' > a.cue
said=$("$velmora" -Q -j1 a.cue 2>&1); st=$?
verdict "sheet refused for a later line (-j1)" "$st" 1 "$([ -z "$(ls ./*.OGG 2>/dev/null)" ] && echo yes)" "${said##*: }"

# 4. Tags read from standard input (WAV INFO before the audio, FLAC comments).
fresh
sox -n -r 44100 -b 16 -c 2 src.wav synth 2 sine 440 vol 0.3
flac -s -T "TITLE=Par le tuyau" -T "ARTIST=Anonyme" src.wav -o src.flac
"$velmora" -Q -o out.OGG - < src.flac; st=$?
tags=$(vorbiscomment -l out.OGG 2>/dev/null | tr '\n' ' ')
verdict "FLAC comments from standard input" "$st" 0 "$(case "$tags" in *"TITLE=Par le tuyau"*"ARTIST=Anonyme"* | *"ARTIST=Anonyme"*"TITLE=Par le tuyau"*) echo yes ;; esac)" "$tags"

# 5. Quotes inside a quoted value run to the line's last quote.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 4 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n TITLE "She said "hi" twice"\n INDEX 01 00:00:00\n' > a.cue
"$velmora" -Q a.cue; st=$?
title=$(vorbiscomment -l ./*.OGG 2>/dev/null | sed -n 's/^TITLE=//p')
verdict "inner quotes in a sheet" "$st" 0 "$([ "$title" = 'She said "hi" twice' ] && echo yes)" "TITLE=$title"

# 7. A damaged FLAC image split by its sheet says so at the track that read the damage.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 20 pinknoise vol 0.3
flac -s img.wav -o img.flac
python3 - <<'EOF'
import os
size = os.path.getsize("img.flac")
with open("img.flac", "r+b") as f:
    f.seek(size * 3 // 4)
    f.write(bytes(range(256)) * 8)
EOF
printf 'FILE "img.flac" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n INDEX 01 00:10:00\n' > a.cue
said=$("$velmora" a.cue 2>&1); st=$?
verdict "damaged FLAC image split by its sheet" "$st" 0 "$(case "$said" in *"piste 02"*endommag*) echo yes ;; esac)" "${said##*: }"

# 8. A FLAC whose STREAMINFO announces half its length is converted whole, and said.
fresh
sox -n -r 44100 -b 16 -c 2 src.wav synth 4 sine 440 vol 0.3
flac -s src.wav -o half.flac
python3 - <<'EOF'
# STREAMINFO's 36-bit total sample count: bytes 18..22 of the block's body.
with open("half.flac", "r+b") as f:
    data = bytearray(f.read(42))
    body = 8
    total = 2 * 44100
    data[body + 13] = (data[body + 13] & 0xF0) | ((total >> 32) & 0x0F)
    data[body + 14:body + 18] = (total & 0xFFFFFFFF).to_bytes(4, "big")
    f.seek(0)
    f.write(data)
EOF
said=$("$velmora" half.flac 2>&1); st=$?
len=$(length_of half.OGG)
verdict "FLAC announcing half its length" "$st" 0 "$(longer "$len" 3.99)" "$len s of 4; ${said##*: }"

# 9. A track's output may not replace a file of the sheet.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 4 sine 440 vol 0.3
cp img.wav 01.OGG
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n INDEX 01 00:00:00\nFILE "01.OGG" WAVE\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n' > a.cue
said=$("$velmora" -Q a.cue 2>&1); st=$?
verdict "output over a file the sheet names" "$st" 1 "$(cmp -s img.wav 01.OGG && [ ! -e 02.OGG ] && echo yes)" "${said##*: }"

# 10. A conversion opens its source once (probe, tags and reader share the
# stream); before it, the batch's plan looks at each argument once and
# libFLAC looks into a FLAC for a sheet of its own: three opens.
if command -v strace >/dev/null; then
  fresh
  sox -n -r 44100 -b 16 -c 2 s.wav synth 1 sine 440 vol 0.3
  flac -s -T TITLE=Titre -o s.flac s.wav
  strace -f -e trace=openat -o trace "$velmora" s.flac 2>/dev/null; st=$?
  opens=$(grep -c '"s.flac".* = [0-9]' trace)
  verdict "one open of a tagged FLAC per conversion" "$st" 0 "$([ "$opens" = 3 ] && echo yes)" "$opens opens (plan, its sheet check, conversion)"
fi

exit "$failed"
