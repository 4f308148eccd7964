#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Converts one source of every kind the readers take with two builds of
# velmora and tarnwell, no option given, and checks that both write the
# same bytes: a change to the reading side must not change any output.
#   scripts/compare_outputs.sh REFERENCE_BIN [BIN, default build/bin]
# The sources: WAV (16-bit PCM, 24-bit, float, mu-law, IMA and Microsoft
# ADPCM, MPEG Layer-3), FLAC, Ogg FLAC, AIFF, AIFF-C, RF64, Wave64, and cue
# sheets over a WAV image, a FLAC image and raw CD images in both byte
# orders (BINARY, MOTOROLA). Prints one line per output; status 1 when any
# differs or is missing.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
[ $# -ge 1 ] || { echo "usage: $0 REFERENCE_BIN [BIN]" >&2; exit 2; }
reference="$(cd "$1" && pwd)"
ours="$(cd "${2:-$here/build/bin}" && pwd)"
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT

src="$work/src"
mkdir -p "$src"
sox -n -r 44100 -c 2 -b 16 "$src/pcm16.wav" synth 3 sine 440 sine 660
sox -n -r 48000 -c 2 -b 24 "$src/pcm24.wav" synth 2 sine 300
sox -n -r 22050 -c 1 -e floating-point -b 32 "$src/float.wav" synth 2 sine 500
sox -n -r 8000 -c 1 -e u-law "$src/ulaw.wav" synth 2 sine 440
sox -n -r 22050 -c 2 -e ima-adpcm "$src/ima.wav" synth 2 sine 440
sox -n -r 22050 -c 1 -e ms-adpcm "$src/ms.wav" synth 2 sine 440
ffmpeg -v error -f lavfi -i "sine=f=440:r=44100:d=2" -c:a libmp3lame -f wav "$src/mp3.wav"
flac -s -o "$src/flac.flac" "$src/pcm16.wav"
flac -s --ogg -o "$src/oggflac.oga" "$src/pcm16.wav"
sox "$src/pcm16.wav" "$src/aiff.aiff"
ffmpeg -v error -i "$src/pcm16.wav" -c:a pcm_f32be -f aiff "$src/aifc.aifc"
ffmpeg -v error -i "$src/pcm16.wav" -rf64 always -f wav "$src/rf64.wav"
sox "$src/pcm16.wav" -t w64 "$src/w64.w64"

# Sheets: three tracks over a 6-second image.
sox -n -r 44100 -c 2 -b 16 "$work/image.wav" synth 6 sine 330 sine 550
sheet() {  # FOLDER IMAGE TYPE
  mkdir -p "$1"
  printf 'FILE "%s" %s\n TRACK 01 AUDIO\n  INDEX 01 00:00:00\n TRACK 02 AUDIO\n  INDEX 01 00:02:00\n TRACK 03 AUDIO\n  INDEX 01 00:04:37\n' \
    "$2" "$3" >"$1/sheet.cue"
}
sheet "$src/cue-wav" image.wav WAVE
cp "$work/image.wav" "$src/cue-wav/"
sheet "$src/cue-flac" image.flac WAVE
flac -s -o "$src/cue-flac/image.flac" "$work/image.wav"
sheet "$src/cue-binary" image.bin BINARY
sox "$work/image.wav" -t raw -e signed -b 16 -L "$src/cue-binary/image.bin"
sheet "$src/cue-motorola" image.bin MOTOROLA
sox "$work/image.wav" -t raw -e signed -b 16 -B "$src/cue-motorola/image.bin"

status=0
for program in velmora tarnwell; do
  for side in reference ours; do
    bin=$reference
    [ "$side" = ours ] && bin=$ours
    dir="$work/$program-$side"
    cp -r "$src" "$dir"
    for f in "$dir"/*.*; do
      QT_QPA_PLATFORM=offscreen "$bin/$program" "$f" >/dev/null 2>&1 || echo "$program ($side) failed on $(basename "$f")" >&2
    done
    for d in "$dir"/cue-*; do
      QT_QPA_PLATFORM=offscreen "$bin/$program" "$d/sheet.cue" >/dev/null 2>&1 ||
        echo "$program ($side) failed on $(basename "$d")" >&2
    done
  done
  (cd "$work/$program-reference" && find . -type f \( -name '*.OGG' -o -name '*.MP3' \) | sort) >"$work/list"
  [ -s "$work/list" ] || { echo "$program: no output" >&2; status=1; }
  while read -r out; do
    if [ ! -f "$work/$program-ours/$out" ]; then
      echo "missing  $program ${out#./}"
      status=1
    elif cmp -s "$work/$program-reference/$out" "$work/$program-ours/$out"; then
      echo "same     $program ${out#./}"
    else
      echo "DIFFERS  $program ${out#./}"
      status=1
    fi
  done <"$work/list"
  extra=$(cd "$work/$program-ours" && find . -type f \( -name '*.OGG' -o -name '*.MP3' \) | sort | comm -13 "$work/list" -)
  [ -z "$extra" ] || { echo "extra    $program $extra"; status=1; }
done
exit $status
