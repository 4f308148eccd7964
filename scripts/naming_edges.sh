#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Output names that once landed where they should not, run as a user runs
# the programs: -n with empty values (the file system's root), -n over the
# sheet or over another input, and an unreadable file claiming a good
# file's name. Each line says what the program did and whether that is
# what it must do.
#   scripts/naming_edges.sh [BIN]      (default: build/bin; velmora and tarnwell)
# Exit status: the number of cases that did not end as they must.
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bin="$(cd "${1:-$here/build/bin}" && pwd)"
velmora="$bin/velmora" tarnwell="$bin/tarnwell"
for tool in sox flac metaflac; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/install-deps.sh)" >&2; exit 2; }
done
work="$(mktemp -d "${TMPDIR:-/tmp}/qm-naming.XXXXXX")"
# Titles of this run only: a build with the faults writes them at the root,
# and what it wrote there is removed on the way out.
t="naming-edges-$$"
at_root=("/$t.OGG" "/ $t.OGG" "/tmp/$t.OGG" "/01 A-$t.OGG" "/02 B-$t.OGG")
trap 'rm -rf "$work"; rm -f -- "${at_root[@]}"' EXIT
# shellcheck source=scripts/verdict.sh
. "$here/scripts/verdict.sh"
fresh() { rm -rf "$work/c" && mkdir "$work/c" && cd "$work/c" || exit 2; }
# A FLAC of one second titled $2 (no artist, no number).
titled_flac() {
  sox -n -r 44100 -b 16 -c 2 "$work/t.wav" synth 1 sine 440 vol 0.3
  flac -s -f -o "$1" "$work/t.wav" && metaflac --set-tag="TITLE=$2" "$1"
}
# Everything under the run's folder, and whether the root took a file.
inside() { find . -type f | sort | tr '\n' ' '; }

# 1. -n with an empty artist: the folder part becomes _, under the output
# folder or beside the source, never at the root.
fresh
titled_flac noartist.flac "$t"
mkdir out
said=$("$velmora" -Q -n '%a/%t' noartist.flac 2>&1); st=$?
verdict "-n %a/%t, no artist, beside the source" "$st" 0 "$([ -f "_/$t.OGG" ] && [ ! -e "/$t.OGG" ] && echo yes)" "$(inside)"
said=$("$velmora" -Q -n '%a/%n %t' --output-dir out noartist.flac 2>&1); st=$?
verdict "-n %a/%n %t --output-dir, no artist" "$st" 0 "$([ -f "out/_/ $t.OGG" ] && [ ! -e "/ $t.OGG" ] && echo yes)" "$(inside)"
said=$("$velmora" -Q -n '/tmp/%t' noartist.flac 2>&1); st=$?
verdict "-n from the root is a usage error" "$st" 2 "$([ ! -e "/tmp/$t.OGG" ] && echo yes)" "${said%%$'\n'*}"

# 2. A sheet without PERFORMER: its tracks too.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 4 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n TITLE A-%s\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n TITLE B-%s\n INDEX 01 00:02:00\n' "$t" "$t" > a.cue
said=$("$velmora" -Q -n '%a/%n %t' a.cue 2>&1); st=$?
verdict "sheet without PERFORMER, -n %a/%n %t" "$st" 0 "$([ -f "_/01 A-$t.OGG" ] && [ -f "_/02 B-$t.OGG" ] && [ ! -e "/01 A-$t.OGG" ] && echo yes)" "$(inside)"

# 3. A sheet named x.ogg whose track 1 is titled x.ogg, -n %t: refused, the
# sheet kept.
fresh
sox -n -r 44100 -b 16 -c 2 img.wav synth 4 sine 440 vol 0.3
printf 'FILE "img.wav" WAVE\n TRACK 01 AUDIO\n TITLE x.ogg\n INDEX 01 00:00:00\n TRACK 02 AUDIO\n TITLE B\n INDEX 01 00:02:00\n' > x.ogg
cp x.ogg sheet.copy
said=$("$velmora" -Q -n %t x.ogg 2>&1); st=$?
verdict "-n %t over the sheet itself" "$st" 1 "$(cmp -s x.ogg sheet.copy && [ ! -e B.OGG ] && echo yes)" "${said##*: }"

# 4. velmora -n %t a.flac b.ogg, a.flac titled b.ogg: b.ogg is not replaced.
fresh
titled_flac a.flac b.ogg
sox -n -r 44100 -b 16 -c 2 b.wav synth 1 sine 330 vol 0.3
oggenc -Q -o b.ogg b.wav 2>/dev/null || cp b.wav b.ogg
cp b.ogg b.copy
said=$("$velmora" -Q -n %t a.flac b.ogg 2>&1); st=$?
verdict "-n %t over another input" "$st" 1 "$(cmp -s b.ogg b.copy && echo yes)" "$(printf '%s' "$said" | head -n1 | sed 's/.*: Erreur/Erreur/')"

# 5. tarnwell * in a folder of song.OGG (which no reader of tarnwell's
# takes) and song.flac: song.OGG is refused, song.flac converts.
fresh
titled_flac song.flac Chanson
printf 'OggS, but no stream any reader takes\n' > song.OGG
said=$("$tarnwell" -Q -- * 2>&1); st=$?
verdict "tarnwell * with song.OGG and song.flac" "$st" 1 "$([ -f song.MP3 ] && ! printf '%s' "$said" | grep -q 'song.flac' && echo yes)" "$(printf '%s' "$said" | head -n1 | sed 's/.*: Erreur/Erreur/')"

exit "$failed"
