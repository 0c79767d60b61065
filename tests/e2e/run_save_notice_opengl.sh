#!/usr/bin/env bash
# A save the adventure cannot write and a load it is refused are told in the
# window, not only in the console: with a folder in the save's place in the
# user folder, the adventure (its own script, played through its keys) is
# sent F5, then F9. Read back from the real OpenGL back end, headless: no
# light red glyph in the notice's row under the title before the save; the
# notice's light red glyphs there once the save failed, gone again a few seconds later, and
# back once the load was refused; the console's lines of both (the failed
# save's as the file's line names it, the player's one line).
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-3000/20:$work/frame%u.ppm"
mkdir -p "$HOME/Documents/Quillory Games/Pack/Adventure.save"
# Each state is held over a frame whose number is a multiple of 20, whose
# number is printed ("Notice frame <name> <n>").
copy_demo_quitting_after 3000 "$(cat "$here/thread_steps.lua" - <<'LUA'
DemoAdventure = "play"
dofile("Adventure.lua")
HoldLabel = "Notice frame"
ThreadStart(function()
    Until(function() return AdventureEvents.ready end)
    Hold("before")
    InputMapperQueueEvent(116, 0)
    Until(function() return AdventureEvents.notice ~= nil end)
    Hold("save")
    Until(function() return AdventureEvents.notice == nil end)
    Hold("cleared")
    InputMapperQueueEvent(120, 0)
    Until(function() return AdventureEvents.notice ~= nil end)
    Hold("load")
    quitting = true
    EngineQuit()
end)
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Adventure: (saved|loading).*|^The saved game "[^"]*" could not be loaded.*|^Unable to write "[^"]*"' \
  "Unable to write \"$HOME/Documents/Quillory Games/Pack/Adventure.save\""'
Adventure: saved nil, figure at 3.8 4.0, kind answers 0
Adventure: loading
The saved game "Adventure.save" could not be loaded; the game goes on as it was.' "save and load"
python3 - "$work" "$here" <<'PY'
import os, re, sys
work, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from adventure_view import in_front, project
import frames

log = open(os.path.join(work, "run.log")).read()
held = {name: int(n) for name, n in re.findall(r"^Notice frame (\w+) (\d+)$", log, re.M)}
assert sorted(held) == ["before", "cleared", "load", "save"], held

# The notice's row: a line of text 2 units in front of the camera, centred
# on its anchor (Adventure.lua's AdventureNoticePos), a unit either side.
W, H = 1024, 768
_, notice_y, notice_z = in_front(0.59)
(x0, y0), (x1, y1) = project((1.0, notice_y + 0.06, notice_z)), project((-1.0, notice_y - 0.06, notice_z))
red = lambda p: p[0] > 180 and 0.45 * p[0] < p[1] < 0.8 * p[0] and abs(p[1] - p[2]) < 30

def glyphs(name):
    pixel = frames.read(os.path.join(work, f"frame{held[name]}.ppm"), W, H)
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if red(pixel(x, y)))

seen = {name: glyphs(name) for name in held}
assert seen["before"] == 0 and seen["cleared"] == 0, seen
assert seen["save"] > 50 and seen["load"] > 50, seen
print("save notice: ok", seen)
PY
