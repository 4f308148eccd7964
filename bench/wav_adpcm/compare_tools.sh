#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# ADPCM decoding throughput on 20-minute files (44100 Hz; IMA and Microsoft
# ADPCM, mono and stereo, as ffmpeg writes them with 1024-byte blocks): our
# reader against `ffmpeg -f null` and `sox ... -t raw /dev/null` decoding
# the same files. Rates are MB of 16-bit PCM out per second of CPU time
# (user + system), the steadier measure on a shared machine; wall-clock
# rates are printed beside them.
#
#   bench/wav_adpcm/compare_tools.sh [build folder]      (default: build)
#
# The files are made once with ffmpeg and kept in ${TMPDIR:-/tmp}/qm_adpcm_bench.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
bench=$build/bench/wav_adpcm_bench
[ -x "$bench" ] || { echo "build the wav_adpcm_bench target first: $bench" >&2; exit 1; }

work=${TMPDIR:-/tmp}/qm_adpcm_bench
mkdir -p "$work"
src=$work/source.wav
if [ ! -s "$src" ]; then
  echo "making $src (20 minutes, stereo, 44100 Hz) ..." >&2
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=0.4*sin(440*2*PI*t)+0.2*sin(1234*2*PI*t)|0.4*sin(660*2*PI*t)+0.1*sin(3000*2*PI*t):s=44100:d=1200" \
    -f lavfi -i "anoisesrc=c=pink:a=0.15:r=44100:d=1200" \
    -filter_complex "[1]aformat=channel_layouts=stereo[n];[0][n]amix=inputs=2" -c:a pcm_s16le "$src"
fi
for coding in ima ms; do
  codec=$([ $coding = ima ] && echo adpcm_ima_wav || echo adpcm_ms)
  for layout in mono stereo; do
    f=$work/${coding}_$layout.wav
    [ -s "$f" ] || ffmpeg -hide_banner -loglevel error -y -i "$src" -ac $([ $layout = mono ] && echo 1 || echo 2) \
      -c:a $codec -block_size 1024 "$f"
  done
done

QM_ADPCM_BENCH_DIR=$work "$bench" --benchmark_format=csv > "$work/ours.csv" 2> /dev/null

# CPU (user + system) and wall seconds of one command, best of three.
measure() {
  local best_cpu="" best_wall=""
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/time.txt" -f "%U %S %e" "$@" > /dev/null 2>&1
    read -r user sys wall < "$work/time.txt"
    local cpu
    cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }')
    if [ -z "$best_cpu" ] || awk -v a="$cpu" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$cpu; fi
    if [ -z "$best_wall" ] || awk -v a="$wall" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$wall; fi
  done
  echo "$best_cpu $best_wall"
}

printf "%-12s %10s %22s %22s %22s %22s\n" file "PCM MB" "ours (reader) CPU/wall" "ours (decoder) CPU" "ffmpeg CPU/wall" "sox CPU/wall"
for name in ima_mono ima_stereo ms_mono ms_stereo; do
  f=$work/$name.wav
  read -r ff_cpu ff_wall <<< "$(measure ffmpeg -nostdin -v error -i "$f" -f null -)"
  read -r sox_cpu sox_wall <<< "$(measure sox "$f" -t raw /dev/null)"
  awk -F, -v name="$name" -v ffc="$ff_cpu" -v ffw="$ff_wall" -v sc="$sox_cpu" -v sw="$sox_wall" '
    NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); col[$i] = i }; next }
    { gsub(/"/, "", $1) }
    index($1, "ReadWaveIn/" name "/") == 1 {
      unit = $col["time_unit"] == "ms" ? 1e-3 : 1e-9
      pcm = $col["pcm_MB"]; wall = $col["real_time"] * unit; cpu = $col["cpu_time"] * unit
    }
    index($1, "DecodeBlocks/" name "/") == 1 { dunit = $col["time_unit"] == "ms" ? 1e-3 : 1e-9; dcpu = $col["cpu_time"] * dunit }
    END {
      printf "%-12s %10.1f %11.0f / %-8.0f %22.0f %11.0f / %-8.0f %11.0f / %-8.0f MB/s\n", name, pcm,
             pcm / cpu, pcm / wall, pcm / dcpu, pcm / ffc, pcm / ffw, pcm / sc, pcm / sw
    }' "$work/ours.csv"
done
