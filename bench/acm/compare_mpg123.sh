#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Converting a 20-minute WAV file that holds MPEG Layer-3 data: our reader
# (conversion and delivery of all PCM) against `mpg123 -w /dev/null` on the
# same MP3 data, and our peak memory against the decoded PCM size.
#
#   bench/acm/compare_mpg123.sh [build folder]      (default: build)
#
# The test file is made once with ffmpeg and kept in ${TMPDIR:-/tmp}/qm_acm_bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/acm_bench
[ -x "$bench" ] || { echo "build the acm_bench target first: $bench" >&2; exit 1; }

work=${TMPDIR:-/tmp}/qm_acm_bench
mkdir -p "$work"
wav=$work/mp3_20min.wav
mp3=$work/mp3_20min.mp3
if [ ! -s "$wav" ]; then
  echo "making $wav (20 minutes, stereo, 44100 Hz, 128 kbit/s) ..." >&2
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=0.4*sin(440*2*PI*t)+0.2*sin(1234*2*PI*t)|0.4*sin(660*2*PI*t)+0.1*sin(3000*2*PI*t):s=44100:d=1200" \
    -f lavfi -i "anoisesrc=c=pink:a=0.15:r=44100:d=1200" \
    -filter_complex "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2" \
    -c:a libmp3lame -b:a 128k -f wav "$wav"
fi
# The data chunk's body, byte for byte: the MP3 data both sides decode.
offset=$(grep -obUa data "$wav" | head -1 | cut -d: -f1)
size=$(od -An -tu4 -j $((offset + 4)) -N4 "$wav" | tr -d ' ')
tail -c +$((offset + 9)) "$wav" | head -c "$size" > "$mp3"

hyperfine --style basic --warmup 1 --runs 5 --export-csv "$work/mpg123.csv" \
  "mpg123 -q -w /dev/null $mp3" >&2
QM_ACM_BENCH_WAV=$wav "$bench" --benchmark_format=csv > "$work/ours.csv"

# Wall-clock rates count whatever else the machine runs; CPU-time rates
# (user + system) are the steadier comparison on a busy machine.
awk -F, -v mpg123="$work/mpg123.csv" '
  BEGIN {
    getline header < mpg123; getline row < mpg123
    split(row, m, ","); mpgWall = m[2]; mpgCpu = m[5] + m[6]
  }
  NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
  /ConvertMp3Wav/ {
    pcm = $col["pcm_MB"] * 1e6; peak = $col["peak_rss_MB"] * 1e6
    unit = $col["time_unit"] == "ms" ? 1e-3 : 1e-9
    oursWall = $col["real_time"] * unit; oursCpu = $col["cpu_time"] * unit
    printf "PCM decoded:        %.1f MB\n", pcm / 1e6
    printf "mpg123 -w:          %.1f MB/s wall, %.1f MB/s CPU\n", pcm / mpgWall / 1e6, pcm / mpgCpu / 1e6
    printf "our conversion:     %.1f MB/s wall, %.1f MB/s CPU\n", pcm / oursWall / 1e6, pcm / oursCpu / 1e6
    printf "ours / mpg123:      %.3f wall, %.3f CPU\n", mpgWall / oursWall, mpgCpu / oursCpu
    printf "our peak memory:    %.1f MB, %.3f x the decoded PCM\n", peak / 1e6, peak / pcm
  }' "$work/ours.csv"
