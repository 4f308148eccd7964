#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Peak memory and CPU of converting an MPEG Layer-3 WAV file against the
# same audio as a PCM WAV file, with the built velmora and tarnwell, and our
# decode against `mpg123` decoding the same MP3 data to /dev/null.
#
#   bench/acm/mp3_wav_memory.sh [build folder] [seconds of audio]
#       (defaults: build, 3600)
#
# The files are made once per length with ffmpeg (the PCM one is mpg123's
# decode of the MP3 data, so both inputs hold the same samples) and kept in
# ${TMPDIR:-/tmp}/qm_mp3_wav_bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
seconds=${2:-3600}
velmora=$(find "$build" -name velmora -type f -perm -u+x | head -1)
tarnwell=$(find "$build" -name tarnwell -type f -perm -u+x | head -1)
[ -n "$velmora" ] && [ -n "$tarnwell" ] || { echo "build velmora and tarnwell first in $build" >&2; exit 1; }

work=${TMPDIR:-/tmp}/qm_mp3_wav_bench
mkdir -p "$work"
mp3wav=$work/mp3_$seconds.wav
pcmwav=$work/pcm_$seconds.wav
mp3=$work/mp3_$seconds.mp3
if [ ! -s "$mp3wav" ]; then
  echo "making $mp3wav ($seconds s, stereo, 44100 Hz, 128 kbit/s) ..." >&2
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=0.4*sin(440*2*PI*t)+0.2*sin(1234*2*PI*t)|0.4*sin(660*2*PI*t)+0.1*sin(3000*2*PI*t):s=44100:d=$seconds" \
    -c:a libmp3lame -b:a 128k -f wav "$mp3wav"
fi
# The data chunk's body: the MP3 data that both decoders read.
offset=$(grep -obUa data "$mp3wav" | head -1 | cut -d: -f1)
size=$(od -An -tu4 -j $((offset + 4)) -N4 "$mp3wav" | tr -d ' ')
tail -c +$((offset + 9)) "$mp3wav" | head -c "$size" > "$mp3"
[ -s "$pcmwav" ] || mpg123 -q -w "$pcmwav" "$mp3"

# One run: peak RSS in MB and user+system CPU seconds.
measure() {
  local label=$1; shift
  local out
  /usr/bin/time -o "$work/time.txt" -f "%M %U %S" "$@" >/dev/null 2>&1
  out=$(tail -1 "$work/time.txt")
  awk -v l="$label" -v o="$out" 'BEGIN { split(o, f, " "); printf "%-34s %8.1f MB %8.2f s CPU\n", l, f[1] / 1024, f[2] + f[3] }'
}

out=$work/out
mkdir -p "$out"
cp "$mp3wav" "$out/mp3.wav"
cp "$pcmwav" "$out/pcm.wav"
echo "audio: $seconds s"
measure "velmora, MP3 in WAV" "$velmora" "$out/mp3.wav"
measure "velmora, PCM WAV" "$velmora" "$out/pcm.wav"
measure "tarnwell, MP3 in WAV" "$tarnwell" "$out/mp3.wav"
measure "tarnwell, PCM WAV" "$tarnwell" "$out/pcm.wav"
measure "mpg123 -w /dev/null (decode only)" mpg123 -q -w /dev/null "$mp3"
rm -rf "$out"
