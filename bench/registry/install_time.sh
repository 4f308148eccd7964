#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Time of `velmora install` and `velmora uninstall` on a registry file of
# SIZE_MB megabytes (default 10) that other programs filled, in a home of its
# own: wall time, and the processor time (user + system) that does not grow
# when other work shares the machine.
# Usage: bench/registry/install_time.sh [BUILD_DIR] [SIZE_MB]
set -eu
build=${1:-build}
size_mb=${2:-10}
program=$build/bin/velmora
[ -x "$program" ] || { echo "no $program: build the velmora target first" >&2; exit 1; }

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/data/quillmoor" "$home/config"
registry=$home/data/quillmoor/HKEY_CLASSES_ROOT.reg
awk -v bytes=$((size_mb * 1048576)) 'BEGIN {
  print "Windows Registry Editor Version 5.00"
  size = 38
  for (i = 0; size < bytes; i++) {
    s = sprintf("\n[HKEY_CLASSES_ROOT\\Class%d]\n@=\"Description %d\"\n\n[HKEY_CLASSES_ROOT\\Class%d\\Shell\\open\\Command]\n@=\"\\\"C:\\\\App\\\\app.exe\\\" \\\"%%1\\\"\"", i, i, i)
    print s
    size += length(s) + 1
  }
}' > "$registry"
echo "registry: $(wc -c < "$registry") bytes"

run() {
  HOME=$home XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config \
    /usr/bin/time -f "velmora $1: %e s wall, %U s user + %S s system, %M KB at most" "$program" "$1"
}
run install
grep -q ConvertOGGIt "$registry" || { echo "the verb is not in the registry" >&2; exit 1; }
run uninstall
