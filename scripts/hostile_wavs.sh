#!/usr/bin/env bash
# Re-runs a set of hostile WAV files against the reader and the converter:
#   - the reader (the WAV fuzz entry point: every coding, ranges, looping,
#     the append scan) built with AddressSanitizer and UBSan, once per file;
#   - the built Velmora on each file, to find runs that end with status 0
#     yet lose audio (output shorter than what sox decodes from the input).
# The set: every truncation of the header of a few seed files (one per
# coding), hostile data sizes, sample rates, channel counts, block aligns,
# ADPCM step indexes and predictor tables (in the first block and a later
# one), MP3-in-WAV with garbage data and with broken frame headers, and
# the headers of RF64, Wave64, AIFF and AIFF-C cut at every byte.
# Prints one table row per group and the totals.
#   scripts/hostile_wavs.sh [build folder of velmora, default build]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
velmora="${1:-$here/build}/bin/velmora"
fuzzbuild="$here/build-fuzz"
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ ! -x "$fuzzbuild/tests/wav_corpus_replay" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$fuzzbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_FUZZ=ON \
    -DQM_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$fuzzbuild" -j2 --target wav_corpus_replay >/dev/null
replay="$fuzzbuild/tests/wav_corpus_replay"

# Seeds, one per coding.
seeds="$work/seeds"
mkdir -p "$seeds"
sox -n -r 8000 -c 2 -b 16 "$seeds/pcm16.wav" synth 0.5 sine 440
sox -n -r 8000 -c 6 -b 24 "$seeds/pcm24x6.wav" synth 0.5 sine 440
sox -n -r 8000 -c 1 -e floating-point -b 32 "$seeds/float.wav" synth 0.5 sine 440
sox -n -r 8000 -c 1 -e u-law "$seeds/ulaw.wav" synth 0.5 sine 440
sox -n -r 8000 -c 2 -e ima-adpcm "$seeds/ima.wav" synth 0.5 sine 440
sox -n -r 8000 -c 1 -e ms-adpcm "$seeds/ms.wav" synth 0.5 sine 440
ffmpeg -v error -f lavfi -i "sine=f=440:r=22050:d=0.5" -c:a libmp3lame -f wav "$seeds/mp3.wav"

# le VALUE BYTES: a little-endian field; patch FILE OFFSET VALUE BYTES writes one.
le() {
  local v=$1 n=$2 out=""
  for ((i = 0; i < n; i++)); do out+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done
  printf "$out"
}
patch() { le "$3" "$4" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
offset_of() { grep -aob "$2" "$1" | head -1 | cut -d: -f1; }

mkdir -p "$work/set"
for s in "$seeds"/*.wav; do
  name=$(basename "$s" .wav)
  data=$(offset_of "$s" data)
  for ((cut = 0; cut <= data + 8; cut++)); do head -c "$cut" "$s" >"$work/set/truncated-$name-$cut.wav"; done
  fmt=$(offset_of "$s" 'fmt ')
  for size in 0 1 4294967295 2147483648 3; do
    cp "$s" "$work/set/sizes-$name-$size.wav"
    patch "$work/set/sizes-$name-$size.wav" $((data + 4)) "$size" 4
  done
  for rate in 0 1 999 768001 4294967295; do
    cp "$s" "$work/set/rates-$name-$rate.wav"
    patch "$work/set/rates-$name-$rate.wav" $((fmt + 12)) "$rate" 4
  done
  for ch in 0 3 9 65535; do
    cp "$s" "$work/set/channels-$name-$ch.wav"
    patch "$work/set/channels-$name-$ch.wav" $((fmt + 10)) "$ch" 2
  done
  for align in 0 1 3 65535; do
    cp "$s" "$work/set/aligns-$name-$align.wav"
    patch "$work/set/aligns-$name-$align.wav" $((fmt + 20)) "$align" 2
  done
done
for v in 89 200 255; do  # IMA step index of the first and a later block
  for at in 2 258; do cp "$seeds/ima.wav" "$work/set/adpcm-ima-$v-$at.wav"
    patch "$work/set/adpcm-ima-$v-$at.wav" $(($(offset_of "$seeds/ima.wav" data) + 8 + at)) "$v" 1; done
done
for v in 7 255; do  # MS predictor index past the table, and a bad coefficient count
  cp "$seeds/ms.wav" "$work/set/adpcm-ms-pred-$v.wav"
  patch "$work/set/adpcm-ms-pred-$v.wav" $(($(offset_of "$seeds/ms.wav" data) + 8)) "$v" 1
  cp "$seeds/ms.wav" "$work/set/adpcm-ms-coefs-$v.wav"
  patch "$work/set/adpcm-ms-coefs-$v.wav" $(($(offset_of "$seeds/ms.wav" 'fmt ') + 8 + 20)) "$v" 2
done
# The other containers: their headers cut at every byte.
containers="$work/containers"
mkdir -p "$containers"
ffmpeg -v error -i "$seeds/pcm16.wav" -rf64 always -f wav "$containers/rf64.wav"
sox "$seeds/pcm16.wav" -t w64 "$containers/w64.wav"
sox "$seeds/pcm16.wav" -t aiff "$containers/aiff.wav"
ffmpeg -v error -i "$seeds/pcm16.wav" -c:a pcm_f32be -f aiff "$containers/aifc.wav"
for s in "$containers"/*.wav; do
  for ((cut = 0; cut <= 160; cut++)); do head -c "$cut" "$s" >"$work/set/truncated-$(basename "$s" .wav)-$cut.wav"; done
done
# MP3 frames whose header is broken: the frame is lost, its time must not be.
for k in 1 3 10 20; do
  at=$(LC_ALL=C grep -obUaP '\xff[\xfa\xfb\xf2\xf3\xe2\xe3]' "$seeds/mp3.wav" | sed -n "${k}p" | cut -d: -f1 || true)
  [ -n "$at" ] || continue
  cp "$seeds/mp3.wav" "$work/set/mp3frames-$k.wav"
  patch "$work/set/mp3frames-$k.wav" "$at" 0 4
done
mp3data=$(($(offset_of "$seeds/mp3.wav" data) + 8))
for seed in 1 2 3 4 5; do
  cp "$seeds/mp3.wav" "$work/set/mp3garbage-$seed.wav"
  head -c 2000 /dev/urandom | dd of="$work/set/mp3garbage-$seed.wav" bs=1 seek=$((mp3data + 400 * seed)) \
    conv=notrunc status=none
done

printf '%-12s %6s %10s %14s\n' group files sanitizer "status-0 lost"
total=0 reports=0 lost=0
for group in truncated sizes rates channels aligns adpcm mp3garbage mp3frames; do
  n=0 r=0 l=0
  for f in "$work/set/$group"-*.wav; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    one="$work/one"
    rm -rf "$one" && mkdir "$one" && cp "$f" "$one/"
    if ! "$replay" "$one" >/dev/null 2>"$work/err" || grep -q "Sanitizer" "$work/err"; then r=$((r + 1)); fi
    rm -f "$one/$(basename "$f" .wav).OGG"
    if QT_QPA_PLATFORM=offscreen "$velmora" "$one/$(basename "$f")" >/dev/null 2>&1; then
      # What sox decodes from the file (not what its header claims), as
      # 16-bit mono at 8000 Hz: 16000 bytes a second.
      want=$(sox "$f" -t raw -e signed -b 16 -c 1 -r 8000 - 2>/dev/null | wc -c | awk '{print $1 / 16000}' || true)
      got=$(ogginfo "$one/$(basename "$f" .wav).OGG" 2>/dev/null |
        sed -n 's/.*Playback length: \([0-9]*\)m:\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 * 60 + $2}' || true)
      if [ -n "$want" ] && [ -n "$got" ] && awk -v w="$want" -v g="$got" 'BEGIN { exit !(g < w - 0.05) }'; then
        l=$((l + 1))
        echo "lost audio: $(basename "$f"): $got s of $want s" >&2
      fi
    fi
  done
  printf '%-12s %6d %10d %14d\n' "$group" "$n" "$r" "$l"
  total=$((total + n)) reports=$((reports + r)) lost=$((lost + l))
done
printf '%-12s %6d %10d %14d\n' total "$total" "$reports" "$lost"
