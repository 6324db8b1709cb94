#!/usr/bin/env bash
# Renders the program's icon (data/icons/pointsmith.svg) into the PNG sizes the desktop and
# the window use (data/icons/pointsmith-<size>.png). The PNGs are kept in the repository, so
# building needs no SVG renderer; run this after changing the SVG (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../data/icons"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" pointsmith.svg -o "pointsmith-$size.png"
done
