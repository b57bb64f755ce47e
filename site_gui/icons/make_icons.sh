#!/usr/bin/env bash
# Renders pairvane-site.svg into the six PNG sizes the package installs. Run it after editing the
# SVG and commit what it writes. Needs ImageMagick, and librsvg2-bin for ImageMagick to read SVG.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
for size in 16 24 32 48 64 128; do
    # Render large and scale down: small sizes come out sharper than a direct render.
    convert -background none -density 384 "$here/pairvane-site.svg" -resize "${size}x${size}" \
        -strip "PNG32:$here/pairvane-site-$size.png"
done
