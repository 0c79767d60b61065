#!/usr/bin/env bash
# The demo's meshes are what the mesh tool writes from demo/meshes/meshes.txt,
# byte for byte, the same every time.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
meshmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$meshmake" "$demo/meshes/meshes.txt" "$work/one" >/dev/null
"$meshmake" "$demo/meshes/meshes.txt" "$work/two" >/dev/null
expect_committed_output "$work" Meshes/ tools/make-demo-meshes.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default/Meshes" | wc -l)" ] || { echo "demo meshes without a description"; exit 1; }
# A triangle that names a vertex the set lacks is refused, and nothing is
# written, not even the meshes before it.
printf 'mesh good.d3dmesh\nset\nbox 1 1 1\nmesh bad.d3dmesh\nset\nvertex 0 0 0 0 1 0 0 0\ntriangle 0 0 1\n' >"$work/bad.txt"
if "$meshmake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "meshmake took a triangle of a missing vertex"; exit 1
fi
grep -q "line 7: vertex 1 is not one of the set's 1" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/bad" ] || { echo "meshmake wrote files for a bad description"; exit 1; }
# Skinning faults: each refused with its line, nothing written.
while IFS='|' read -r text expected; do
  printf "$text" >"$work/skin.txt"
  if "$meshmake" "$work/skin.txt" "$work/skin" 2>"$work/err.txt"; then
    echo "meshmake took: $text"; exit 1
  fi
  grep -qF "$expected" "$work/err.txt" || { echo "for $text:"; cat "$work/err.txt"; exit 1; }
  [ ! -e "$work/skin" ] || { echo "meshmake wrote files for: $text"; exit 1; }
done <<'CASES'
mesh a.d3dmesh\nset\nweights hip 1\nbox 1 1 1\n|line 3: weights before the mesh's bones
mesh a.d3dmesh\nbones hip knee\nset\nweights hip 0.5 knee 0.4\nbox 1 1 1\n|line 4: weights JOINT W ..., adding up to 1
mesh a.d3dmesh\nbones hip\nset\nweights knee 1\n|line 4: "knee" is not one of the mesh's bones
mesh a.d3dmesh\nset\nbox 1 1 1\nbones hip\n|line 4: bones come once, before the mesh's first set
mesh a.d3dmesh\nbones hip hip\n|line 2: the bone "hip" is given twice
CASES
echo "demo meshes: ok"
