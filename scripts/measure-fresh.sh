#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What a new user waits for, measured in a fresh clone of the committed tree.
#   scripts/measure-fresh.sh deps   packages (and download size) that run.sh and test.sh install on a
#                                   Debian machine that has only the required packages
#   scripts/measure-fresh.sh run    ./run.sh in a fresh clone, then again with nothing changed
#   scripts/measure-fresh.sh test   ./test.sh in a fresh clone
# The builds use no compiler cache. The machine's load is printed with each
# figure: the times are those of this machine as it is.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
unset CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1

fresh_clone() {
  local dir
  dir="$(mktemp -d /tmp/quillmoor-fresh.XXXXXX)"
  git clone -q "$here" "$dir"
  echo "$dir"
}

timed() {  # timed LABEL COMMAND...: runs it, then prints the wall time, its status and the load
  local start end rc=0
  start=$(date +%s.%N)
  "${@:2}" || rc=$?
  end=$(date +%s.%N)
  printf '%s: %.1f s, status %d (load average %s)\n' "$1" "$(echo "$end - $start" | bc)" "$rc" \
    "$(cut -d' ' -f1-3 /proc/loadavg)" >&2
  return "$rc"
}

closure() {  # the packages the named ones pull in, less those every Debian machine has
  local names
  mapfile -t names < <(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
      --no-breaks --no-replaces --no-enhances "$@" 2>/dev/null | grep -v -e '^ ' -e '^<' | sort -u)
  apt-cache show --no-all-versions "${names[@]}" 2>/dev/null \
    | awk '/^Package: / {p = $2} /^Priority: / && $2 != "required" {print p}' | sort -u
}

case "${1:-}" in
  deps)
    for set in --build ""; do
      mapfile -t pkgs < <("$here/scripts/install-deps.sh" $set --list)
      mapfile -t all < <(closure "${pkgs[@]}")
      bytes="$(apt-cache show --no-all-versions "${all[@]}" 2>/dev/null | sed -n 's/^Size: //p' | paste -sd+ | bc)"
      printf '%-22s %3d named, %4d installed with their dependencies, %5.0f MB to download\n' \
        "install-deps.sh ${set:-(all)}" "${#pkgs[@]}" "${#all[@]}" "$(echo "$bytes / 1000000" | bc -l)"
    done
    ;;
  run)
    dir="$(fresh_clone)"
    timed "first ./run.sh (nothing built)" "$dir/run.sh"
    timed "second ./run.sh (nothing changed)" "$dir/run.sh"
    rm -rf "$dir"
    ;;
  test)
    dir="$(fresh_clone)"
    timed "./test.sh in a fresh clone" "$dir/test.sh"
    rm -rf "$dir"
    ;;
  *) echo "usage: $0 deps|run|test" >&2; exit 2 ;;
esac
