#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Lists, per test program, the GoogleTest cases that start another program
# (sox, ffmpeg, our programs, Xvfb...): those that belong in the suite's E2E
# filter in tests/*/CMakeLists.txt. Each test program runs once under strace.
#   scripts/e2e-cases.sh [BUILD_DIR [TEST_PROGRAM...]]   (default: build/, every build/tests/*_tests)
# Prints "test-program Suite.Case started-programs" per case that started one.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
[ $# -gt 0 ] && shift
command -v strace >/dev/null || { echo "strace is missing: apt-get install strace" >&2; exit 1; }
[ $# -gt 0 ] || set -- "$build"/tests/*_tests
export QT_QPA_PLATFORM=offscreen

for program in "$@"; do
  # strace writes into the pipe that carries the program's output, and
  # GoogleTest flushes each "[ RUN ]" line before the case runs, so each
  # execve follows the line of the case that made it.
  strace -f -qq -e trace=execve -e signal=none -o /dev/stderr "$program" 2>&1 \
    | awk -v program="$(basename "$program")" '
        function flush() { if (test != "" && started != "") print program, test, started }
        /^\[ RUN      \] / { flush(); test = $4; started = ""; delete seen; next }
        /execve\("/ && test != "" {
          match($0, /execve\("[^"]*"/); exe = substr($0, RSTART + 8, RLENGTH - 9); sub(/.*\//, "", exe)
          if (!(exe in seen)) { seen[exe] = 1; started = started (started == "" ? "" : ",") exe }
        }
        END { flush() }' || true
done
