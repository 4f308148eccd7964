#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# CPU cost of the converter shell: a probe converter (the shared window with
# a plain WAV copy as its output) converts a short file after its one-second
# start delay, throttled so the conversion itself takes about two seconds.
# A driver loop that spins would show about one CPU second per wall second;
# one that waits shows only start-up and the copy.
#   bench/shell_idle_cpu.sh        (after ./scripts/build.sh)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
probe="$here/build/tests/converter_probe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sox -n -r 44100 -b 16 -c 2 "$work/song.wav" synth 10 sine 440
printf '%-28s %8s %8s %8s\n' "run" "wall s" "user s" "sys s"
for delay in 0 20; do
  QM_PROBE_DELAY_MS=$delay /usr/bin/time -f "%e %U %S" -o "$work/t" "$probe" "$work/song.wav" 2>/dev/null || true
  read -r wall user sys < "$work/t"
  printf '%-28s %8s %8s %8s\n' "probe, ${delay} ms per block" "$wall" "$user" "$sys"
done
