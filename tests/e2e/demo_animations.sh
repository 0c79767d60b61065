#!/usr/bin/env bash
# The demo's skeleton and animations are what the animation tool writes from
# demo/animations/animations.txt, byte for byte, the same every time.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
animmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$animmake" "$demo/animations/animations.txt" "$work/one" >/dev/null
"$animmake" "$demo/animations/animations.txt" "$work/two" >/dev/null
expect_committed_output "$work" Animations/ tools/make-demo-animations.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default/Animations" | wc -l)" ] || {
  echo "demo animations without a description"; exit 1; }
# A key of a joint the skeleton lacks is refused, and nothing is written.
printf 'skeleton s.skl\njoint a - 0 1 0\nanimation good.anm 1\nvalue a\nkey 0 knot 0 0 1 0 0 1 0\nvalue b\n' >"$work/bad.txt"
if "$animmake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "animmake took a value of a missing joint"; exit 1
fi
grep -q "line 6: joint b is not one of the skeleton's" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/bad" ] || { echo "animmake wrote files for a bad description"; exit 1; }
# A texture field that cannot be keyed is refused too.
printf 'animation slide.anm 1\ntexture a.d3dtx spin\nnumber 0 knot 1\n' >"$work/bad2.txt"
if "$animmake" "$work/bad2.txt" "$work/bad2" 2>"$work/err2.txt"; then
  echo "animmake took a texture field it cannot key"; exit 1
fi
grep -q "line 2: field spin is not moveu, movev, scaleu, scalev or rotate" "$work/err2.txt" || { cat "$work/err2.txt"; exit 1; }
# So is a swing whose data is neither plain nor homogenized.
printf 'skeleton s.skl\njoint a - 0 1 0\nanimation sway.anm 1\nswing a 0 0 1 30 5 scaled\n' >"$work/bad3.txt"
if "$animmake" "$work/bad3.txt" "$work/bad3" 2>"$work/err3.txt"; then
  echo "animmake took a swing of scaled data"; exit 1
fi
grep -q "line 4: a swing is plain or homogenized" "$work/err3.txt" || { cat "$work/err3.txt"; exit 1; }
# The keyword plain is the default said aloud: the same bytes as without it.
printf 'skeleton s.skl\njoint a - 0 1 0\nanimation sway.anm 1\nswing a 0 0 1 30 5\nvalue a\nkey 0 knot 0 0 1 0 0 1 0\n' >"$work/bare.txt"
printf 'skeleton s.skl\njoint a - 0 1 0\nanimation sway.anm 1\nswing a 0 0 1 30 5 plain\nvalue a plain\nkey 0 knot 0 0 1 0 0 1 0\n' >"$work/plain.txt"
"$animmake" "$work/bare.txt" "$work/bare" >/dev/null
"$animmake" "$work/plain.txt" "$work/plain" 2>"$work/err4.txt" >/dev/null || { echo "animmake refused plain"; cat "$work/err4.txt"; exit 1; }
cmp -s "$work/bare/sway.anm" "$work/plain/sway.anm" || { echo "plain changed the animation"; exit 1; }
echo "demo animations: ok"
