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
# Lines timed by their voices: faults of the description and of the pack
# folder's databases and voices, each naming its line.
pack=$demo/Pack/default
while IFS='|' read -r text folder message; do
  printf '%b' "$text" >"$work/bad.txt"
  rm -rf "$work/bad"
  if "$choremake" "$work/bad.txt" "$work/bad" ${folder:+"$folder"} 2>"$work/err.txt"; then
    echo "choremake took: $text"; exit 1
  fi
  grep -qF "$message" "$work/err.txt" || { echo "for: $text"; cat "$work/err.txt"; exit 1; }
  [ ! -e "$work/bad" ] || { echo "choremake wrote files for: $text"; exit 1; }
done <<CASES
chore c.chore lines\nline 1.langres\nrole Figure 0\n||c.chore: its lines take their lengths from the voices: name the pack folder
chore c.chore lines\nline 3.langres\nrole Figure 0\n|$pack|c.chore: line 2: 3.langres: no game language database in $pack/Language gives record 3 a voice
chore c.chore lines\nline one.langres\n|$pack|line 2: line needs ID.langres
chore c.chore lines\nline 1.langres\nblock 0 1\n|$pack|line 3: a line's block follows its voice
chore c.chore 1\nline 1.langres\nrole Figure 0\n|$pack|c.chore: its lines speak for
chore c.chore lines\ntrack a.anm 1\nrole Figure 0\n|$pack|c.chore: its length is its lines', and it has none
chore c.chore lines\nline 1.langres\nrole Figure 0\n|$work|no game language database in $work/Language gives record 1 a voice
CASES
# A voice the database names that is not in the pack folder.
mkdir -p "$work/pack/Language"
cp "$pack/Language/english.langdb" "$work/pack/Language/"
printf 'chore c.chore lines\nline 1.langres\nrole Figure 0\n' >"$work/bad.txt"
if "$choremake" "$work/bad.txt" "$work/bad" "$work/pack" 2>"$work/err.txt"; then
  echo "choremake timed a line without its voice"; exit 1
fi
grep -qF "record 1 of english.langdb speaks figure_english_1.vox, which is not below $work/pack" "$work/err.txt" ||
  { cat "$work/err.txt"; exit 1; }
echo "demo chores: ok"
