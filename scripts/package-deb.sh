#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds quillmoor-tools_<version>_<arch>.deb from a Release build.
#   scripts/package-deb.sh [BUILD_DIR [OUT_DIR]]    (defaults: build-deb/, the project folder)
# The version is the CMake project version; the package's files are those
# `cmake --install` lays out under /usr, with the manual pages compressed and
# the Debian documents added. Prints the path of the package on its last line.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath -m "${1:-$here/build-deb}")"
out="$(realpath -m "${2:-$here}")"
name=quillmoor-tools

"$here/scripts/install-deps.sh"

# Debian's own compiler and linker flags (fortified, hardened), on top of Release.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# From the project folder, so their -ffile-prefix-map does not change with where this runs.
cxxflags="$(cd "$here" && dpkg-buildflags --get CPPFLAGS) $(cd "$here" && dpkg-buildflags --get CXXFLAGS)"
ldflags="$(cd "$here" && dpkg-buildflags --get LDFLAGS)"
echo "==> Configuring $build" >&2
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_INSTALL_DOCDIR="share/doc/$name" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
echo "==> Building" >&2
cmake --build "$build" --target velmora tarnwell updater -j"$(nproc)" >&2

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
arch="$(dpkg --print-architecture)"
[ -n "$version" ] || { echo "no project version in $build/CMakeCache.txt" >&2; exit 1; }

stage="$build/deb-root"
rm -rf "$stage"
echo "==> Laying out $stage" >&2
DESTDIR="$stage" cmake --install "$build" >/dev/null
doc="$stage/usr/share/doc/$name"
find "$stage/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
install -m 644 "$here/packaging/copyright" "$doc/copyright"
# The entry's date is that of the last commit, so the same tree gives the same package.
date="$(git -C "$here" log -1 --format=%cD 2>/dev/null || date -R)"
sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$here/packaging/changelog.in" \
  | gzip -9n > "$doc/changelog.Debian.gz"
chmod 644 "$doc/changelog.Debian.gz"

# Depends from the libraries the binaries link; dpkg-shlibdeps wants a
# debian/control beside it, so it runs in a scratch folder.
binaries=("$stage/usr/bin/velmora" "$stage/usr/bin/tarnwell" "$stage/usr/libexec/quillmoor/updater")
scratch="$build/shlibdeps"
rm -rf "$scratch" && mkdir -p "$scratch/debian"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$name" "$name" > "$scratch/debian/control"
depends="$(cd "$scratch" && dpkg-shlibdeps -O "${binaries[@]}" 2>/dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "$depends" ] || { echo "dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$stage/DEBIAN"
size="$(du -sk --exclude=DEBIAN "$stage" | cut -f1)"
sed -e "s/@VERSION@/$version/" -e "s/@ARCH@/$arch/" -e "s/@SIZE@/$size/" -e "s/@DEPENDS@/$depends/" \
  "$here/packaging/control.in" > "$stage/DEBIAN/control"
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)
chmod 644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"
# Every folder 755 and every file 644 or 755 whatever the umask of the build.
find "$stage" -type d -exec chmod 755 {} +

mkdir -p "$out"
deb="$out/${name}_${version}_${arch}.deb"
echo "==> Packing $deb" >&2
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >&2
echo "$deb"
