#!/usr/bin/env bash
# The demo's style guides are what the style tool writes from
# demo/styles/styles.txt, byte for byte, the same every time; descriptions
# with a fault write nothing.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
stylemake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$stylemake" "$demo/styles/styles.txt" "$work/one" >/dev/null
"$stylemake" "$demo/styles/styles.txt" "$work/two" >/dev/null
expect_committed_output "$work" "" tools/make-demo-styles.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default" | grep -c '\.style$')" ] || { echo "demo style guides without a description"; exit 1; }
# Each fault, in a second guide after a good one: the tool fails with the
# line's message and writes neither guide.
good='style good.style\nclass calm\ngroup Default idle=a.anm\n'
while IFS='|' read -r text message; do
  printf "$good$text\n" >"$work/bad.txt"
  if "$stylemake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
    echo "stylemake took: $text"; exit 1
  fi
  grep -qF "$message" "$work/err.txt" || { echo "for: $text"; cat "$work/err.txt"; exit 1; }
  [ ! -e "$work/bad" ] || { echo "stylemake wrote files for: $text"; exit 1; }
done <<'CASES'
style bad.style\nclass sad\npalette P group=Missing|line 6: no group Missing in class sad
style bad.style\nclass sad\ngroup Default idle=sad.png|line 6: idle names an animation (.anm) or a chore (.chore), not sad.png
style bad.style\nclass sad\ngroup Default transition=-1|line 6: transition takes seconds, not -1
style bad.style\nclass sad\nclass SAD|line 6: a second class SAD
style bad.style\nclass sad\ngroup A\ngroup a|line 7: a second group a in class sad
style bad.style\nclass sad\ngesture a.anm|line 6: a gesture before any palette of the class
style bad.style\ngroup A|line 5: group before any class
style bad.style|bad.style has no class
style good.style|line 4: good.style is described twice
CASES
echo "demo styles: ok"
