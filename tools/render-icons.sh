#!/usr/bin/env bash
# Renders the application icon's PNG sizes from its SVG drawings into data/icons/hicolor/.
# The PNGs are committed, so building needs no SVG renderer; run this after changing a drawing.
# The 16 and 24 px sizes come from small.svg, a version drawn on a 16 px grid that stays sharp.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh librsvg2-bin

id=io.github.quillon.Quillon
icons=data/icons
for size in 16 24 32 48 64 128 256; do
    if [ "$size" -le 24 ]; then
        drawing=$icons/small.svg
    else
        drawing=$icons/hicolor/scalable/apps/$id.svg
    fi
    mkdir -p "$icons/hicolor/${size}x${size}/apps"
    rsvg-convert --width "$size" --height "$size" "$drawing" \
        --output "$icons/hicolor/${size}x${size}/apps/$id.png"
done
