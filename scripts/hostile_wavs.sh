#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Re-runs a set of hostile source files against the readers and the converter:
#   - the readers (the WAV fuzz entry point: every coding, ranges, looping,
#     the append scan; the FLAC fuzz entry point for native and Ogg FLAC)
#     built with AddressSanitizer and UBSan, once per file;
#   - the built Velmora on each file, to find runs that end with status 0
#     yet lose audio (output shorter than what the file holds: what sox
#     decodes, ffmpeg where sox cannot, the longer of the two for FLAC).
# The set: every truncation of the header of a few seed files (one per
# coding), hostile data sizes, sample rates, channel counts, block aligns,
# ADPCM step indexes and predictor tables (in the first block and a later
# one), MP3-in-WAV with garbage data, broken frame headers and false ones
# mid-stream, and
# the headers of RF64, Wave64, AIFF and AIFF-C cut at every byte. Then per
# container: AIFF and AIFF-C chunk sizes, frame counts, extended-float
# rates, channels and bit depths; Wave64's 64-bit chunk sizes and format
# fields; RF64's ds64 sizes and the 32-bit sizes beside them; FLAC cut at
# every header byte, its metadata block lengths, last-block flags and
# STREAMINFO fields (total samples half, zero or huge), damaged frame
# bytes, garbage and cut-out frames; Ogg FLAC with damaged page headers,
# checksums, granule positions, segment tables, mapping header and
# dropped or cut pages; files of every container of the WAV family cut
# inside their audio (group cutdata: a run at status 0 shorter than the
# header announces lost audio); 200 Ogg FLAC files with one bit flipped in
# their header pages (group oggpages: compared with ffmpeg, which decodes
# them whole where the audio is intact).
# Prints one table row per group and the totals (files, sanitizer reports,
# conversions that ended with status 0, and those of them that lost audio);
# ends with status 1 when a
# sanitizer reported or a run with status 0 lost audio.
#   scripts/hostile_wavs.sh [build folder of velmora, default build]
# HOSTILE_GROUPS="flac oggflac" runs only the groups named;
# HOSTILE_NO_SANITIZER=1 leaves out the sanitizer build and its runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
velmora="${1:-$here/build}/bin/velmora"
fuzzbuild="$here/build-fuzz"
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-hostile.XXXXXX")
trap 'rm -rf "$work"' EXIT

if [ -z "${HOSTILE_NO_SANITIZER:-}" ]; then
  if [ ! -x "$fuzzbuild/tests/wav_corpus_replay" ] || [ ! -x "$fuzzbuild/tests/flac_corpus_replay" ]; then
    CC=clang CXX=clang++ cmake -S "$here" -B "$fuzzbuild" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_FUZZ=ON \
      -DQM_BUILD_BENCH=OFF >/dev/null
  fi
  cmake --build "$fuzzbuild" -j2 --target wav_corpus_replay flac_corpus_replay >/dev/null
  replay="$fuzzbuild/tests/wav_corpus_replay"
  flacreplay="$fuzzbuild/tests/flac_corpus_replay"
else
  replay=true flacreplay=true
fi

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
# be VALUE BYTES and patchbe: the same, big-endian (AIFF, FLAC, Ogg FLAC's mapping).
be() {
  local v=$1 n=$2 out=""
  for ((i = n - 1; i >= 0; i--)); do out+=$(printf '\\x%02x' $(((v >> (8 * i)) & 255))); done
  printf "$out"
}
patchbe() { be "$3" "$4" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# patchhex FILE OFFSET HEX: the bytes HEX spells written over the file at OFFSET.
patchhex() { printf "$(sed 's/../\\x&/g' <<<"$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# readbe FILE OFFSET BYTES: a big-endian field as a number (64 bits wrap, as bash does).
readbe() { echo $((16#$(od -An -tx1 -j "$2" -N "$3" "$1" | tr -d ' \n'))); }
# variant SOURCE NAME: a copy in the set, its path printed.
variant() { cp "$1" "$work/set/$2" && echo "$work/set/$2"; }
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
# Cut inside the audio: what the header announces is what must come out
# whole, or the run must not end with status 0. The announced length is the
# uncut file's, as sox decodes it (ffmpeg where sox cannot).
mkdir -p "$work/announced"
for s in "$seeds"/pcm16.wav "$seeds"/pcm24x6.wav "$seeds"/float.wav "$seeds"/ulaw.wav "$seeds"/ima.wav "$containers"/*.wav; do
  name=$(basename "$s" .wav) size=$(stat -c %s "$s")
  seconds=$( { sox "$s" -t raw -e signed -b 16 -c 1 -r 8000 - 2>/dev/null || true; } | wc -c | awk '{print $1 / 16000}')
  [ "$seconds" != 0 ] || seconds=$(ffmpeg -v quiet -i "$s" -f s16le -ac 1 -ar 8000 - </dev/null | wc -c | awk '{print $1 / 16000}')
  for part in 1 2 3; do
    head -c $((size - (size - 200) * part / 4)) "$s" >"$work/set/cutdata-$name-$part.wav"
    echo "$seconds" >"$work/announced/cutdata-$name-$part.wav"
  done
done
# MP3 frames whose header is broken: the frame is lost, its time must not be.
for k in 1 3 10 20; do
  at=$(LC_ALL=C grep -obUaP '\xff[\xfa\xfb\xf2\xf3\xe2\xe3]' "$seeds/mp3.wav" | sed -n "${k}p" | cut -d: -f1 || true)
  [ -n "$at" ] || continue
  cp "$seeds/mp3.wav" "$work/set/mp3frames-$k.wav"
  patch "$work/set/mp3frames-$k.wav" "$at" 0 4
done
# Bytes that look like frame headers in the middle of a longer stream: the
# damage must become silence of its length, not the end of the audio.
ffmpeg -v error -f lavfi -i "sine=f=440:r=22050:d=4" -c:a libmp3lame -f wav "$seeds/mp3long.wav"
longdata=$(($(offset_of "$seeds/mp3long.wav" data) + 8)) longsize=$(stat -c %s "$seeds/mp3long.wav")
for pat in fffb9064 fffbffff fff30000; do
  f="$work/set/mp3headers-$pat.wav"
  cp "$seeds/mp3long.wav" "$f"
  patchhex "$f" $((longdata + (longsize - longdata) / 2)) "$(printf "$pat%.0s" {1..100})"
done
mp3data=$(($(offset_of "$seeds/mp3.wav" data) + 8))
for seed in 1 2 3 4 5; do
  cp "$seeds/mp3.wav" "$work/set/mp3garbage-$seed.wav"
  head -c 2000 /dev/urandom | dd of="$work/set/mp3garbage-$seed.wav" bs=1 seek=$((mp3data + 400 * seed)) \
    conv=notrunc status=none
done


# AIFF and AIFF-C: chunk sizes, frame counts, rates (80-bit extended), channels, bit depths.
for kind in aiff aifc; do
  s="$containers/$kind.wav"
  comm=$(offset_of "$s" COMM) ssnd=$(offset_of "$s" SSND)
  for v in 0 1 2147483648 4294967295; do patchbe "$(variant "$s" "$kind-formsize-$v.wav")" 4 "$v" 4; done
  for v in 0 1 3 2147483648 4294967295; do patchbe "$(variant "$s" "$kind-ssndsize-$v.wav")" $((ssnd + 4)) "$v" 4; done
  for v in 1 4294967295 2147483647; do patchbe "$(variant "$s" "$kind-ssndoffset-$v.wav")" $((ssnd + 8)) "$v" 4; done
  for v in 0 1 17 4294967295; do patchbe "$(variant "$s" "$kind-commsize-$v.wav")" $((comm + 4)) "$v" 4; done
  for v in 0 1 4294967295; do patchbe "$(variant "$s" "$kind-frames-$v.wav")" $((comm + 10)) "$v" 4; done
  for v in 0 3 9 65535; do patchbe "$(variant "$s" "$kind-channels-$v.wav")" $((comm + 8)) "$v" 2; done
  for v in 0 1 7 33 64 65535; do patchbe "$(variant "$s" "$kind-bits-$v.wav")" $((comm + 14)) "$v" 2; done
  # Zero, infinity, NaN, about 4e9 Hz, 1 Hz, minus 8000 Hz, a denormal.
  for v in 00000000000000000000 7fff8000000000000000 7fffc000000000000000 401effffffff00000000 3fff8000000000000000 \
    c00bfa00000000000000 00000000000000000001; do
    patchhex "$(variant "$s" "$kind-rate-$v.wav")" $((comm + 16)) "$v"
  done
done
# Wave64: 64-bit sizes of the whole, the format and the data chunk (the
# chunk sizes count their own 24-byte header), and the format's fields.
s="$containers/w64.wav"
fmt=$(offset_of "$s" 'fmt ') data=$(offset_of "$s" data)
huge=$((1 << 63)) all=-1
for v in 0 1 "$huge" "$all"; do patch "$(variant "$s" "w64-riffsize-$v.wav")" 16 "$v" 8; done
for v in 0 23 24 25 "$huge" "$all"; do patch "$(variant "$s" "w64-fmtsize-$v.wav")" $((fmt + 16)) "$v" 8; done
for v in 0 1 3 24 25 4294967320 "$huge" "$all"; do patch "$(variant "$s" "w64-datasize-$v.wav")" $((data + 16)) "$v" 8; done
for v in 0 3 65535; do patch "$(variant "$s" "w64-channels-$v.wav")" $((fmt + 26)) "$v" 2; done
for v in 0 1 768001 4294967295; do patch "$(variant "$s" "w64-rate-$v.wav")" $((fmt + 28)) "$v" 4; done
for v in 0 1 3 65535; do patch "$(variant "$s" "w64-align-$v.wav")" $((fmt + 36)) "$v" 2; done
for v in 0 1 7 33 65535; do patch "$(variant "$s" "w64-bits-$v.wav")" $((fmt + 38)) "$v" 2; done
# RF64: the ds64 chunk's size and 64-bit fields, the 32-bit sizes they stand for.
s="$containers/rf64.wav"
ds64=$(offset_of "$s" ds64) fmt=$(offset_of "$s" 'fmt ') data=$(offset_of "$s" data)
for v in 0 1 27 4294967295; do patch "$(variant "$s" "rf64-ds64size-$v.wav")" $((ds64 + 4)) "$v" 4; done
for v in 0 1 "$huge" "$all"; do patch "$(variant "$s" "rf64-riffsize-$v.wav")" $((ds64 + 8)) "$v" 8; done
for v in 0 1 3 4294967296 "$huge" "$all"; do patch "$(variant "$s" "rf64-datasize-$v.wav")" $((ds64 + 16)) "$v" 8; done
for v in 0 "$all"; do patch "$(variant "$s" "rf64-samples-$v.wav")" $((ds64 + 24)) "$v" 8; done
for v in 1 4294967295; do patch "$(variant "$s" "rf64-table-$v.wav")" $((ds64 + 32)) "$v" 4; done
for v in 0 100; do patch "$(variant "$s" "rf64-data32-$v.wav")" $((data + 4)) "$v" 4; done
for v in 0 3 65535; do patch "$(variant "$s" "rf64-channels-$v.wav")" $((fmt + 10)) "$v" 2; done
for v in 0 1 4294967295; do patch "$(variant "$s" "rf64-rate-$v.wav")" $((fmt + 12)) "$v" 4; done
for v in 0 1 7 33; do patch "$(variant "$s" "rf64-bits-$v.wav")" $((fmt + 22)) "$v" 2; done

# FLAC: 2 s in frames of 1152 samples, with a comment block after STREAMINFO.
flacs="$work/flac"
mkdir -p "$flacs"
sox -n -r 44100 -c 2 -b 16 "$flacs/src.wav" synth 2 sine 440 sine 660
flac -s --no-padding -b 1152 -T TITLE=hostile -T ARTIST=test -o "$flacs/seed.flac" "$flacs/src.wav"
flac -s --ogg --no-padding -b 1152 -T TITLE=hostile -o "$flacs/seed.oga" "$flacs/src.wav"
s="$flacs/seed.flac"
comment=$((8 + 34))                                 # the second block's header
commentlen=$(readbe "$s" $((comment + 1)) 3)
first=$((comment + 4 + commentlen))                  # the first frame
for ((cut = 0; cut <= first + 16; cut++)); do head -c "$cut" "$s" >"$work/set/flac-truncated-$cut.flac"; done
for v in 0 1 33 35 16777215; do patchbe "$(variant "$s" "flac-infolen-$v.flac")" 5 "$v" 3; done
for v in 0 1 $((commentlen - 1)) $((commentlen + 1)) 16777215; do
  patchbe "$(variant "$s" "flac-commentlen-$v.flac")" $((comment + 1)) "$v" 3
done
patch "$(variant "$s" "flac-vendorlen.flac")" $((comment + 4)) 4294967295 4
vendor=$(od -An -tu4 -j $((comment + 4)) -N 4 "$s" | tr -d ' ')
patch "$(variant "$s" "flac-commentcount.flac")" $((comment + 8 + vendor)) 4294967295 4
patch "$(variant "$s" "flac-firstcomment.flac")" $((comment + 12 + vendor)) 4294967295 4
patchbe "$(variant "$s" "flac-lastclear.flac")" "$comment" 4 1     # the frames read as metadata
patchbe "$(variant "$s" "flac-lastearly.flac")" 4 128 1             # the comment read as a frame
patchbe "$(variant "$s" "flac-blocktype.flac")" "$comment" $((128 | 127)) 1
for v in 0 1 15 65535; do
  f=$(variant "$s" "flac-blocksize-$v.flac") && patchbe "$f" 8 "$v" 2 && patchbe "$f" 10 "$v" 2
done
patchbe "$(variant "$s" "flac-framesize.flac")" 12 16777215 3
# STREAMINFO's packed fields: rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36).
info=$(readbe "$s" 18 8)
total=$((info & ((1 << 36) - 1)))
setinfo() {  # NAME SHIFT WIDTH VALUE
  local mask=$((((1 << $3) - 1) << $2)) f
  f=$(variant "$s" "flac-$1.flac") && patchbe "$f" 18 $(((info & ~mask) | (($4 << $2) & mask))) 8
}
for v in 0 1 $((total / 2)) $((total - 1)) $((total * 4)) $(((1 << 36) - 1)); do setinfo "total-$v" 0 36 "$v"; done
for v in 0 1 655350 $(((1 << 20) - 1)); do setinfo "rate-$v" 44 20 "$v"; done
for v in 0 2 7; do setinfo "channels-$v" 41 3 "$v"; done
for v in 0 2 7 31; do setinfo "bits-$v" 36 5 "$v"; done
patchhex "$(variant "$s" "flac-md5.flac")" 26 00112233445566778899aabbccddeeff
# Frames: the k-th sync code found after the metadata, its header bytes, its
# CRC-8, bytes inside it; garbage over several frames; a frame cut out.
syncs=($(LC_ALL=C grep -obUaP '\xff\xf8' "$s" | cut -d: -f1 | awk -v f="$first" '$1 >= f'))
for k in 0 1 5 20 $((${#syncs[@]} - 1)); do
  at=${syncs[$k]}
  patch "$(variant "$s" "flacframes-sync-$k.flac")" "$at" 0 2
  patch "$(variant "$s" "flacframes-blockcode-$k.flac")" $((at + 2)) 255 1
  patch "$(variant "$s" "flacframes-channels-$k.flac")" $((at + 3)) 255 1
  patch "$(variant "$s" "flacframes-crc8-$k.flac")" $((at + 5)) 0 1
  patch "$(variant "$s" "flacframes-body-$k.flac")" $((at + 40)) 0 4
  next=${syncs[$((k + 1))]:-$(stat -c %s "$s")}
  { head -c "$at" "$s"; tail -c +$((next + 1)) "$s"; } >"$work/set/flacframes-cutout-$k.flac"
  head -c $((at + 100)) "$s" >"$work/set/flacframes-truncated-$k.flac"
done
for seed in 1 2 3; do
  f=$(variant "$s" "flacframes-garbage-$seed.flac")
  head -c 3000 /dev/urandom | dd of="$f" bs=1 seek=$((first + 20000 * seed)) conv=notrunc status=none
done

# Ogg FLAC: its pages found by their capture pattern. A damaged page whose
# checksum no longer matches is only a lost page; recrc writes the page's
# checksum again after a change (perl-base is on every Debian system), so
# the damage reaches the reader.
recrc() {  # FILE PAGE_OFFSET
  perl -e '
    my ($path, $at) = @ARGV;
    open(my $fh, "+<:raw", $path) or die; local $/; my $all = <$fh>;
    my $segs = ord(substr($all, $at + 26, 1));
    my $len = 27 + $segs; $len += ord(substr($all, $at + 27 + $_, 1)) for 0 .. $segs - 1;
    my $page = substr($all, $at, $len); substr($page, 22, 4) = "\0\0\0\0";
    my $crc = 0;
    for my $b (unpack("C*", $page)) {
      $crc ^= $b << 24;
      $crc = $crc & 0x80000000 ? (($crc << 1) ^ 0x04c11db7) & 0xffffffff : ($crc << 1) & 0xffffffff for 1 .. 8;
    }
    seek($fh, $at + 22, 0); print $fh pack("V", $crc); close($fh);' "$1" "$2"
}
# ogg NAME PAGE OFFSET VALUE BYTES: a page field changed, its checksum made good.
ogg() {
  local f
  f=$(variant "$s" "oggflac-$1.oga") && patch "$f" "$3" "$4" "$5" && recrc "$f" "$2"
}
oggbe() {
  local f
  f=$(variant "$s" "oggflac-$1.oga") && patchbe "$f" "$3" "$4" "$5" && recrc "$f" "$2"
}
s="$flacs/seed.oga"
pages=($(grep -aob OggS "$s" | cut -d: -f1))
last=$((${#pages[@]} - 1))
for k in 0 1 2 $((last / 2)) "$last"; do
  at=${pages[$k]}
  segs=$(od -An -tu1 -j $((at + 26)) -N 1 "$s" | tr -d ' ')
  patch "$(variant "$s" "oggflac-capture-$k.oga")" "$at" 0 1
  patch "$(variant "$s" "oggflac-crc-$k.oga")" $((at + 22)) 0 4
  ogg "version-$k" "$at" $((at + 4)) 1 1
  for v in 0 1 4 7; do ogg "flags-$v-$k" "$at" $((at + 5)) "$v" 1; done
  for v in 0 "$all" "$huge"; do ogg "granule-$v-$k" "$at" $((at + 6)) "$v" 8; done
  ogg "serial-$k" "$at" $((at + 14)) 305419896 4
  ogg "sequence-$k" "$at" $((at + 18)) 1000 4
  # The segment table's own length and sizes, the checksum left as it was:
  # with it made good, the page's length changes and the next page's start
  # with it, which is the same as a cut.
  for v in 0 255; do patch "$(variant "$s" "oggflac-segments-$v-$k.oga")" $((at + 26)) "$v" 1; done
  for v in 0 255; do patch "$(variant "$s" "oggflac-lacing-$v-$k.oga")" $((at + 27)) "$v" 1; done
  ogg "body-$k" "$at" $((at + 27 + segs + 30)) 0 4
  next=${pages[$((k + 1))]:-$(stat -c %s "$s")}
  { head -c "$at" "$s"; tail -c +$((next + 1)) "$s"; } >"$work/set/oggflac-dropped-$k.oga"
  head -c $(((at + next) / 2)) "$s" >"$work/set/oggflac-cut-$k.oga"
done
# The mapping header in the first page: version, header count, the STREAMINFO inside.
map=$((pages[0] + 28))
ogg mapversion "${pages[0]}" $((map + 5)) 2 1
for v in 0 65535; do oggbe "headers-$v" "${pages[0]}" $((map + 7)) "$v" 2; done
for v in 0 1 16777215; do oggbe "infolen-$v" "${pages[0]}" $((map + 14)) "$v" 3; done
for v in 0 7; do oggbe "infochannels-$v" "${pages[0]}" $((map + 29)) $((0x40 | (v << 1))) 1; done  # 44100 Hz keeps its low nibble
# One bit flipped in the header pages (STREAMINFO, comments, padding:
# every page before the first audio page), at 200 places drawn
# from a fixed seed. The page's checksum then fails: the page is lost, and
# with it only what it held.
flac -s --ogg --padding=8192 -b 1152 -T TITLE=hostile -T ARTIST=test -o "$flacs/pages.oga" "$flacs/src.wav"
s="$flacs/pages.oga"
pages=($(grep -aob OggS "$s" | cut -d: -f1))
audio=${pages[1]}
for at in "${pages[@]:1}"; do  # the first page whose granule position is not 0 holds audio
  [ "$(od -An -tu8 -j $((at + 6)) -N 8 "$s" | tr -d ' ')" = 0 ] || { audio=$at; break; }
done
RANDOM=36
for ((k = 0; k < 200; k++)); do
  at=$(((RANDOM * 32768 + RANDOM) % audio)) bit=$((RANDOM % 8))
  byte=$(od -An -tu1 -j "$at" -N 1 "$s" | tr -d ' ')
  patch "$(variant "$s" "oggpages-$k.oga")" "$at" $((byte ^ (1 << bit))) 1
done

printf '%-12s %6s %10s %9s %14s %18s\n' group files sanitizer status-0 "status-0 lost" "refused, ffmpeg whole"
total=0 reports=0 converted=0 lost=0 refusedwhole=0
oggwhole=$(sox "$flacs/src.wav" -t raw -e signed -b 16 -c 1 -r 8000 - | wc -c | awk '{print $1 / 16000}')
for group in ${HOSTILE_GROUPS:-truncated sizes rates channels aligns adpcm mp3garbage mp3frames mp3headers aiff aifc \
  w64 rf64 flac flacframes oggflac cutdata oggpages}; do
  n=0 r=0 c=0 l=0 w=0
  for f in "$work/set/$group"-*; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    one="$work/one" base=$(basename "$f")
    rm -rf "$one" && mkdir "$one" && cp "$f" "$one/"
    case "$base" in *.flac | *.oga) reader=$flacreplay ;; *) reader=$replay ;; esac
    if ! "$reader" "$one" >/dev/null 2>"$work/err" || grep -q "Sanitizer" "$work/err"; then
      r=$((r + 1))
      echo "sanitizer: $base: $(grep -m1 -E 'ERROR|runtime error' "$work/err" || tail -1 "$work/err")" >&2
    fi
    out="$one/${base%.*}.OGG"
    rm -f "$out"
    if ! QT_QPA_PLATFORM=offscreen "$velmora" "$one/$base" >/dev/null 2>&1; then
      # A refused or failed run loses nothing silently; an Ogg FLAC that
      # ffmpeg decodes whole is counted apart all the same.
      ff=$(ffmpeg -v quiet -i "$f" -f s16le -ac 1 -ar 8000 - 2>/dev/null </dev/null | wc -c | awk '{print $1 / 16000}' || true)
      case "$group" in oggpages | oggflac)
        if awk -v f="${ff:-0}" -v w="$oggwhole" 'BEGIN { exit !(f >= w - 0.05) }'; then
          w=$((w + 1))
          echo "refused, ffmpeg decodes it whole: $base" >&2
        fi ;;
      esac
    else
      c=$((c + 1))
      # What the file holds (not what a damaged header claims), in seconds.
      # For the WAV family and AIFF that is what sox decodes: it keeps to
      # the data chunk's size as the reader does, where ffmpeg reads every
      # byte to the end as audio; what sox cannot decode (MPEG Layer-3 in
      # WAV) is measured by ffmpeg. A FLAC holds every frame whatever
      # STREAMINFO says, so there it is the longer of sox and ffmpeg.
      sox=$(sox "$f" -t raw -e signed -b 16 -c 1 -r 8000 - 2>/dev/null | wc -c | awk '{print $1 / 16000}' || true)
      ff=$(ffmpeg -v quiet -i "$f" -f s16le -ac 1 -ar 8000 - 2>/dev/null </dev/null | wc -c |
        awk '{print $1 / 16000}' || true)
      case "$base" in
        *.flac | *.oga) want=$(printf '%s\n%s\n' "${sox:-0}" "${ff:-0}" | sort -g | tail -1) ;;
        *) want=$(awk -v s="${sox:-0}" -v f="${ff:-0}" 'BEGIN { print (s > 0 ? s : f) }') ;;
      esac
      # A file cut inside its audio holds less than it announces: status 0
      # then needs all of the announced length.
      [ -e "$work/announced/$base" ] && want=$(cat "$work/announced/$base")
      # No output, or one too short for ogginfo to give a length, is 0 s.
      got=$(ogginfo "$out" 2>/dev/null |
        sed -n 's/.*Playback length: \([0-9]*\)m:\([0-9.]*\)s.*/\1 \2/p' | awk '{print $1 * 60 + $2}' || true)
      got=${got:-0}
      if [ -n "$want" ] && [ -n "$got" ] && awk -v w="$want" -v g="$got" 'BEGIN { exit !(g < w - 0.05) }'; then
        l=$((l + 1))
        echo "lost audio: $base: $got s of $want s" >&2
      fi
    fi
  done
  printf '%-12s %6d %10d %9d %14d %18d\n' "$group" "$n" "$r" "$c" "$l" "$w"
  total=$((total + n)) reports=$((reports + r)) converted=$((converted + c)) lost=$((lost + l)) refusedwhole=$((refusedwhole + w))
done
printf '%-12s %6d %10d %9d %14d %18d\n' total "$total" "$reports" "$converted" "$lost" "$refusedwhole"
[ "$reports" -eq 0 ] && [ "$lost" -eq 0 ]
