#!/usr/bin/env bash
# Renders pairvane.svg into the six PNG sizes the program carries, and the Windows icon file.
# Run it after editing the SVG and commit what it writes. Needs ImageMagick.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
sizes=(16 24 32 48 64 128)
pngs=()
for size in "${sizes[@]}"; do
    # Render large and scale down: small sizes come out sharper than a direct render.
    convert -background none -density 384 "$here/pairvane.svg" -resize "${size}x${size}" \
        -strip "PNG32:$here/pairvane-$size.png"
    pngs+=("$here/pairvane-$size.png")
done
convert "${pngs[@]}" "$here/../windows/pairvane.ico"
