#!/usr/bin/env bash
# The demo game's splash pictures and mesh textures: drawn by ImageMagick in
# flat colours and wrapped as textures by tools/texmake. The splash pictures
# show in name order at start-up, each for 2.5 seconds; their sizes differ so
# that a device trace tells them apart.
#   demo/textures/splash.sh TEXMAKE OUTPUT-FOLDER [PIXELS-FOLDER]
# PIXELS-FOLDER, when given, keeps the drawn pixels (8-bit R, G, B, A, rows
# top first) as NAME.rgba for tests to compare with.
# Needs ImageMagick 6 (Debian package imagemagick).
set -euo pipefail
texmake=$1
out=$2
convert=${CONVERT:-/usr/bin/convert}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
keep=${3:-}

# A yellow sun over green hills under a night-blue sky.
"$convert" -size 192x108 xc:'#102040' +antialias \
    -fill '#f0c020' -draw 'circle 132,40 132,16' \
    -fill '#208040' -draw 'rectangle 0,76 191,107' -draw 'circle 40,84 40,58' \
    -depth 8 "rgba:$work/qlw_splash0.rgba"
"$texmake" 192 108 "$work/qlw_splash0.rgba" "$out/qlw_splash0.d3dtx" >/dev/null

# A white frame around three coloured bars on dark red.
"$convert" -size 128x72 xc:'#501018' +antialias \
    -fill white -draw 'rectangle 8,8 119,63' \
    -fill '#e03030' -draw 'rectangle 16,16 45,55' \
    -fill '#30c030' -draw 'rectangle 49,16 78,55' \
    -fill '#3050e0' -draw 'rectangle 82,16 111,55' \
    -depth 8 "rgba:$work/qlw_splash1.rgba"
"$texmake" 128 72 "$work/qlw_splash1.rgba" "$out/qlw_splash1.d3dtx" >/dev/null

# The meshes' textures: flat orange (the crate) and flat blue (the well).
"$convert" -size 8x8 xc:'#e08020' -depth 8 "rgba:$work/demo_crate.rgba"
"$texmake" 8 8 "$work/demo_crate.rgba" "$out/demo_crate.d3dtx" >/dev/null
"$convert" -size 8x8 xc:'#2060e0' -depth 8 "rgba:$work/demo_well.rgba"
"$texmake" 8 8 "$work/demo_well.rgba" "$out/demo_well.d3dtx" >/dev/null

# The yard's ground in flat sand and the well's roof in flat red.
"$convert" -size 8x8 xc:'#a08050' -depth 8 "rgba:$work/demo_ground.rgba"
"$texmake" 8 8 "$work/demo_ground.rgba" "$out/demo_ground.d3dtx" >/dev/null
"$convert" -size 8x8 xc:'#a03020' -depth 8 "rgba:$work/demo_roof.rgba"
"$texmake" 8 8 "$work/demo_roof.rgba" "$out/demo_roof.d3dtx" >/dev/null

# The panel's texture: two stripes, orange on the left half, green on the
# right.
"$convert" -size 8x8 xc:'#30c030' -fill '#e08020' -draw 'rectangle 0,0 3,7' -depth 8 "rgba:$work/demo_stripes.rgba"
"$texmake" 8 8 "$work/demo_stripes.rgba" "$out/demo_stripes.d3dtx" >/dev/null

# The adventure's sign: grey weathered boards with three dark lines of
# writing. Kept dull: lit, it must not pass for the figure's orange or the
# subtitles' white.
"$convert" -size 32x16 xc:'#6e6458' +antialias -fill '#3a3530' \
    -draw 'rectangle 5,3 26,4' -draw 'rectangle 5,7 22,8' -draw 'rectangle 5,11 24,12' \
    -depth 8 "rgba:$work/demo_sign.rgba"
"$texmake" 32 16 "$work/demo_sign.rgba" "$out/demo_sign.d3dtx" >/dev/null

if [ -n "$keep" ]; then
  mkdir -p "$keep"
  cp "$work"/*.rgba "$keep/"
fi
