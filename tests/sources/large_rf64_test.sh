#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 5 GiB RF64 file converts to its full length: its data size lives only in
# the 64-bit ds64 chunk (the data chunk says 0xFFFFFFFF). 64-bit float
# silence, written as a sparse file, so making it costs no time and little
# disk; the fewest samples for its size are encoded.
# Usage: large_rf64_test.sh VELMORA
set -euo pipefail
velmora=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-large-rf64.XXXXXX")
trap 'rm -rf "$dir"' EXIT

rate=8000
data_bytes=$((5 * 1024 * 1024 * 1024))
frames=$((data_bytes / 8))
ffmpeg -v error -f lavfi -i "anullsrc=r=$rate:cl=mono" -t 0 -c:a pcm_f64le -rf64 always -f wav "$dir/big.wav"
ds64_at=$(grep -aob 'ds64' "$dir/big.wav" | head -1 | cut -d: -f1)
data_at=$(grep -aob 'data' "$dir/big.wav" | head -1 | cut -d: -f1)
# A 64-bit little-endian field written at an offset.
put64() {
  local out="" i
  for ((i = 0; i < 8; i++)); do out+=$(printf '\\x%02x' $((($2 >> (8 * i)) & 255))); done
  # shellcheck disable=SC2059
  printf "$out" | dd of="$dir/big.wav" bs=1 seek="$1" conv=notrunc status=none
}
truncate -s $((data_at + 8 + data_bytes)) "$dir/big.wav"
put64 $((ds64_at + 8)) $((data_at + data_bytes))  # RIFF size
put64 $((ds64_at + 16)) "$data_bytes"             # data size
put64 $((ds64_at + 24)) "$frames"                 # frames

QT_QPA_PLATFORM=offscreen "$velmora" "$dir/big.wav"
length=$(ogginfo "$dir/big.OGG" | sed -n 's/.*Playback length: \([0-9]*\)m:\([0-9.]*\)s.*/\1 \2/p')
read -r minutes seconds <<<"$length"
# The length in seconds is fractional (671088640 frames at 8000 Hz).
awk -v m="$minutes" -v s="$seconds" -v frames="$frames" -v rate="$rate" 'BEGIN {
  got = m * 60 + s; want = frames / rate
  if (got < want - 0.01 || got > want + 0.01) { printf "converted %.3f s of %.3f s\n", got, want; exit 1 }
}'
