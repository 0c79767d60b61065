#!/usr/bin/env bash
# The demo's conversation with the figure, end to end: a copy of the demo,
# with the graph dialog system switched on (its "dialog_system_info.prop",
# written here by the property tool), boots into DialogTalkDemo.lua, which
# runs the talk twice. The nodes reached, the answers offered and picked and
# the lines spoken must be exactly these, in this order: the first run picks
# the kind answer, jumps back to the question and then picks the rude one,
# which leads to the exit; the second run takes the rude one at once. Each
# exchange speaks its voiced line and the talk waits for it: its subtitle
# shows and goes before the next node begins. The run quits when the talk is
# done, however long the voices take.
set -euo pipefail
game=$1
demo=$2
datamake=$3
source "$(dirname "$0")/isolated_env.sh"
copy_demo_quitting_after 100000 'dofile("DialogTalkDemo.lua")
ThreadStart(function() while not DialogTalkDone do Yield() end EngineQuit() end)'
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
printf '%s\n' 'file "dialog_system_info.prop"' '"Dialog System Version" int 2' >"$work/dialogs.txt"
"$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
cd "$work/demo"
run_game_once
expected='Talk: node dlg_id: 7103
Talk: node dlg_id: 7104
Talk: subtitle shows NARRATOR: Good morning, Ada.
Talk: subtitle goes
Talk: node dlg_id: 7105
Talk: subtitle shows NARRATOR: Will you open the gate?
Talk: subtitle goes
Talk: node dlg_id: 7106
Talk: offered dlg_id: 7107, dlg_id: 7111
Talk: picked dlg_id: 7107
Talk: node dlg_id: 7115
Talk: node dlg_id: 7109
Talk: subtitle shows NARRATOR: Thank you kindly.
Talk: subtitle goes
Talk: node dlg_id: 7110
Talk: node dlg_id: 7105
Talk: subtitle shows NARRATOR: Will you open the gate?
Talk: subtitle goes
Talk: node dlg_id: 7106
Talk: offered dlg_id: 7107, dlg_id: 7111
Talk: picked dlg_id: 7111
Talk: node dlg_id: 7115
Talk: node dlg_id: 7113
Talk: subtitle shows NARRATOR: Safe travels.
Talk: subtitle goes
Talk: node dlg_id: 7114
Talk: run 1 ended
Talk: node dlg_id: 7103
Talk: node dlg_id: 7104
Talk: subtitle shows NARRATOR: Good morning, Ada.
Talk: subtitle goes
Talk: node dlg_id: 7105
Talk: subtitle shows NARRATOR: Will you open the gate?
Talk: subtitle goes
Talk: node dlg_id: 7106
Talk: offered dlg_id: 7107, dlg_id: 7111
Talk: picked dlg_id: 7111
Talk: node dlg_id: 7115
Talk: node dlg_id: 7113
Talk: subtitle shows NARRATOR: Safe travels.
Talk: subtitle goes
Talk: node dlg_id: 7114
Talk: run 2 ended'
expect_lines 'Talk: .*' "$expected" talk
echo "dialog talk demo: ok"
