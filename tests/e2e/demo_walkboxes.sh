#!/usr/bin/env bash
# The demo's walk boxes, and the places of their things that the adventure's
# script reads (WalkBoxThings.lua), are what the walk-box tool writes from
# demo/walkboxes/walkboxes.txt, byte for byte, the same every time; the tool
# refuses faulty descriptions and then writes nothing.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
wboxmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$wboxmake" "$demo/walkboxes/walkboxes.txt" "$work/one" "$work/one-things.lua" >/dev/null
"$wboxmake" "$demo/walkboxes/walkboxes.txt" "$work/two" "$work/two-things.lua" >/dev/null
cmp "$work/one-things.lua" "$work/two-things.lua" || { echo "two runs of the tool differ"; exit 1; }
cmp "$work/one-things.lua" "$demo/Pack/default/WalkBoxThings.lua" ||
  { echo "demo/Pack/default/WalkBoxThings.lua is not the tool's output: run tools/make-demo-walkboxes.sh"; exit 1; }
rm "$work/one-things.lua" "$work/two-things.lua"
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
# Shapes: faults of a shape, a thing, a spot, and shapes mixed with listed
# vertices.
refused 'wbox s.wbox\nground rect 0 4 0 4\nhole rect 1 0 1 2\n' "line 3: hole: rect needs X0 X1 Z0 Z1"
refused 'wbox s.wbox\nground rect 0 4 0 4\ncut rect 1 2 1 2\n' "line 3: a cut-out needs a thing"
refused 'wbox s.wbox\nground rect 0 4 0 4\nspot talk 1 0\n' "line 3: a spot needs a thing"
refused 'wbox s.wbox\nground rect 0 4 0 4\nthing Well 1 1\nthing Well 2 2\n' "line 4: a second thing Well"
refused 'wbox s.wbox\nground rect 0 4 0 4\nthing the-well 1 1\n' "line 3: thing needs a NAME"
refused 'wbox s.wbox\nground rect 0 4 0 4\nthing Well 1 1\nspot x 1 0\n' "line 4: a spot is not named x or z"
refused 'wbox s.wbox\nground rect 0 4 0 4\nvertex 0 0 0\n' "line 3: a wbox is listed vertices or shapes, not both"
refused 'wbox s.wbox\nhole rect 0 4 0 4\n' "s.wbox: shapes without a ground"
refused 'wbox s.wbox\nground rect 0 4 0 4\nhole rect -1 5 -1 5\n' "s.wbox: no ground is left walkable"
# A thing moved is one line: its cut-out and its spots go with it.
printf 'wbox s.wbox\nground rect 0 8 0 8\nthing Keeper 5 6\ncut rect -0.5 0.5 -0.5 0.5\nspot talk 1 -0.5\n' >"$work/moved.txt"
"$wboxmake" "$work/moved.txt" "$work/moved" "$work/moved.lua" >/dev/null
grep -qxF '        Keeper = {x = 5, z = 6, talk = {x = 6, z = 5.5}},' "$work/moved.lua" || { cat "$work/moved.lua"; exit 1; }
echo "demo walk boxes: ok"
