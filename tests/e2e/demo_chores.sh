#!/usr/bin/env bash
# The demo's chores are what the chore tool writes from
# demo/chores/chores.txt, byte for byte, the same every time (the look-at
# chore's and the reach chore's embedded objects and track settings among
# them).
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
choremake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$choremake" "$demo/chores/chores.txt" "$work/one" "$demo/Pack/default" >/dev/null
"$choremake" "$demo/chores/chores.txt" "$work/two" "$demo/Pack/default" >/dev/null
expect_committed_output "$work" Chores/ tools/make-demo-chores.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default/Chores" | wc -l)" ] || {
  echo "demo chores without a description"; exit 1; }
# A role of a track the chore lacks is refused, and nothing is written.
printf 'chore c.chore 1\ntrack a.anm 1\nrole Figure 0 1\n' >"$work/bad.txt"
if "$choremake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "choremake took a role of a missing track"; exit 1
fi
grep -q "line 3: track 1 is not one of the chore's" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/bad" ] || { echo "choremake wrote files for a bad description"; exit 1; }
# So is an embedded track of a type that is not registered, though the chore
# before it is sound, and a setting whose value is not of its type.
printf 'chore a.chore 1\ntrack a.anm 1\nrole Figure 0\nchore b.chore 1\nembedded NoSuchType b 1\nrole Figure 0\n' \
  >"$work/bad.txt"
if "$choremake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "choremake embedded an unknown type"; exit 1
fi
grep -q "b.chore: no registered type NoSuchType to embed" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/bad" ] || { echo "choremake wrote files for a bad description"; exit 1; }
printf 'chore c.chore 1\nembedded Procedural_LookAt c 1\nsetting "Use Private Node" bool maybe\n' >"$work/bad.txt"
if "$choremake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "choremake took a bool setting of maybe"; exit 1
fi
grep -q 'line 3: setting "Use Private Node" has no bool value' "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
printf 'chore c.chore 1\nembedded InverseKinematicsAttach c 1\nsetting "Target Node" Symbol\n' >"$work/bad.txt"
if "$choremake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "choremake took a Symbol setting without a name"; exit 1
fi
grep -q 'line 3: setting "Target Node" has no Symbol value' "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
echo "demo chores: ok"
