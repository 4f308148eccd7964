#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Tarnwell's variable and average bitrates against the reference
# command-line encoder with the same settings, on one 30-second 16-bit
# stereo 44100 Hz music-like WAV: average bitrate (file bytes over the
# decoded length), decoded length (mpg123, gapless) and the length ffprobe
# reads from the Xing frame, side by side for each setting.
#   bench/tarnwell_vbr_bitrate.sh            (after ./scripts/build.sh)
#   BUILD=build-x bench/tarnwell_vbr_bitrate.sh
# Target: each average bitrate within 10% of the reference's, each decoded
# length equal to the source's at the source's rate.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
tarnwell="$here/${BUILD:-build}/bin/tarnwell"
[ -x "$tarnwell" ] || { echo "build first: $tarnwell is missing" >&2; exit 2; }
for tool in sox lame mpg123 ffprobe soxi; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
export QT_QPA_PLATFORM=offscreen

work="$(mktemp -d /tmp/tarnwell-vbr.XXXXXX)"
trap 'rm -rf "$work"' EXIT

# Noise under a chord of three tones, different per channel.
sox -n -r 44100 -b 16 -c 2 "$work/song.wav" synth 30 pinknoise sine 220 sine 277 \
  synth 30 sine mix 330 synth 30 sine mix 440 gain -10 2>/dev/null
source_frames=$(soxi -s "$work/song.wav")

# "kbit/s decoded_frames rate probe_seconds" of one MP3.
describe() {
  mpg123 -q -w "$work/dec.wav" "$1" 2>/dev/null
  local frames rate bytes seconds
  frames=$(soxi -s "$work/dec.wav")
  rate=$(soxi -r "$work/dec.wav")
  bytes=$(stat -c %s "$1")
  seconds=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$1")
  awk -v b="$bytes" -v f="$frames" -v r="$rate" -v s="$seconds" \
    'BEGIN { printf "%.1f %d %d %.3f\n", b * 8 / (f / r) / 1000, f, r, s }'
}

printf "source: %d frames at 44100 Hz\n" "$source_frames"
printf "%-14s %10s %10s %9s  %-34s %-34s\n" setting ours_kbps lame_kbps ratio "ours (frames rate seconds)" \
  "lame (frames rate seconds)"
for setting in "-V 0" "-V 2" "-V 4" "-V 6.5" "--abr 160" "-V 2 -q 7"; do
  # shellcheck disable=SC2086
  "$tarnwell" -Q $setting -o "$work/ours.mp3" "$work/song.wav"
  # shellcheck disable=SC2086
  lame --silent $setting "$work/song.wav" "$work/lame.mp3"
  read -r ok of orate osec <<<"$(describe "$work/ours.mp3")"
  read -r lk lf lrate lsec <<<"$(describe "$work/lame.mp3")"
  printf "%-14s %10s %10s %9s  %-34s %-34s\n" "$setting" "$ok" "$lk" "$(awk -v a="$ok" -v b="$lk" 'BEGIN { printf "%.3f", a / b }')" \
    "$of $orate $osec" "$lf $lrate $lsec"
done
