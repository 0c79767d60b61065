#!/usr/bin/env bash
# The demo's walk boxes are what the walk-box tool writes from
# demo/walkboxes/walkboxes.txt, byte for byte, the same every time; the tool
# refuses faulty descriptions and then writes nothing.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
wboxmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$wboxmake" "$demo/walkboxes/walkboxes.txt" "$work/one" >/dev/null
"$wboxmake" "$demo/walkboxes/walkboxes.txt" "$work/two" >/dev/null
expect_committed_output "$work" WalkBoxes/ tools/make-demo-walkboxes.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default/WalkBoxes" | wc -l)" ] || { echo "demo walk boxes without a description"; exit 1; }
refused() {
  local text=$1 message=$2
  printf '%b' "$text" >"$work/bad.txt"
  rm -rf "$work/bad"
  if "$wboxmake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
    echo "wboxmake took: $text"; exit 1
  fi
  grep -qF "$message" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
  [ ! -e "$work/bad" ] || { echo "wboxmake wrote files for a bad description"; exit 1; }
}
# A triangle of a missing vertex, one facing down and one without area.
refused 'wbox good.wbox\nvertex 0 0 0\nvertex 0 0 1\nvertex 1 0 0\ntri 0 1 2\nwbox bad.wbox\nvertex 0 0 0\ntri 0 0 1\n' \
  "line 8: vertex 1 is not one of the 1"
refused 'wbox down.wbox\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 0 1\ntri 0 1 2\n' "down.wbox: triangle 0 does not face up"
refused 'wbox flat.wbox\nvertex 0 0 0\nvertex 1 0 0\nvertex 2 0 0\ntri 0 1 2\n' "flat.wbox: triangle 0 has no area"
refused 'vertex 0 0 0\n' 'line 1: "vertex" before the first wbox'
echo "demo walk boxes: ok"
