#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what building and running needs, builds the one program it runs
# (optimised, in build-run/) and runs it.
#   ./run.sh                      convert a short sample WAV with Velmora
#   ./run.sh velmora FILE.wav     FILE.wav -> FILE.OGG
#   ./run.sh tarnwell FILE.wav    FILE.wav -> FILE.MP3
#   ./run.sh updater [MANIFEST]   apply the unpacked update in the current folder
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

program="${1:-velmora}"
case "$program" in
  velmora|tarnwell|updater) ;;
  *) echo "usage: $0 [velmora FILE | tarnwell FILE | updater [MANIFEST]]" >&2; exit 2 ;;
esac

"$here/scripts/install-deps.sh" --build

build="$here/build-run"
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "==> Configuring $build" >&2
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF >/dev/null
fi
bin="$build/bin"
# Make's own check of an up-to-date tree takes seconds (it runs the Qt code
# generator's check per target); no source newer than the program means no build.
if [ ! -x "$bin/$program" ] || [ -n "$(find "$here" \( -name 'build*' -o -name .git \) -prune -o \
      -type f -newer "$bin/$program" -print -quit)" ]; then
  # One line per compiled file; the "Built target" lines are left out.
  cmake --build "$build" --target "$program" -j"$(nproc)" 2>&1 \
    | { grep --line-buffered -v -e '^\[[ 0-9]*%\] Built target' -e 'Automatic MOC' || true; } >&2
  touch "$bin/$program"  # up to date with everything now, also when a change did not relink it
fi

if [ $# -eq 0 ]; then
  sample_dir="$build/sample"
  mkdir -p "$sample_dir"
  sample="$sample_dir/sample.wav"
  # Five seconds of a stereo chord, made fresh each time.
  sox -n -r 44100 -b 16 -c 2 "$sample" synth 5 sine 440 sine 660 gain -6
  "$bin/velmora" "$sample"
  echo "Converted $sample -> $sample_dir/sample.OGG"
  exit 0
fi

shift
exec "$bin/$program" "$@"
