#!/usr/bin/env bash
# Renders icon.svg into the executable's icon (seven sizes, 32-bit colour) and the page's
# 64 x 64 PNG as a data URI. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
# The results are committed; run this again only after changing icon.svg.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sizes="16 24 32 48 64 128 256"
for s in $sizes; do rsvg-convert -w "$s" -h "$s" icon.svg -o "$tmp/$s.png"; done
/usr/bin/convert $(for s in $sizes; do echo "$tmp/$s.png"; done) kordel.ico
printf 'data:image/png;base64,%s\n' "$(base64 -w0 "$tmp/64.png")" > icon-64.datauri
cp "$tmp/64.png" icon-64.png
