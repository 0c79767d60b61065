#!/usr/bin/env bash
# The demo's dialog graphs are what the dialog tool writes from
# demo/dialogs/graphs.txt, byte for byte, the same every time.
set -euo pipefail
source "$(dirname "$0")/tool_output.sh"
dlogmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dlogmake" "$demo/dialogs/graphs.txt" "$work/one" >/dev/null
"$dlogmake" "$demo/dialogs/graphs.txt" "$work/two" >/dev/null
expect_committed_output "$work" "" tools/make-demo-graphs.sh
[ "$output_count" -eq "$(ls "$demo/Pack/default" | grep -c '\.dlog$')" ] || { echo "demo graphs without a description"; exit 1; }
# A jump to a node the graph lacks is refused, and nothing is written, not
# even the graph before it.
printf 'dlog good.dlog 1\nfolder F\nchain C\nnode start S\ndlog bad.dlog 2\nfolder F\nchain C\nnode jump J to=Nowhere\n' >"$work/bad.txt"
if "$dlogmake" "$work/bad.txt" "$work/bad" 2>"$work/err.txt"; then
  echo "dlogmake took a jump to a missing node"; exit 1
fi
grep -q "a jump to Nowhere, which is no node of bad.dlog" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
[ ! -e "$work/bad" ] || { echo "dlogmake wrote files for a bad description"; exit 1; }
printf 'dlog a.dlog 1\nfolder F\nchain C\nnode start S\nchoice X\n' >"$work/bad2.txt"
if "$dlogmake" "$work/bad2.txt" "$work/bad2" 2>"$work/err.txt"; then
  echo "dlogmake took a choice after a start node"; exit 1
fi
grep -q "line 5: a choice that follows no choices node" "$work/err.txt" || { cat "$work/err.txt"; exit 1; }
echo "demo graphs: ok"
