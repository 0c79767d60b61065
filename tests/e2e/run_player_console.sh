#!/usr/bin/env bash
# What a player's console shows of the adventure, over the real executable:
# no sound card (OpenAL Soft's ALSA back end alone, on an ALSA configuration
# whose default device leads nowhere on any machine, OpenAL Soft's log level
# left to the engine), a talk with the keeper (a click on him, key 2 ending
# it), and a save the user folder cannot take (a folder in the save's
# place). The console (standard output and error, as a terminal shows them)
# holds the one line "no audio output device, sound runs silent" and none of
# the sound libraries' own ("ALSA lib", "AL lib"), no line per spoken line
# about its generated chore, and the failed save as a player can act on it:
# the file and the system's reason, without the file code's class name.
# Asked for (ENGINE_CONSOLE_LEVEL=2), the same run shows those details: the
# libraries' lines, the generated chores with their nodes' ids, the file
# code's own lines. A clean start with a display, through the whole
# adventure, has few lines of its own (the block at the end).
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
export ALSOFT_DRIVERS=alsa ALSA_CONFIG_PATH="$here/fixtures/alsa_nowhere.conf"
unset ALSOFT_LOGLEVEL ENGINE_CONSOLE_LEVEL
mkdir -p "$HOME/Documents/Quillory Games/Pack/Adventure.save"
copy_demo_quitting_after 6000 "$(cat "$here/thread_steps.lua" - <<'LUA'
DemoAdventure = "play"
dofile("Adventure.lua")
ThreadStart(function()
    Until(function() return AdventureEvents.ready end)
    -- A click on the keeper, where the camera shows him.
    local mark = AgentCreate("ConsoleMark", "module_null.prop",
                             {x = AdventureKeeperPos.x, y = 2, z = AdventureKeeperPos.z}, {x = 0, y = 0, z = 0},
                             AdventureScene)
    Yield()
    local at = AgentGetScreenPos(mark)
    CursorSetPos({x = at.x, y = at.y})
    Yield()
    Yield()
    InputMapperQueueEvent(768, 0)
    Until(function() return AdventureEvents.offered > 0 end)
    InputMapperQueueEvent(50, 0)
    Until(function() return AdventureEvents.talks > 0 end)
    InputMapperQueueEvent(116, 0)
    Until(function() return AdventureEvents.notice ~= nil end)
    quitting = true
    EngineQuit()
end)
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
save="$HOME/Documents/Quillory Games/Pack/Adventure.save"

run_game_once
cp "$work/run.log" "$work/player.log"
# The talk was spoken and the save failed: what the lines below are about.
grep -q '^Adventure: subtitle Safe travels\.$' "$work/player.log" || { cat "$work/player.log"; echo "the talk was not spoken"; exit 1; }
grep -q '^Adventure: saved nil' "$work/player.log" || { cat "$work/player.log"; echo "the save did not fail"; exit 1; }
bad=$(grep -E 'ALSA lib|AL lib|Generating temp chore|FileWin32' "$work/player.log" || true)
[ -z "$bad" ] || { echo "$bad"; echo "the player's console holds lines meant for whoever asks for them"; exit 1; }
[ "$(grep -c 'no audio output device, sound runs silent' "$work/player.log")" -eq 1 ] ||
  { cat "$work/player.log"; echo "no single line about the missing audio device"; exit 1; }
grep -qxF "Unable to write \"$save\": Is a directory" "$work/player.log" ||
  { cat "$work/player.log"; echo "the failed save does not name the file and the reason"; exit 1; }

# Asked for: the details.
ENGINE_CONSOLE_LEVEL=2 run_game_once
# What the sound libraries say is theirs and changes with their versions:
# only that ALSA's reports come through again, in our handler's form.
for detail in '^ALSA lib [^ ]+:[0-9]+:\(' \
  'Generating temp chore for Dialog Exchange Node "demo_talk\.dlog: dlg_id: [0-9]+"' 'FileWin32::(Open|Close)'; do
  grep -qE "$detail" "$work/run.log" || { echo "asked for, the details lack a line matching: $detail"; exit 1; }
done
# The failed save above is the player's one clear line: no line of the
# engine's naming a class's function ("SaveGame::Write") beside it.
named=$(grep -E '[A-Za-z]+::[A-Za-z]' "$work/player.log" || true)
[ -z "$named" ] || { echo "$named"; echo "the player's console names the engine's functions"; exit 1; }

# A clean start with a display, as the run command gives it (the launcher
# page, clicked through before and after the game, and full screen on a
# virtual display whose one mode is not the size the window preferences
# hold), playing the whole adventure through. Besides the adventure's own
# lines, the console holds a few: where the player's files go, what was
# saved. No internal names (a class's "Name::Function", the engine's
# parts), no paths but the user folder's, no note of new preferences or of a
# full-screen size nobody asked for.
source "$here/virtual_display.sh"
set_demo_adventure playthrough
rm -rf "$work/demo" "$HOME/Documents"
cp -r "$demo" "$work/demo"
unset ENGINE_GFX ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
status=0
(cd "$work/demo" && exec env "${engine_leak_env[@]}" \
  ENGINE_LAUNCHER_SCRIPT="document.getElementsByTagName('button')[%u - 1].click()" "$game") >"$work/clean.log" 2>&1 ||
  status=$?
[ "$status" -eq 0 ] || { cat "$work/clean.log"; echo "clean start: exit code $status"; exit 1; }
check_engine_leaks "$work/clean.log" "clean start"
grep -q '^Adventure: quit$' "$work/clean.log" || { cat "$work/clean.log"; echo "clean start: the adventure did not end"; exit 1; }
engine=$(sed -n '/^=================================================================$/q;p' "$work/clean.log" |
  grep -vE '^(Adventure: |Playthrough)' || true)
echo "clean start, the engine's lines:"
printf '%s\n' "$engine"
bad=$(printf '%s\n' "$engine" | grep -E '[A-Za-z]+::[A-Za-z]|InitGlobalArchives|SyncFs|Creating preferences|does not support' || true)
[ -z "$bad" ] || { echo "$bad"; echo "clean start: lines meant for whoever asks for them"; exit 1; }
paths=$(printf '%s\n' "$engine" | grep -F "$work" | grep -vxF "[1] User directory is: $HOME/Documents/Quillory Games/Pack/" || true)
[ -z "$paths" ] || { echo "$paths"; echo "clean start: paths other than where the player's files go"; exit 1; }
[ "$(printf '%s\n' "$engine" | grep -c .)" -le 4 ] || { echo "clean start: more than 4 lines of the engine's own"; exit 1; }
echo "player console: ok"
