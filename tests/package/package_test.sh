#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# package_test.sh build|install SOURCE_DIR WORK_DIR: the package's life on
# this machine. "build" makes it with scripts/package-deb.sh and checks it
# (lintian, its fields); "install" installs it with apt, uses what it
# installed and removes it again. Exit 77 means skipped.
set -euo pipefail
step="$1"
source_dir="$2"
work="$3"
name=quillmoor-tools

fail() { echo "FAILED: $*" >&2; exit 1; }
apt=(apt-get -o DPkg::Lock::Timeout=600 -o Dpkg::Use-Pty=0 -y -q)
if [ "$step" = build ]; then
  rm -f "$work/deb-path"
  deb="$("$source_dir/scripts/package-deb.sh" "$work/build" "$work" | tail -n 1)"
else
  deb="$(cat "$work/deb-path" 2>/dev/null)" || fail "no package was built"
fi
version="$(dpkg-deb -f "$deb" Version)"
[ "$(basename "$deb")" = "${name}_${version}_$(dpkg --print-architecture).deb" ] || fail "package file name $deb"

if [ "$step" = build ]; then
  echo "== lintian"
  lintian --fail-on error --tag-display-limit 0 "$deb" || fail "lintian reports errors"

  echo "== fields"
  depends="$(dpkg-deb -f "$deb" Depends)"
  recommends="$(dpkg-deb -f "$deb" Recommends)"
  for lib in libqt6widgets6 libmpg123-0 libstdc++6 libc6; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib: $depends"
  done
  for lib in libvorbisenc2 libvorbisfile3 libmp3lame0; do
    grep -q "\b$lib\b" <<<"$recommends" || fail "Recommends lacks $lib: $recommends"
    ! grep -q "\b$lib\b" <<<"$depends" || fail "$lib is opened at run time, yet in Depends"
  done

  echo "$deb" > "$work/deb-path"
  exit 0
fi

[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
if dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped: $name is installed already and stays as it is"
  exit 77
fi

removed=0
cleanup() {
  if [ "$removed" -eq 0 ] && dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'install ok'; then
    "${apt[@]}" remove "$name" >/dev/null 2>&1 || true
  fi
  rm -rf "$work/run"
}
trap cleanup EXIT

echo "== apt install"
"${apt[@]}" install "$deb"
mapfile -t owned < <(dpkg -L "$name")
files=()
for path in "${owned[@]}"; do [ -f "$path" ] && files+=("$path"); done
[ ${#files[@]} -gt 0 ] || fail "dpkg -L lists no files"
printf '%s\n' "${owned[@]}"

for want in /usr/bin/velmora /usr/bin/tarnwell /usr/libexec/quillmoor/updater \
            /usr/share/man/man1/velmora.1.gz /usr/share/man/man1/tarnwell.1.gz /usr/share/man/man1/updater.1.gz \
            /usr/share/doc/$name/copyright /usr/share/doc/$name/changelog.Debian.gz \
            /usr/share/metainfo/org.quillmoor.Velmora.metainfo.xml /usr/share/metainfo/org.quillmoor.Tarnwell.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/org.quillmoor.Velmora.svg \
            /usr/share/icons/hicolor/48x48/apps/org.quillmoor.Velmora.png \
            /usr/share/bash-completion/completions/velmora /usr/share/bash-completion/completions/tarnwell; do
  [ -f "$want" ] || fail "the package does not install $want"
done
# Installing the package adds nothing to anyone's menus or defaults: each user runs "velmora install".
for path in "${owned[@]}"; do
  case "$path" in
    /usr/share/applications/* | /etc/* | /usr/share/mime/packages/*) fail "the package installs $path" ;;
  esac
done
for binary in /usr/bin/velmora /usr/bin/tarnwell /usr/libexec/quillmoor/updater; do
  file -L "$binary" | grep -q 'stripped' && ! file -L "$binary" | grep -q 'not stripped' || fail "$binary is not stripped"
done

echo "== the installed programs"
said="$(env -u DISPLAY -u WAYLAND_DISPLAY velmora --version)"
echo "$said"
[ "$said" = "velmora ${version%%-*}" ] || fail "velmora --version does not say ${version%%-*}"
env -u DISPLAY -u WAYLAND_DISPLAY /usr/libexec/quillmoor/updater --version | grep -q " ${version%%-*}$" \
  || fail "updater --version does not say ${version%%-*}"
MANPAGER=cat MANWIDTH=80 man velmora > "$work/velmora.man" 2>/dev/null || fail "man velmora"
grep -q "Quillmoor ${version%%-*}" "$work/velmora.man" || fail "the manual page does not carry the version"
grep -q "velmora" "$work/velmora.man" || fail "man velmora shows no page"

run="$work/run"
rm -rf "$run" && mkdir -p "$run/home"
sox -n -r 44100 -b 16 -c 2 "$run/tone.wav" synth 1 sine 440 sine 660 gain -6
(cd "$run" && env -u DISPLAY -u WAYLAND_DISPLAY velmora tone.wav && env -u DISPLAY -u WAYLAND_DISPLAY tarnwell tone.wav)
ogginfo "$run/tone.OGG" >/dev/null || fail "velmora's output is no Ogg Vorbis file"
mpg123 -q -w "$run/back.wav" "$run/tone.MP3" || fail "tarnwell's output is no MP3 file"

echo "== metainfo and desktop files"
appstreamcli validate --no-net /usr/share/metainfo/org.quillmoor.*.metainfo.xml || fail "appstreamcli validate"
# What a user's "install" writes is checked like a packaged desktop file would be.
user_env=(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$run/home" XDG_DATA_HOME="$run/home/.local/share"
          XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_DIRS=/usr/share)
"${user_env[@]}" velmora install
"${user_env[@]}" tarnwell install
# Caja's actions share the extension but are of the file-manager actions format (Type=Action).
mapfile -t desktop_files < <(find "$run/home" -name '*.desktop' -exec grep -L '^Type=Action$' {} +)
[ ${#desktop_files[@]} -gt 0 ] || fail "velmora install wrote no desktop file"
desktop-file-validate "${desktop_files[@]}" || fail "desktop-file-validate"
"${user_env[@]}" velmora uninstall
"${user_env[@]}" tarnwell uninstall

echo "== apt remove"
"${apt[@]}" remove "$name"
removed=1
left=()
for path in "${owned[@]}"; do
  if [ -f "$path" ] || [ -L "$path" ]; then left+=("$path"); fi
done
for folder in /usr/libexec/quillmoor "/usr/share/doc/$name"; do [ -e "$folder" ] && left+=("$folder"); done
[ ${#left[@]} -eq 0 ] || fail "apt remove left ${left[*]}"
! dpkg-query -W -f='${Status}' "$name" 2>/dev/null | grep -q 'installed' || fail "dpkg still lists $name"
echo "package $deb: installed, used and removed"
