#!/usr/bin/env bash
# The demo's font is what demo/fonts/fonts.sh draws with the font tool, byte
# for byte, the same every time.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
fontmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$demo/fonts/fonts.sh" "$fontmake" "$work/one"
"$demo/fonts/fonts.sh" "$fontmake" "$work/two"
expect_committed_output "$work" Fonts/ tools/make-demo-fonts.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default/Fonts" | wc -l)" ] || { echo "demo fonts without a source"; exit 1; }
# A file that is not an outline font is refused, and nothing is written.
printf 'not a font' >"$work/bad.ttf"
if "$fontmake" "$work/bad.ttf" 12 "$work/bad.font" 2>"$work/err.txt"; then
  echo "fontmake took a file that is not a font"; exit 1
fi
grep -q "is not an outline font" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/bad.font" ] || { echo "fontmake wrote a file for a bad font"; exit 1; }
echo "demo fonts: ok"
