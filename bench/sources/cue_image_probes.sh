#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A 15-track FLAC image split by its sheet, run whole under callgrind: how
# often a source is looked at (head probes, by function) and how many FLAC
# decoders are set up, per track, and the instructions of the whole run.
#   bench/sources/cue_image_probes.sh VELMORA [VELMORA...]
# e.g. bench/sources/cue_image_probes.sh /work/baseline/bin/velmora build/bin/velmora
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 VELMORA [VELMORA...]" >&2; exit 2; }
command -v valgrind >/dev/null || { echo "valgrind is missing: apt-get install valgrind" >&2; exit 1; }
tracks=15
work=$(mktemp -d "${TMPDIR:-/tmp}/qm-cue-probes.XXXXXX")
trap 'rm -rf "$work"' EXIT
sox -D -n -r 44100 -c 2 -b 16 "$work/img.wav" synth "$tracks" sine 440
flac -s -f "$work/img.wav" -o "$work/img.flac"
{
  echo 'FILE "img.flac" WAVE'
  for ((t = 1; t <= tracks; t++)); do
    printf ' TRACK %02d AUDIO\n  INDEX 01 00:%02d:00\n' "$t" $((t - 1))
  done
} > "$work/disc.cue"

# Functions that read a source's first bytes to tell what it is; the
# former ones each knew a part of it.
lookers='sources::.*Probe\(|SourceKindOf|LooksLikeCueSheet|HasContainerHeader|ContainerOf'
printf '%-40s %10s %12s %14s\n' program probes/track decoders/track instructions
for program in "$@"; do
  program=$(realpath "$program")
  out="$work/callgrind.out"
  rm -f "$work"/*.OGG
  (cd "$work" && QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
      --callgrind-out-file="$out" "$program" -j1 disc.cue >/dev/null 2>&1)
  [ "$(ls "$work"/*.OGG | wc -l)" -eq "$tracks" ] || { echo "$program: not $tracks tracks" >&2; exit 1; }
  # Every call line follows the line naming its callee.
  read -r probes decoders < <(awk -v lookers="$lookers" '
      /^cfn=/ { callee = substr($0, 5); next }
      /^calls=/ { split(substr($0, 7), f, " ");
                  if (callee ~ lookers) p += f[1];
                  if (callee ~ /^FLAC__stream_decoder_init_(ogg_)?stream$/) d += f[1]; }
      END { print p + 0, d + 0 }' "$out")
  total=$(awk '/^summary:/ { print $2 }' "$out")
  printf '%-40s %10.2f %12.2f %14s\n' "$program" "$(echo "$probes / $tracks" | bc -l)" \
    "$(echo "$decoders / $tracks" | bc -l)" "$total"
done
