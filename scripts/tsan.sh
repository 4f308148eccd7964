#!/usr/bin/env bash
# The pipeline, WAV and writer suites built with ThreadSanitizer: the worker, the
# spin flags and the wake-ups must be free of data races.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build-tsan"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE_THREAD=ON -DQM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target pipeline_tests wav_tests wav_adpcm_tests wav_corpus_replay platform_tests vorbis_tests mp3_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
ctest --test-dir "$build" --output-on-failure -j2 -L 'pipeline|wav|platform|vorbis|mp3' -E '^(Velmora|Tarnwell)' --timeout 300
