#!/usr/bin/env bash
# The console of a plain run of the per-subsystem demos (the registry value
# Demo\Adventure "off" alone: the demos' detailed results off, as a game
# author runs them): fewer than 60 lines, exactly these, each
# one something a game author wants: where the player's files go, the
# warnings the demo means, and a line or two per demo. Folders are written
# with this system's forward slashes; the other folders, the localized
# folders switched on, the preferences made and saved, the cache's and
# loaders' reports stay in the console's ring (ENGINE_CONSOLE_LEVEL shows
# them). The demos' order depends on the clock, so the lines are compared as
# a sorted list; the run begins with the user folder and ends with the
# shutdown callback. No line holds a backslash, and no line comes twice.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
rm "$XDG_CONFIG_HOME/Quillory Games/registry.txt"
set_demo_adventure off
enter_demo_with_short_splash
run_game_once
shown=$(sed -e "s|$work/demo|<demo>|g" -e "s|$HOME|<home>|g" "$work/run.log")
count=$(printf '%s\n' "$shown" | wc -l)
[ "$count" -lt 60 ] || { echo "$shown"; echo "$count lines, not fewer than 60"; exit 1; }
[ "$(printf '%s\n' "$shown" | head -1)" = "[1] User directory is: <home>/Documents/Quillory Games/Pack/" ] || { echo "$shown"; echo "the run does not begin with the user folder"; exit 1; }
[ "$(printf '%s\n' "$shown" | tail -1)" = "Engine API: shutdown callback" ] || { echo "$shown"; echo "the run does not end with the shutdown callback"; exit 1; }
expected=$(cat <<'LINES'
Agent "Well" is not a camera.
Cameras: ahead of the gate camera at 0.5 0.5, depth 4
Classic dialogs: Greeter, Shout, Title; Shout has 1 exchange
Controller: waited to the end, playing false
Created "<home>/Documents/Quillory Games/Pack/SceneDemoShed.scene".
Created "<home>/Documents/Quillory Games/Pack/SceneDemoStreet.scene".
Cursor: rolled on Sign
Demo game: boot script running
Dialogs: gate talk dlg_id: 7003 > dlg_id: 7004 > dlg_id: 7005, mood 3
Engine API: shutdown callback
Languages: line 1 in english: Good morning, Ada.
Languages: line 1 in german: Guten Morgen, Ada.
Library: normalize 6 0 8
Lights: lamp dimmed and re-coloured, sun casts shadows true
No window: there is no display to show the game on, so it runs without a picture; press Ctrl+C to stop it.
Node::AttachTo: Can't attach a node to itself or to a node below it.
Render API: screen 1024x768
Rules: Sign Reached true, visits 1
Save: wrote Save Demo.save
Scenes: order SceneDemoShed.scene, SceneDemoYard.scene
Sounds: chime done
Sounds: line done
The game was saved as "Save Demo.save".
Triggers: walker entered the gate at x 9
Triggers: walker left the gate at x 11.5
[1] Executed Rule: "Reach Sign"
[1] Setting Rule to Inactive: "Reach Sign"
[1] User directory is: <home>/Documents/Quillory Games/Pack/
LINES
)
expect_readable_console
sorted=$(printf '%s\n' "$shown" | LC_ALL=C sort)
[ "$sorted" = "$expected" ] || { echo "the console differs (sorted; < expected, > printed):"; diff <(echo "$expected") <(echo "$sorted") || true; exit 1; }
echo "demo console: ok ($count lines)"
