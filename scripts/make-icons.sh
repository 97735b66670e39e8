#!/usr/bin/env bash
# Regenerates host/icons/{32x32,128x128,256x256}.png and icon.ico from host/icons/icon.svg with Debian tools
# (librsvg2-bin, imagemagick, icoutils). The outputs are committed; rerun after editing the SVG.
# icon.ico holds six images, each a PNG with 8-bit RGBA colour: 32, 16, 24, 48, 64 and 256 pixels, in that order.
set -euo pipefail
cd "$(dirname "$0")/../host/icons"
for tool in rsvg-convert convert icotool; do
  command -v "$tool" >/dev/null || { echo "make-icons: $tool is missing (apt-get install librsvg2-bin imagemagick icoutils)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

render() {  # render SIZE OUTPUT: the SVG at SIZE x SIZE as an 8-bit RGBA PNG without metadata chunks
  rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio icon.svg --output "$work/raw-$1.png"
  convert "$work/raw-$1.png" -strip -define png:exclude-chunks=date,time,tIME -define png:bit-depth=8 \
    "PNG32:$2"
}

for size in 16 24 32 48 64 128 256; do render "$size" "$work/$size.png"; done
cp "$work/32.png" 32x32.png
cp "$work/128.png" 128x128.png
cp "$work/256.png" 256x256.png
icotool --create --output=icon.ico \
  --raw="$work/32.png" --raw="$work/16.png" --raw="$work/24.png" \
  --raw="$work/48.png" --raw="$work/64.png" --raw="$work/256.png"
icotool --list icon.ico
