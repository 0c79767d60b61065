#!/usr/bin/env bash
# The demo's classic dialog resources are what the dialog tool writes from
# demo/dialogs/dialogs.txt, byte for byte, the same every time; every chore
# that the demo's dialogs name (the exchanges of its classic dialogs and the
# nodes of its dialog graphs, demo/dialogs/graphs.txt) is shipped.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
dlgmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dlgmake" "$demo/dialogs/dialogs.txt" "$work/one" >/dev/null
"$dlgmake" "$demo/dialogs/dialogs.txt" "$work/two" >/dev/null
expect_committed_output "$work" "" tools/make-demo-dialogs.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default"/*.dlg | wc -l)" ] || { echo "demo dialogs without a description"; exit 1; }
# A line outside an exchange is refused, and nothing is written.
printf 'resource good.dlg\nsolo A\nexchange\nline 1\nresource bad.dlg\nsolo B\nline 2\n' >"$work/bad.txt"
if "$dlgmake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "dlgmake took a line without an exchange"; exit 1
fi
grep -q "line 7: a line needs an exchange" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/bad" ] || { echo "dlgmake wrote files for a bad description"; exit 1; }
printf 'resource good.dlg\nsolo A\nexchange\nends soon\n' >"$work/bad.txt"
if "$dlgmake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "dlgmake took an exit value that is neither branch nor dialog"; exit 1
fi
grep -q "line 4: ends is followed by branch or dialog" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
named=$( (sed -n 's/#.*//; s/^exchange[[:space:]]\{1,\}\([^[:space:]]*\).*/\1/p' "$demo/dialogs/dialogs.txt"
  grep -o 'chore=[^[:space:]]*' "$demo/dialogs/graphs.txt" | cut -d= -f2) | sort -u)
[ -n "$named" ] || { echo "the demo's dialogs name no chore"; exit 1; }
for chore in $named; do
  [ -f "$demo/Pack/default/Chores/$chore" ] || { echo "the demo's dialogs name $chore, which is not shipped"; exit 1; }
done
echo "demo dialogs: ok"
