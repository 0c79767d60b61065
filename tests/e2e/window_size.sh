#!/usr/bin/env bash
# tools/set-window.sh, as the README tells a player to use it: with an empty
# home folder, "set-window.sh 960 540" writes the preference file the game
# then reads, and the game's window (on a virtual X display of its own, as
# the window input test starts it) opens 960x540 and stays a window; after
# that run, which writes the file back with keys of the game's own (as
# "Timed Text Seconds Per Letter", 0.075), "full" sets full screen and keeps
# those keys and the size, which the next run reads ("Windowed" false,
# "Window Size" 960 540). No render device: the window is what is looked at.
set -euo pipefail
game=$1
demo=$2
datamake=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/isolated_env.sh"
# The documents folder as a player's home has it: ~/Documents.
unset XDG_DOCUMENTS_DIR
export ENGINE_GFX=none
source "$(dirname "$0")/virtual_display.sh"
export ENGINE_DATAMAKE=$datamake

cp -r "$demo" "$work/demo"
rm -rf "$work/demo/Pack/default/Launcher"
# The boot script prints the preferences after the third frame (when the
# engine applies "Windowed") and quits once the test has looked at the
# window (the file "looked" is there).
printf 'local looked = "%s"\n' "$work/looked" >"$work/demo/Pack/default/_boot.lua"
cat >>"$work/demo/Pack/default/_boot.lua" <<'EOF'
ThreadStart(function()
    local waited = 0
    while GetFrameNumber() < 6 and waited < 240 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    local size = PropertyGet("prefs", "Window Size")
    print(string.format("Window: windowed %s, size %d %d, timed text %s", tostring(PropertyGet("prefs", "Windowed")),
                        size.x, size.y, tostring(PropertyGet("prefs", "Timed Text Seconds Per Letter"))))
    while not io.open(looked) and waited < 240 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    EngineQuit()
end)
EOF
prefs="$HOME/Documents/Quillory Games/Pack/prefs.prop"

bash "$root/tools/set-window.sh" 960 540
[ -f "$prefs" ] || { echo "set-window.sh wrote no $prefs"; exit 1; }
start_game_window "a 960x540 window"
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Window: " "$work/run.log"; do
  sleep 0.05
done
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
touch "$work/looked"
wait "$game_pid" && status=0 || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
check_engine_leaks "$work/run.log" "a 960x540 window"
grep "^Window: " "$work/run.log"
[ "$geometry" = "960x540" ] || { echo "the window is $geometry, not 960x540"; exit 1; }
grep -q "^Window: windowed true, size 960 540" "$work/run.log" || { echo "the preferences are not as set"; exit 1; }

bash "$root/tools/set-window.sh" full
start_game_window "full screen"
wait "$game_pid" && status=0 || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
check_engine_leaks "$work/run.log" "full screen"
grep "^Window: " "$work/run.log"
grep -q "^Window: windowed false, size 960 540, timed text 0.075" "$work/run.log" ||
  { echo "full screen is not set, or the file lost its other keys"; exit 1; }

# Anything else is refused, and the file stays as it was.
before=$(md5sum "$prefs")
for bad in "" "0 540" "960" "big" "960 540 1"; do
  # shellcheck disable=SC2086
  if bash "$root/tools/set-window.sh" $bad 2>/dev/null; then
    echo "set-window.sh took: $bad"; exit 1
  fi
done
[ "$(md5sum "$prefs")" = "$before" ] || { echo "a refused call changed the file"; exit 1; }
echo "window size: ok"
