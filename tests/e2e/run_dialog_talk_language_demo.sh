#!/usr/bin/env bash
# The demo's conversation with the figure across a change of the game
# language, end to end: a copy of the demo with the graph dialog system
# switched on boots into DialogTalkLanguageDemo.lua, which runs the talk in
# English, switches the game language to German while the graph stays
# loaded, and runs it again. The second run must speak the German lines,
# each with its German voice (a voice that cannot be opened leaves its line
# without length and the talk ends early).
set -euo pipefail
game=$1
demo=$2
datamake=$3
e2e=$(cd "$(dirname "$0")" && pwd)
source "$e2e/isolated_env.sh"
copy_demo_quitting_after 100000 'dofile("DialogTalkLanguageDemo.lua")
ThreadStart(function() while not DialogTalkLanguageDone do Yield() end EngineQuit() end)'
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
printf '%s\n' 'file "dialog_system_info.prop"' '"Dialog System Version" int 2' >"$work/dialogs.txt"
"$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
cd "$work/demo"
run_game_once
expected='Talk language: KEEPER: Good morning, Ada.
Talk language: KEEPER: Will you open the gate?
Talk language: FIGURE: Safe travels.
Talk language: run ended in english
Talk language: KEEPER: Guten Morgen, Ada.
Talk language: KEEPER: Machst du das Tor auf?
Talk language: FIGURE: Gute Reise.
Talk language: run ended in german'
expect_lines 'Talk language: .*' "$expected" talk
for damage in 'Unable to open "talk_german' 'zero length'; do
  if grep -q "$damage" "$work/run.log"; then
    grep "$damage" "$work/run.log"
    echo "a line of the talk could not be played"
    exit 1
  fi
done
echo "dialog talk language demo: ok"
