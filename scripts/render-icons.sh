#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the 48-pixel PNG of every program icon from its SVG. The PNGs are
# committed, so this runs only after an icon is changed.
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing: apt-get install librsvg2-bin" >&2; exit 1; }
mkdir -p 48
for svg in *.svg; do
  rsvg-convert -w 48 -h 48 "$svg" -o "48/${svg%.svg}.png"
done
