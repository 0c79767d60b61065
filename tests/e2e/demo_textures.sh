#!/usr/bin/env bash
# The demo's textures are what demo/textures/splash.sh draws and the texture
# tool wraps, byte for byte, the same every time.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
texmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$demo/textures/splash.sh" "$texmake" "$work/one"
"$demo/textures/splash.sh" "$texmake" "$work/two"
expect_committed_output "$work" Textures/ tools/make-demo-textures.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default/Textures" | wc -l)" ] || { echo "demo textures without a source"; exit 1; }
# Pixels that are not the size given are refused, and nothing is written.
printf 'abc' >"$work/short.rgba"
if "$texmake" 2 2 "$work/short.rgba" "$work/short.d3dtx" 2>"$work/err.txt"; then
  echo "texmake took 3 bytes for 2x2 texels"; exit 1
fi
grep -q "does not hold 2x2 RGBA texels" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/short.d3dtx" ] || { echo "texmake wrote a file for bad pixels"; exit 1; }
echo "demo textures: ok"
