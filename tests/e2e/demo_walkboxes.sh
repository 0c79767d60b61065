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
# refused_file DESCRIPTION MESSAGE: the tool fails with MESSAGE and writes
# neither walk boxes nor places.
refused_file() {
  local description=$1 message=$2
  rm -rf "$work/bad" "$work/bad.lua"
  if "$wboxmake" "$description" "$work/bad" "$work/bad.lua" 2>"$work/err.txt"; then
    echo "wboxmake took: $(cat "$description")"; exit 1
  fi
  grep -qF "$message" "$work/err.txt" || { echo "expected: $message"; cat "$work/err.txt"; exit 1; }
  [ ! -e "$work/bad" ] && [ ! -e "$work/bad.lua" ] || { echo "wboxmake wrote files for a bad description"; exit 1; }
}
refused() {
  printf '%b' "$1" >"$work/bad.txt"
  refused_file "$work/bad.txt" "$2"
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
# Things and spots where the figure cannot stand: a thing off the ground or
# on another's cut-out, a spot off the ground, on its edge, in a hole or in a
# cut-out (its own thing's too).
ground='wbox s.wbox\nground rect 0 8 0 8\nthing Well 2 2\ncut rect -1 1 -1 1\n'
while IFS='|' read -r text message; do
  refused "$ground$text\n" "$message"
done <<'CASES'
thing Crate 9 2|line 5: thing Crate (9, 2) is off the ground
thing Crate 2.5 2|line 5: thing Crate (2.5, 2) is inside Well's cut-out (line 4)
spot draw 0 7|line 5: spot draw of Well (2, 9) is off the ground
spot draw 0 6|line 5: spot draw of Well (2, 8) is on the ground's edge
spot draw 0.5 0.5|line 5: spot draw of Well (2.5, 2.5) is inside Well's cut-out (line 4)
hole rect 5 7 5 7\nthing Keeper 4 6\nspot talk 2 0|line 7: spot talk of Keeper (6, 6) is inside the hole of line 5
thing Keeper 6 6\nspot talk -3 -4|line 6: spot talk of Keeper (3, 2) is on the edge of Well's cut-out (line 4)
CASES
# The demo's crate moved two units left puts the keeper's talk spot on its
# cut-out's edge: the figure would talk standing behind the crate.
sed 's/^thing Crate 0 2.5$/thing Crate -2 2.5/' "$demo/walkboxes/walkboxes.txt" >"$work/crate.txt"
! cmp -s "$work/crate.txt" "$demo/walkboxes/walkboxes.txt" || { echo "no crate line to move"; exit 1; }
refused_file "$work/crate.txt" "spot talk of Keeper (-2, 3.5) is on the edge of Crate's cut-out"
# A fault in the second walk box leaves the files of the first, and the
# places, as they were.
printf 'wbox a.wbox\nground rect 0 4 0 4\nthing Well 1 1\n' >"$work/first.txt"
"$wboxmake" "$work/first.txt" "$work/kept" "$work/kept.lua" >/dev/null
cp -r "$work/kept" "$work/kept-before"; cp "$work/kept.lua" "$work/kept-before.lua"
printf 'wbox a.wbox\nground rect 0 5 0 5\nthing Well 2 2\nwbox b.wbox\nground rect 0 4 0 4\nthing Well 9 9\n' \
  >"$work/second.txt"
if "$wboxmake" "$work/second.txt" "$work/kept" "$work/kept.lua" 2>"$work/err.txt"; then
  echo "wboxmake took a thing off the second walk box's ground"; exit 1
fi
grep -qF "line 6: thing Well (9, 9) is off the ground" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
diff -r "$work/kept-before" "$work/kept" && cmp "$work/kept-before.lua" "$work/kept.lua" ||
  { echo "a fault in the second walk box changed the first's files"; exit 1; }
# A thing moved is one line: its cut-out and its spots go with it.
printf 'wbox s.wbox\nground rect 0 8 0 8\nthing Keeper 5 6\ncut rect -0.5 0.5 -0.5 0.5\nspot talk 1 -0.5\n' >"$work/moved.txt"
"$wboxmake" "$work/moved.txt" "$work/moved" "$work/moved.lua" >/dev/null
grep -qxF '        Keeper = {x = 5, z = 6, talk = {x = 6, z = 5.5}},' "$work/moved.lua" || { cat "$work/moved.lua"; exit 1; }
echo "demo walk boxes: ok"
