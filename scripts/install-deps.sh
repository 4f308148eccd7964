#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need.
# Only missing packages are installed, so a second run costs nothing.
set -euo pipefail

packages=(
  g++ cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev hyperfine
  libpugixml-dev libxml2-dev
  qt6-base-dev
  libogg-dev libvorbis-dev libmp3lame-dev libmpg123-dev libflac-dev flac
  libtag1-dev
  vorbis-tools mpg123 sox libsox-fmt-all ffmpeg lame
  desktop-file-utils time valgrind
  xvfb x11-utils xdotool dbus-daemon dbus-bin
  libglib2.0-dev libglib2.0-bin shared-mime-info xdg-utils man-db librsvg2-bin
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
