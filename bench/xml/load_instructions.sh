#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Instructions the XML load benchmark spends in our reader, counted by
# callgrind, for each given revision built side by side (same build type,
# same machine, one run); then the wall figures of the last revision beside
# the comparison parsers. CPU time drifts on a shared machine, instruction
# counts do not.
#
#   bench/xml/load_instructions.sh [REV ...]    (default: HEAD)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
for tool in git cmake valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
[[ $# -gt 0 ]] || set -- HEAD

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bench=""
for rev in "$@"; do
  src="$work/src-$rev"
  mkdir -p "$src"
  git -C "$root" archive "$rev" | tar -x -C "$src"
  cmake -S "$src" -B "$src/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_BENCH=ON >/dev/null
  cmake --build "$src/build" -j2 --target xml_bench >/dev/null
  bench="$src/build/bench/xml_bench"
  valgrind --tool=callgrind --callgrind-out-file="$work/cg-$rev.out" \
    "$bench" --benchmark_filter=simplexml --benchmark_min_time=1x >/dev/null 2>&1
  total=$(callgrind_annotate "$work/cg-$rev.out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')
  printf '%-12s %s instructions (simplexml load)\n' "$rev" "$total"
done

echo
"$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
