#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that are missing, and nothing when none is.
#   scripts/install-deps.sh           everything: building, running, tests, benchmarks, the package
#   scripts/install-deps.sh --build   only what building and running the programs needs (run.sh)
#   --list after either prints the packages' names instead
# apt's own progress lines show, so a long first install is never a silent one.
set -euo pipefail

# Building and running the programs (run.sh makes its sample with sox).
packages=(
  g++
  cmake
  make
  pkg-config
  qt6-base-dev
  libglib2.0-dev
  libogg-dev
  libvorbis-dev
  libmp3lame-dev
  libmpg123-dev
  libflac-dev
  libtag1-dev
  libebur128-dev
  libsoxr-dev
  sox
)

# Tests, benchmarks, the package and its checks.
test_packages=(
  flac
  libgtest-dev
  libgmock-dev
  libbenchmark-dev
  hyperfine
  libpugixml-dev
  libxml2-dev
  vorbis-tools
  mpg123
  libsox-fmt-all
  ffmpeg
  lame
  desktop-file-utils
  time
  valgrind
  strace
  xvfb
  x11-utils
  xdotool
  libxcb1-dev
  locales
  dbus-daemon
  dbus-bin
  libglib2.0-bin
  shared-mime-info
  xdg-utils
  man-db
  librsvg2-bin
  dpkg-dev
  fakeroot
  file
  lintian
  appstream
  python3-numpy
)

wanted=("${packages[@]}")
case "${1:-}" in
  --build) shift ;;
  *) wanted+=("${test_packages[@]}") ;;
esac
case "${1:-}" in
  --list) printf '%s\n' "${wanted[@]}"; exit 0 ;;
  "") ;;
  *) echo "usage: $0 [--build] [--list]" >&2; exit 2 ;;
esac

# One dpkg-query for the whole list keeps a run with nothing to do well under a second.
installed="$(dpkg-query -W -f='${Package} ${Status}\n' "${wanted[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}' || true)"
missing=()
for p in "${wanted[@]}"; do
  grep -qxF "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "==> Installing ${#missing[@]} packages: ${missing[*]}" >&2
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
# Waits for another apt instead of failing on its lock.
apt=($SUDO apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0)
"${apt[@]}" update >&2
"${apt[@]}" install -y --no-install-recommends "${missing[@]}" >&2
