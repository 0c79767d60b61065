#!/usr/bin/env bash
# Alt+Enter on a virtual display without a window manager (1280x720, the
# OpenGL render device): to full screen and back to a window, which comes
# back where it was, not in the screen's corner. The display shows
# 1280x720 whatever the full-screen size asked: nothing switches, and the
# console says nothing of a switch.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_CONSOLE_LEVEL=2 VIRTUAL_SCREEN=1280x720x24
source "$(dirname "$0")/window_opengl.sh"
copy_window_demo
# The window kept (no switch at the third frame); the script says when the
# frames have come and runs until the test is done with the window.
printf 'local done = "%s"\n' "$work/done" >"$work/demo/Pack/default/_boot.lua"
cat >>"$work/demo/Pack/default/_boot.lua" <<'LUA'
PropertySet("prefs", "Windowed", true)
ThreadStart(function()
    local waited = 0
    while GetFrameNumber() < 6 and waited < 240 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    print("Window test: ready")
    while not io.open(done) and waited < 240 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    EngineQuit()
end)
LUA

# "x y" of the window's outer corner, from the X server.
window_corner() {
  xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'
}
# Waits until the console has $1 lines matching the pattern $2 (a bound
# only for a lost key: the game's own pace is waited for).
wait_lines() {
  local i
  for ((i = 0; i < 6000; ++i)); do
    [ "$(grep -c "$2" "$work/run.log" || true)" -lt "$1" ] || return 0
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$work/run.log"
  echo "not $1 lines \"$2\""
  exit 1
}

start_game_window "alt+enter"
wait_lines 1 '^Window test: ready'
# The player puts the window somewhere (on the screen, not in its corner).
before="200 150"
for ((i = 0; i < 600; ++i)); do
  [ "$(window_corner)" = "$before" ] && break
  xdotool windowmove "$window" 200 150
  sleep 0.1
done
[ "$(window_corner)" = "$before" ] || { echo "the window did not move to $before"; exit 1; }
# Each switch is over once the render device has been made again for it.
made=$(grep -c 'sBackbufferWidth' "$work/run.log" || true)
for switch in full windowed; do
  made=$((made + 1))
  xdotool windowfocus "$window" key alt+Return
  wait_lines "$made" 'sBackbufferWidth'
  echo "$switch: $(window_corner)"
done
after=$(window_corner)
touch "$work/done"
wait "$game_pid" && status=0 || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
check_engine_leaks "$work/run.log" "alt+enter"
[ "$after" = "$before" ] || { grep -v "^\[" "$work/run.log"; echo "back from full screen at $after, not at $before"; exit 1; }
! grep -q '^Switching to ' "$work/run.log" ||
  { grep -n 'Switching to \|does not support' "$work/run.log"; echo "a switch was said where the display stayed as it was"; exit 1; }
echo "window full screen: ok"
