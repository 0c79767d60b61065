#!/usr/bin/env bash
# The game window under a display: on a virtual X display of its own (Xvfb on
# a free display number, stopped at the end) the executable opens its window
# with the game's title and the preferred client size, and a key and a click
# sent through the window system reach the demo's mapped script functions,
# which print. The screen (1280x720) is larger than the window (800x450).
# Two runs: one where fresh preferences ask for the switch to full screen at
# the third frame, and one whose script keeps the window ("Windowed" set
# before that frame). There is no window manager here to carry out the
# switch: the window stays as it was, IsFullScreen() says so, and every
# click at the window's centre must be reported at (0.5, 0.5), positions
# being divided by the window's size, not the screen's. Input is sent only
# after the third frame, so that the run is the same however slowly the
# game starts.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
# A test of the window and its input: no render device, as before there was one.
export ENGINE_GFX=none
source "$(dirname "$0")/virtual_display.sh"

# A copy of the demo whose boot script (after the given Lua text) says,
# after the third frame, whether the window is full screen, and keeps the
# game running until both inputs have arrived, however slowly the window
# appears. The game's clock runs with the wall clock and a starved machine
# can take a minute over the first frames: the script's own bound (four
# minutes) only stops a game left running; ctest's timeout ends the test.
run_input() {
  local label=$1 text=$2
  rm -rf "$work/demo"
  cp -r "$demo" "$work/demo"
  # The launcher would show first under this display: this test is about
  # the game window.
  rm -rf "$work/demo/Pack/default/Launcher"
  {
    printf '%s\n' "$text"
    cat <<'EOF'
dofile("demo_input.lua")
local onKey, onClick = DemoInputKeyA, DemoInputLeftClick
local gotKey, gotClick = false, false
function DemoInputKeyA(event) onKey(event); gotKey = true end
function DemoInputLeftClick(event) onClick(event); gotClick = true end
ThreadStart(function()
    local waited = 0
    while GetFrameNumber() < 6 and waited < 240 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    print(IsFullScreen() and "Input: full screen" or "Input: windowed")
    while not (gotKey and gotClick) and waited < 240 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    EngineQuit()
end)
EOF
  } >"$work/demo/Pack/default/_boot.lua"
  start_game_window "$label"

  # Input only once the third frame is over.
  while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Input: \(full screen\|windowed\)" "$work/run.log"; do
    sleep 0.05
  done
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
  echo "$label: window $window: $geometry"
  # No render device: a plain window, for which no GL driver (a GLX vendor
  # library, a DRI driver) is loaded.
  drivers=$(grep -oE '[^/ ]*(libGLX_[^/ ]*|_dri\.so)$' "/proc/$game_pid/maps" | sort -u || true)
  [ -z "$drivers" ] || { echo "$label: a window without a render device loaded GL drivers: $drivers"; exit 1; }

  # Key and click until the script has printed both, or the game has ended.
  xdotool windowfocus "$window" 2>/dev/null || true
  while kill -0 "$game_pid" 2>/dev/null; do
    grep -q "Input: key A pressed" "$work/run.log" && grep -q "Input: left click at" "$work/run.log" && break
    xdotool key --clearmodifiers a mousemove --window "$window" 400 225 click 1 2>/dev/null || true
    sleep 0.05
  done
  wait "$game_pid" && status=0 || status=$?
  game_pid=""
  cat "$work/run.log"
  [ "$status" -eq 0 ] || { echo "$label: exit code $status"; exit 1; }
  check_engine_leaks "$work/run.log" "$label"
  [ "$geometry" = "800x450" ] || { echo "$label: window size $geometry, not 800x450"; exit 1; }
  grep -q "Input: key A pressed" "$work/run.log" || { echo "$label: the mapped key function did not print"; exit 1; }
  grep -q "^Input: windowed" "$work/run.log" ||
    { echo "$label: IsFullScreen() answered true for a window that does not cover the screen"; exit 1; }
  grep -q "Input: left click at" "$work/run.log" || { echo "$label: the mapped click function did not print"; exit 1; }
  elsewhere=$(grep "Input: left click at" "$work/run.log" | grep -v "at 0.50 0.50" || true)
  [ -z "$elsewhere" ] || { echo "$label: clicks at the window's centre reported elsewhere:"; echo "$elsewhere"; exit 1; }
  ! grep -q "^No window:" "$work/run.log" || { echo "$label: a game in a window said it had none"; exit 1; }
}

# Started from a folder without the game's data: the one line, and on the
# display a message box with the same words, which ends the program once
# its button is pressed.
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && exec env "${engine_leak_env[@]}" "$game") >"$work/elsewhere.log" 2>&1 &
game_pid=$!
box=""
# The box's name is not one xdotool's search reads; xwininfo lists it.
while kill -0 "$game_pid" 2>/dev/null; do
  box=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillory Games".*/\1/p' | head -1)
  [ -n "$box" ] && break
  sleep 0.05
done
[ -n "$box" ] || { cat "$work/elsewhere.log"; echo "elsewhere: no message box on the display"; exit 1; }
# Return presses its one button.
end_game_by_key "$box" Return 1 "$work/elsewhere.log" elsewhere
[ "$(grep -c 'Quillory Games: No game data in .*/elsewhere/: start the game from the folder that holds "Pack/"\.$' "$work/elsewhere.log")" -eq 1 ] &&
  ! grep -q 'installed to' "$work/elsewhere.log" ||
  { cat "$work/elsewhere.log"; echo "elsewhere: not the one line"; exit 1; }

run_input "full-screen switch" ""
run_input "windowed" 'PropertySet("prefs", "Windowed", true)'
echo "window input: ok"
