#!/usr/bin/env bash
# The launcher window of the real executable on Qt's offscreen platform: the
# demo's launcher page shows before the game (its picture, saved once the
# page has loaded, holds the page's colours and the greeting the page asked
# of the engine's script host) and again at shutdown. A scripted click on
# the page's "Play" button goes on into the game; one on "Quit" ends the
# start-up: the game never runs and the process exits with 0. The adventure
# (the registry value Demo\Adventure "play") starts through the launcher's
# "Play" too: the yard comes up, and an added line quits once it has. Each
# run is bounded by a timeout, so a launcher nothing closes fails instead of
# hanging.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
# Qt keeps memory of its own past the application object.
source "$(dirname "$0")/engine_leaks.sh"
export QT_QPA_PLATFORM=offscreen
copy_demo_quitting_after 3 'print("Launcher test: the game runs")'
cd "$work/demo"

# Clicks the page's button number $2 (0: Play, 1: Quit) in every launcher
# run, within $3 seconds (60 when not given); the pictures go to
# $work/<label>-<run>.ppm.
run_launcher() {
  local label=$1 button=$2 seconds=${3:-60} status=0
  export ENGINE_LAUNCHER_SAVE_WINDOW="$work/$label-%u.ppm"
  export ENGINE_LAUNCHER_SCRIPT="document.getElementsByTagName('button')[$button].click()"
  timeout -k 5 "$seconds" env "${engine_leak_env[@]}" "$game" >"$work/$label.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/$label.log"; echo "$label: exit code $status"; exit 1; }
  check_engine_leaks "$work/$label.log" "$label"
}

run_launcher play 0
grep -q '^Launcher test: the game runs$' "$work/play.log" ||
  { cat "$work/play.log"; echo "play: the game did not run after the launcher"; exit 1; }
run_launcher quit 1
! grep -q 'Launcher test: the game runs' "$work/quit.log" || { echo "quit: the game ran"; exit 1; }

# The adventure, in a copy of the demo with its own boot script.
cd "$work"
cp -r "$demo" adventure
set_demo_adventure play
printf '%s\n' 'ThreadStart(function() while not AdventureEvents.ready do Yield() end EngineQuit() end)' \
  >>adventure/Pack/default/Adventure.lua
cd adventure
# The yard's scene takes longer to load than the plain demo's start.
run_launcher adventure 0 180
grep -q '^Adventure: the yard, figure at 3.8 4.0, music true$' "$work/adventure.log" ||
  { cat "$work/adventure.log"; echo "adventure: the yard did not come up after the launcher"; exit 1; }
[ -f "$work/adventure-1.ppm" ] || { echo "adventure: no launcher page before it"; exit 1; }
rm -f "$work"/adventure-*.ppm

python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]

def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    return int(fields[1]), int(fields[2]), fields[4]

# The play run shows the launcher at start and at shutdown, the quit run
# only at start.
expected = ["play-1.ppm", "play-2.ppm", "quit-1.ppm"]
found = sorted(name for name in os.listdir(work) if name.endswith(".ppm"))
assert found == expected, f"launcher pictures {found}, not {expected}"
for name in expected:
    width, height, pixels = read_ppm(os.path.join(work, name))
    # The offscreen platform's screen is 800x600: the window is fitted to it.
    assert (width, height) == (800, 600), f"{name}: {width}x{height}, not 800x600"
    def at(x, y):
        i = (y * width + x) * 3
        return tuple(pixels[i:i + 3])
    # The title band (#c8782a) over the page's background (#233a5e).
    assert at(10, 10) == (0xc8, 0x78, 0x2a), f"{name}: title band {at(10, 10)}"
    assert at(500, 500) == (0x23, 0x3a, 0x5e), f"{name}: background {at(500, 500)}"
    # The greeting line holds the text that the page's script command
    # returned ("Ready to play."), in the page's light text colour.
    light = [x for y in range(125, 165) for x in range(width) if sum(at(x, y)) > 600]
    assert light and min(light) >= 38 and max(light) >= 150, f"{name}: no greeting (light pixels {light[:4]}...)"
print("launcher window: ok")
PY
