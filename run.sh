#!/usr/bin/env bash
# Builds what is needed and runs a program.
#   ./run.sh                      convert a short sample WAV with Velmora
#   ./run.sh velmora FILE.wav     FILE.wav -> FILE.OGG
#   ./run.sh tarnwell FILE.wav    FILE.wav -> FILE.MP3
#   ./run.sh updater [MANIFEST]   apply the unpacked update in the current folder
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" >&2

bin="$here/build/bin"
if [ $# -eq 0 ]; then
  sample_dir="$here/build/sample"
  mkdir -p "$sample_dir"
  sample="$sample_dir/sample.wav"
  # Five seconds of a stereo chord, made fresh each time.
  sox -n -r 44100 -b 16 -c 2 "$sample" synth 5 sine 440 sine 660 gain -6
  "$bin/velmora" "$sample"
  echo "Converted $sample -> $sample_dir/sample.OGG"
  exit 0
fi

program="$1"
shift
case "$program" in
  velmora|tarnwell|updater) exec "$bin/$program" "$@" ;;
  *) echo "usage: $0 [velmora FILE | tarnwell FILE | updater [MANIFEST]]" >&2; exit 2 ;;
esac
