#!/usr/bin/env bash
# The demo's classic dialog resources are what the dialog tool writes from
# demo/dialogs/dialogs.txt, byte for byte, the same every time.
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
echo "demo dialogs: ok"
