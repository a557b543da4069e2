#!/usr/bin/env bash
# Renders the icon's fixed sizes from share/quillet.svg (needs rsvg-convert, librsvg2-bin).
# The PNGs are kept in the repository, so the build does not need the renderer.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" -o "quillet-$size.png" ../quillet.svg
done
