#!/usr/bin/env bash
# tools/set-window.sh, as the README tells a player to use it, and the
# windows on a small screen (800x600, no window manager), as the run
# command's game shows them. With an empty home folder, "set-window.sh 960
# 540" writes the preference file the game then reads. The first run keeps
# the demo's launcher: its window and both its buttons lie on the screen,
# and a real click on "Play" starts the game. The game's window is fitted to
# the screen (800x540, said once on the console and kept in the
# preferences) and lies wholly on it; a second start meanwhile says that
# the game is running and the first brings its window forward. After that
# run, which writes the file back with keys of the game's own (as "Timed
# Text Seconds Per Letter", 0.075), "full" sets full screen, saying only so,
# and keeps those keys and the size, which the next run reads ("Windowed" false, "Window
# Size" 800 540). Sizes no screen can show are refused with one line. No
# render device: the windows are what is looked at.
set -euo pipefail
game=$1
demo=$2
datamake=$3
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$(dirname "$0")/isolated_env.sh"
# The documents folder as a player's home has it: ~/Documents.
unset XDG_DOCUMENTS_DIR
export ENGINE_GFX=none
export VIRTUAL_SCREEN=800x600x24
source "$(dirname "$0")/virtual_display.sh"
export ENGINE_DATAMAKE=$datamake

cp -r "$demo" "$work/demo"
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

# Whether the rectangle "x y w h" lies wholly on the screen (or in the
# rectangle given after it).
lies_on() {
  local x=$1 y=$2 w=$3 h=$4 ax=${5:-0} ay=${6:-0} aw=${7:-800} ah=${8:-600}
  [ "$x" -ge "$ax" ] && [ "$y" -ge "$ay" ] && [ $((x + w)) -le $((ax + aw)) ] && [ $((y + h)) -le $((ay + ah)) ]
}
# The first window whose name matches the shell pattern (other than the
# window given after it). Names are read as
# the window's UTF-8 name: the toolkit renews only that one, and once it has
# run in the process the game window's plain name has a type that the
# search by name does not read, so windows are listed by class.
window_named() {
  local w
  for w in $(xdotool search --classname . 2>/dev/null || true); do
    [ "$w" != "${2:-}" ] || continue
    # shellcheck disable=SC2053
    [[ $(xdotool getwindowname "$w" 2>/dev/null) == $1 ]] && { echo "$w"; return 0; }
  done
  return 0
}
# "x y w h" of a window, from the X server.
window_rect() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}

# The launcher: once its page has loaded, it names its window after the
# places of its buttons (left, top, right, bottom in the page's view).
export ENGINE_LAUNCHER_SCRIPT="var b = document.getElementsByTagName('button'), t = 'Buttons';
for (var i = 0; i < b.length; i++) { var r = b[i].getBoundingClientRect();
  t += ' ' + Math.round(r.left) + ',' + Math.round(r.top) + ',' + Math.round(r.right) + ',' + Math.round(r.bottom); }
QLWLauncherObject.OnSetTitle(t);"
(cd "$work/demo" && exec env "${engine_leak_env[@]}" "$game") >"$work/run.log" 2>&1 &
game_pid=$!
launcher=""
# Waits for the launcher window (a new one each time), checks that it and its buttons lie on the
# screen, and leaves its place in lx ly lw lh and its buttons in $buttons.
find_launcher() {
  local b l t r bo
  local earlier=$launcher
  while kill -0 "$game_pid" 2>/dev/null; do
    launcher=$(window_named "Buttons *" "$earlier")
    [ -n "$launcher" ] && break
    sleep 0.05
  done
  [ -n "$launcher" ] || { cat "$work/run.log"; echo "no launcher window with its buttons named"; exit 1; }
  read -r lx ly lw lh < <(window_rect "$launcher")
  echo "launcher window: ${lw}x${lh} at $lx,$ly; $(xdotool getwindowname "$launcher")"
  lies_on "$lx" "$ly" "$lw" "$lh" || { echo "the launcher window ${lw}x${lh} at $lx,$ly is not on the 800x600 screen"; exit 1; }
  buttons=$(xdotool getwindowname "$launcher" | cut -d' ' -f2-)
  [ "$(wc -w <<<"$buttons")" -eq 2 ] || { echo "not two buttons: $buttons"; exit 1; }
  for b in $buttons; do
    IFS=, read -r l t r bo <<<"$b"
    lies_on "$l" "$t" $((r - l)) $((bo - t)) 0 0 "$lw" "$lh" || { echo "a button ($b) lies outside the launcher window"; exit 1; }
  done
}
# Clicks the middle of the launcher's button "left,top,right,bottom" until
# the launcher's window has gone.
click_button() {
  local l t r bo
  IFS=, read -r l t r bo <<<"$1"
  xdotool mousemove $((lx + (l + r) / 2)) $((ly + (t + bo) / 2))
  while kill -0 "$game_pid" 2>/dev/null && xwininfo -id "$launcher" 2>/dev/null | grep -q IsViewable; do
    sleep 0.5
    xdotool click 1
    sleep 1
  done
}
find_launcher
# A real click at the middle of "Play" (the pointer comes first, so that the
# page sees it arrive).
click_button "${buttons%% *}"
window=""
while kill -0 "$game_pid" 2>/dev/null; do
  window=$(window_named "Quillory Games")
  [ -n "$window" ] && break
  sleep 0.05
done
[ -n "$window" ] || { cat "$work/run.log"; echo "no game window after the click on Play"; exit 1; }
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Window: " "$work/run.log"; do
  sleep 0.05
done
read -r gx gy gw gh < <(window_rect "$window")
# A second start while the first runs.
status=0
second=$(cd "$work/demo" && timeout 120 "$game" 2>&1) || status=$?
# Refused: it did not run the game.
[ "$status" -eq 3 ] || { echo "$second"; echo "the second start: exit code $status"; exit 1; }
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^The game was started again" "$work/run.log"; do
  sleep 0.05
done
touch "$work/looked"
# The launcher shows again at shutdown: a real click on "Quit" ends it.
find_launcher
click_button "${buttons##* }"
wait "$game_pid" && status=0 || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
check_engine_leaks "$work/run.log" "a 960x540 window"
grep "^Window: " "$work/run.log"
echo "game window: ${gw}x${gh} at $gx,$gy"
[ "${gw}x${gh}" = "800x540" ] || { echo "the window is ${gw}x${gh}, not fitted to 800x540"; exit 1; }
lies_on "$gx" "$gy" "$gw" "$gh" || { echo "the game window is not on the screen"; exit 1; }
fitted='GameWindow: the window size 960x540 of the preference "Window Size" is more than the screen can show (800x600 at most): the window is 800x540'
[ "$(grep -cF "$fitted" "$work/run.log")" -eq 1 ] || { cat "$work/run.log"; echo "not once: $fitted"; exit 1; }
grep -q "^Window: windowed true, size 800 540" "$work/run.log" || { echo "the preferences are not as fitted"; exit 1; }
[ "$second" = "The game is already running: switch to its window." ] ||
  { echo "second start: $second"; exit 1; }
grep -q "^The game was started again: its window is brought to the front.$" "$work/run.log" ||
  { echo "the first game did not bring its window forward"; exit 1; }
unset ENGINE_LAUNCHER_SCRIPT
rm -rf "$work/demo/Pack/default/Launcher"

# The file the game wrote back names the game's own sets, which the tool
# does not look for: its one line, nothing of theirs.
said=$(bash "$root/tools/set-window.sh" full 2>&1)
[ "$said" = "set-window: $prefs: \"Windowed\" bool false" ] || { echo "set-window.sh full said:"; echo "$said"; exit 1; }
start_game_window "full screen"
wait "$game_pid" && status=0 || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
check_engine_leaks "$work/run.log" "full screen"
grep "^Window: " "$work/run.log"
grep -q "^Window: windowed false, size 800 540, timed text 0.075" "$work/run.log" ||
  { echo "full screen is not set, or the file lost its other keys"; exit 1; }

# Anything else is refused, and the file stays as it was.
before=$(md5sum "$prefs")
for bad in "" "0 540" "960" "big" "960 540 1" "80000 450" "10 10" "960 179"; do
  # shellcheck disable=SC2086
  if said=$(bash "$root/tools/set-window.sh" $bad 2>&1); then
    echo "set-window.sh took: $bad"; exit 1
  fi
  [ "$(wc -l <<<"$said")" -eq 1 ] || { echo "set-window.sh $bad said:"; echo "$said"; exit 1; }
done
said=$(bash "$root/tools/set-window.sh" 80000 450 2>&1) || true
[ "$said" = "set-window: 80000x450 is not a window size the game can show (from 320x180 up to the screen's size); nothing was changed" ] ||
  { echo "set-window.sh 80000 450 said: $said"; exit 1; }
[ "$(md5sum "$prefs")" = "$before" ] || { echo "a refused call changed the file"; exit 1; }
echo "window size: ok"
