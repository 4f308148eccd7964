#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds everything and runs every test once, then
# the suites that have threads again under ThreadSanitizer.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$here/build" --output-on-failure -j2 --timeout 300
# An output named /dev/null was once replaced by a regular file, for every
# program of the machine: the suite must leave the real one as it found it.
if [ "$(stat -c %F /dev/null)" != "character special file" ]; then
  echo "test.sh: /dev/null is no longer a character device after the suite" >&2
  exit 1
fi
"$here/scripts/tsan.sh"
