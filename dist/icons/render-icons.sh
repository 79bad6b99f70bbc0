#!/usr/bin/env bash
# Renders the committed PNG icons from the SVG; run it after changing the drawing.
# Needs rsvg-convert (Debian package librsvg2-bin), which neither the build nor the
# application needs, so the PNGs are kept in the tree.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
id=com.talmoren.terminal
for size in 48 128 256; do
    mkdir -p "$here/$size"
    rsvg-convert --width "$size" --height "$size" "$here/$id.svg" --output "$here/$size/$id.png"
done
