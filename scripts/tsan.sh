#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The suites that have threads (label threads: the pipeline's worker, the file
# writers, the conversion driver, the thread itself) built with
# ThreadSanitizer: the worker, the spin flags and the wake-ups must be free of
# data races. The large tests run once, in the normal build.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-tsan"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE_THREAD=ON -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target pipeline_tests wav_tests wav_adpcm_tests platform_tests vorbis_tests mp3_tests converter_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j2 -L threads -LE large -E '^(Velmora|Tarnwell)' --timeout 300
