#!/usr/bin/env bash
# Draws the demo game's font, DejaVu Sans (Debian's fonts-dejavu-core) at 12
# pixels, with the font tool into the folder given.
#   demo/fonts/fonts.sh FONTMAKE OUTPUT_FOLDER
set -euo pipefail
fontmake=$1
out=$2
mkdir -p "$out"
"$fontmake" /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf 12 "$out/demo_sans.font" >/dev/null
