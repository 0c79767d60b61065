#!/usr/bin/env bash
# The demo's classic dialogs, end to end: a copy of the demo, with the graph
# dialog system switched off in its "dialog_system_info.prop" (written here
# by the property tool), boots into ClassicDialogDemo.lua, which runs the
# dialog "Greeter" (a choice, a jump to a branch whose enter item waves,
# playing its chore, and ends the dialog) and then the solo item "Shout". The dialog user-interface events and the script's own
# lines must be exactly these, in this order. The lines show as timed text
# for seconds of game time: the script quits when the solo item is over,
# and the frame limit only guards against a hang.
set -euo pipefail
game=$1
demo=$2
datamake=$3
source "$(dirname "$0")/isolated_env.sh"
copy_demo_quitting_after 30000 'dofile("ClassicDialogDemo.lua")'
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
printf '%s\n' 'file "dialog_system_info.prop"' '"Dialog System Version" int 1' >"$work/dialogs.txt"
"$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
cd "$work/demo"
run_game_once
expected='Classic: run 1 running true
Classic: dialog begin 1
Classic: branch begin 1
Classic: choices Ask about the gate
Classic: picked Ask about the gate
Classic: item begin 1
Classic: exchange begin 1
Classic: exchange end 1
Classic: item end 1
Classic: branch begin 1
Classic: item begin 1
Classic: exchange begin 1
Classic: exchange end 1
Classic: item end 1
Classic: branch end 1
Classic: dialog end 1
Classic: dialog over, running false
Classic: solo 2 is a solo item true
Classic: dialog begin 2
Classic: item begin 2
Classic: exchange begin 2
Classic: exchange end 2
Classic: item end 2
Classic: dialog end 2
Classic: solo over'
expect_lines 'Classic: .*' "$expected" classic
# Every chore the dialogs name is there: none is missing.
if grep -q 'Unable to open "[^"]*\.chore"' "$work/run.log"; then
  grep 'Unable to open' "$work/run.log"; echo "a chore of the dialogs is missing"; exit 1
fi
echo "classic dialog demo: ok"
