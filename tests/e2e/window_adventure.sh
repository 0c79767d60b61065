#!/usr/bin/env bash
# The adventure played in a game window: on a virtual X display of its own
# (Xvfb, as the window input test starts it) the demo runs with the registry
# value Demo\Adventure "play" on its data as shipped (the configuration
# tools/run-demo.sh plays: the graph dialog system); xdotool clicks the
# yard's ground where a point of the walk boxes shows (the figure walks
# there), then the middle of the sign's post (the figure walks to the sign
# and reads it, as a click on its board makes it do), then the keeper (the
# figure walks to him and the talk offers its answers), presses 2 (the rude
# answer, which ends the talk) and clicks the ground again (the figure walks
# there once the talk has ended). Where to click is asked of the game: a
# script added to the copy prints the window positions of the three points,
# through the camera, once the yard is up, and quits once the figure has
# walked after the talk. The window
# is drawn on OpenGL: the adventure's first window (800x450, 16:9; with no
# window manager the full-screen switch is never carried out) shows the
# figure, the keeper, the sign and the title (adventure_seen.py) as the yard
# opens, the whole picture and not a corner of it.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
source "$(dirname "$0")/window_opengl.sh"
copy_window_demo adventure
add_window_script_helpers "Window: walk asked to %.1f %.1f"
cat >>"$work/demo/Pack/default/Adventure.lua" <<'LUA'
ThreadStart(function()
    while not AdventureEvents.ready do
        Yield()
    end
    WindowShow("GroundMark", {x = 1.5, y = 0, z = -0.6})
    WindowShow("KeeperMark", {x = AdventureKeeperPos.x, y = 2, z = AdventureKeeperPos.z})
    WindowShow("PostMark", {x = AdventureSignPos.x, y = 0.85, z = AdventureSignPos.z})
    -- The game's clock runs with the wall clock: a starved machine takes
    -- long over the clicks' work; ctest's timeout ends the test.
    local waited = 0
    while (AdventureEvents.talks == 0 or AdventureEvents.arrived < 4) and waited < 480 do
        Sleep(0.1)
        waited = waited + 0.1
    end
    quitting = true
    EngineQuit()
end)
LUA
start_game_window adventure
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Window: KeeperMark" "$work/run.log"; do
  sleep 0.05
done
read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
import -window "$window" -depth 8 "ppm:$work/window.ppm"
python3 "$(dirname "$0")/adventure_seen.py" "$work/window.ppm"
# A normalized position in the window's pixels.
at() {
  awk -v w="$width" -v h="$height" -v name="$1" '$2 == name { printf "%d %d\n", $4 * w, $5 * h }' "$work/run.log"
}
read -r gx gy < <(at GroundMark)
read -r kx ky < <(at KeeperMark)
read -r px py < <(at PostMark)
echo "window ${width}x${height}: ground at $gx $gy, keeper at $kx $ky, the sign's post at $px $py"
# Each click until its work shows (a click as the window opens may be
# lost). A click while the figure walks sends it elsewhere: the next comes
# once the work of the one before has had time to show.
click_until() {
  local x=$1 y=$2 line=$3 count=${4:-1} waited
  while kill -0 "$game_pid" 2>/dev/null && [ "$(grep -c "$line" "$work/run.log")" -lt "$count" ]; do
    xdotool mousemove --window "$window" "$x" "$y" sleep 0.1 click 1 2>/dev/null || true
    waited=0
    while kill -0 "$game_pid" 2>/dev/null && [ "$(grep -c "$line" "$work/run.log")" -lt "$count" ] &&
      [ "$waited" -lt 300 ]; do
      sleep 0.05
      waited=$((waited + 1))
    done
  done
}
click_until "$gx" "$gy" "^Adventure: Figure walked to the clicked point"
click_until "$px" "$py" "^Adventure: Figure \(read the sign\|walked to a point near the click\)"
click_until "$kx" "$ky" "^Adventure: Figure walked to the keeper"
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Adventure: choose" "$work/run.log"; do
  sleep 0.05
done
# The rude answer ends the talk: key 2 until the talk has ended.
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Adventure: talk ended" "$work/run.log"; do
  xdotool key --window "$window" 2 2>/dev/null || true
  sleep 0.5
done
click_until "$gx" "$gy" "^Adventure: Figure walked to the clicked point.*" 2
wait "$game_pid" && status=0 || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
check_engine_leaks "$work/run.log" adventure
grep -E "^(Adventure|Window): " "$work/run.log"
walked=$(grep -m1 "^Adventure: Figure walked to the clicked point" "$work/run.log" || true)
[ -n "$walked" ] || { echo "a click on the ground did not walk the figure"; exit 1; }
# The clicked point is the ground point the script placed, but for the
# rounding of the click to a pixel.
echo "$walked" | awk '{ x = $(NF - 1); z = $NF; if (x < 1.3 || x > 1.7 || z < -0.8 || z > -0.4) exit 1 }' ||
  { echo "the figure walked elsewhere: $walked"; exit 1; }
grep -q "^Adventure: Figure walked to the keeper" "$work/run.log" || { echo "a click on the keeper did not walk the figure to him"; exit 1; }
grep -q "^Adventure: choose 1: Thank you kindly., 2: Safe travels." "$work/run.log" || { echo "the talk did not start"; exit 1; }
# Whether a line matching $2 follows one matching $1 in the console. (Not
# sed into grep -q: grep ends at its match, and sed's next write fails the
# pipeline.)
follows() { awk -v first="$1" -v then="$2" '$0 ~ first { on = 1 } on && $0 ~ then { found = 1 } END { exit !found }' "$work/run.log"; }
# The post's click, after the first walk: the walk to the sign and its reading,
# never a walk to a point near the click (behind the crate).
follows "^Adventure: Figure walked to the clicked point" "^Adventure: Figure walked to the sign at -0.9 0.8" ||
  { echo "a click on the sign's post did not walk the figure to the sign"; exit 1; }
follows "^Adventure: Figure walked to the sign" "^Adventure: Figure read the sign" ||
  { echo "a click on the sign's post did not read the sign"; exit 1; }
! grep -q "^Adventure: Figure walked to a point near the click" "$work/run.log" ||
  { echo "a click walked the figure to a point near it"; exit 1; }
# Key 2 ended the talk, and the ground clicked afterwards walked the figure.
follows "^Adventure: picked 2" "^Adventure: talk ended" || { echo "key 2 did not end the talk"; exit 1; }
follows "^Adventure: talk ended" "^Adventure: Figure walked to the clicked point" ||
  { echo "a click on the ground after the talk did not walk the figure"; exit 1; }
echo "window adventure: ok"
