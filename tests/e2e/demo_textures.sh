#!/usr/bin/env bash
# The demo's textures are what demo/textures/splash.sh draws and the texture
# tool wraps, byte for byte, the same every time.
set -euo pipefail
texmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$demo/textures/splash.sh" "$texmake" "$work/one"
"$demo/textures/splash.sh" "$texmake" "$work/two"
diff -r "$work/one" "$work/two" || { echo "two runs differ"; exit 1; }
count=0
for file in "$work/one"/*; do
  name=${file##*/}
  cmp "$file" "$demo/Pack/default/Textures/$name" || {
    echo "demo/Pack/default/Textures/$name is not the tool's output: run tools/make-demo-textures.sh"; exit 1; }
  count=$((count + 1))
done
[ "$count" -eq "$(ls "$demo/Pack/default/Textures" | wc -l)" ] || { echo "demo textures without a source"; exit 1; }
# Pixels that are not the size given are refused, and nothing is written.
printf 'abc' >"$work/short.rgba"
if "$texmake" 2 2 "$work/short.rgba" "$work/short.d3dtx" 2>"$work/err.txt"; then
  echo "texmake took 3 bytes for 2x2 texels"; exit 1
fi
grep -q "does not hold 2x2 RGBA texels" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/short.d3dtx" ] || { echo "texmake wrote a file for bad pixels"; exit 1; }
echo "demo textures: ok"
