#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A WAV file past 2.5 GB converts to its full length: sizes are 64-bit from
# the header to the encoder. The data is 64-bit float, the coding with the
# most bytes per sample, so the fewest samples are encoded; it is silence
# written as a sparse file, so making it costs no time and little disk.
# Usage: large_wav_test.sh VELMORA
set -euo pipefail
velmora=$1
dir=$(mktemp -d "${TMPDIR:-/tmp}/qm-large.XXXXXX")
trap 'rm -rf "$dir"' EXIT

rate=8000
frames=330000000  # 2.64 GB of data: past 2^31 bytes, within the format's 4 GiB
sox -n -r "$rate" -c 1 -e floating-point -b 64 "$dir/big.wav" trim 0 0
data_at=$(grep -aob 'data' "$dir/big.wav" | head -1 | cut -d: -f1)
data_bytes=$((frames * 8))
# A 32-bit little-endian field, as bytes.
le32() {
  # shellcheck disable=SC2059
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $((($1 >> 8) & 255)) $((($1 >> 16) & 255)) \
    $((($1 >> 24) & 255)))"
}
truncate -s $((data_at + 8 + data_bytes)) "$dir/big.wav"
le32 "$data_bytes" | dd of="$dir/big.wav" bs=1 seek=$((data_at + 4)) conv=notrunc status=none
le32 $((data_at + data_bytes)) | dd of="$dir/big.wav" bs=1 seek=4 conv=notrunc status=none

QT_QPA_PLATFORM=offscreen "$velmora" "$dir/big.wav"
length=$(ogginfo "$dir/big.OGG" | sed -n 's/.*Playback length: \([0-9]*\)m:\([0-9.]*\)s.*/\1 \2/p')
read -r minutes seconds <<<"$length"
awk -v m="$minutes" -v s="$seconds" -v want=$((frames / rate)) 'BEGIN {
  got = m * 60 + s
  if (got < want - 0.01 || got > want + 0.01) { printf "converted %.3f s of %d s\n", got, want; exit 1 }
}'
