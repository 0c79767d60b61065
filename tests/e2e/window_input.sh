#!/usr/bin/env bash
# The game window under a display: on a virtual X display of its own (Xvfb on
# a free display number, stopped at the end) the executable opens its window
# with the game's title and the preferred client size, and a key and a click
# sent through the window system reach the demo's mapped script functions,
# which print. The screen is the preferred size, so the switch to full
# screen that fresh preferences ask for at the third frame keeps the size.
# There is no window manager here to honour that switch: the window stays
# where the preferences put it, and every click must still be reported at
# the window's centre. Input is sent only after the switch, so that the
# run is the same however slowly the game starts.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
unset SDL_VIDEODRIVER
# A test of the window and its input: no render device, as before there was one.
export ENGINE_GFX=none
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_display_libraries.supp"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb and xdotool are needed"; exit 1; }

# Xvfb picks a free display number itself and writes it once it accepts
# clients, so runs side by side never share a display.
Xvfb -displayfd 1 -screen 0 800x450x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
display=""
for _ in $(seq 400); do
  display=$(tr -dc '0-9' <"$work/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
[ -n "$display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"

# A copy of the demo whose boot script says when the switch to full screen
# is done, and keeps the game running until both inputs have arrived (a
# minute at most), however slowly the window appears.
cp -r "$demo" "$work/demo"
# The launcher would show first under this display: this test is about the
# game window.
rm -rf "$work/demo/Pack/default/Launcher"
cat >"$work/demo/Pack/default/_boot.lua" <<'EOF'
dofile("demo_input.lua")
local onKey, onClick = DemoInputKeyA, DemoInputLeftClick
local gotKey, gotClick = false, false
function DemoInputKeyA(event) onKey(event); gotKey = true end
function DemoInputLeftClick(event) onClick(event); gotClick = true end
ThreadStart(function()
    local waited = 0
    while not IsFullScreen() and waited < 60 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    print(IsFullScreen() and "Input: full screen" or "Input: still windowed")
    while not (gotKey and gotClick) and waited < 60 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    EngineQuit()
end)
EOF
cd "$work/demo"
"$game" >"$work/run.log" 2>&1 &
game_pid=$!

window=""
for _ in $(seq 1200); do
  window=$(xdotool search --name '^Quillory Games$' 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.025
done
[ -n "$window" ] || { echo "no window titled \"Quillory Games\""; cat "$work/run.log"; exit 1; }

# Input only once the switch to full screen is done.
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Input: \(full screen\|still windowed\)" "$work/run.log"; do
  sleep 0.05
done
geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')
echo "window $window: $geometry"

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
[ "$status" -eq 0 ] || { echo "exit code $status"; exit 1; }
[ "$geometry" = "800x450" ] || { echo "window size $geometry, not 800x450"; exit 1; }
grep -q "Input: key A pressed" "$work/run.log" || { echo "the mapped key function did not print"; exit 1; }
grep -q "Input: full screen" "$work/run.log" || { echo "the window did not switch to full screen"; exit 1; }
grep -q "Input: left click at" "$work/run.log" || { echo "the mapped click function did not print"; exit 1; }
elsewhere=$(grep "Input: left click at" "$work/run.log" | grep -v "at 0.50 0.50" || true)
[ -z "$elsewhere" ] || { echo "clicks at the window's centre reported elsewhere:"; echo "$elsewhere"; exit 1; }
echo "window input: ok"
