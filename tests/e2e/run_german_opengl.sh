#!/usr/bin/env bash
# The adventure with a German system language (LANG=de_DE.UTF-8): every text
# the yard shows comes through the localization. A script added to the copy
# plays F9 before any save, then F5, and prints what the title's and the
# notice's text agents hold (what the renderer draws): the German records of
# the game language database, never the English words. Read back from the
# real OpenGL back end, headless: the title's yellow glyphs in its row, and
# in the notice's row the light red glyphs of the refused load, then the
# light green ones of the save.
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
unset LC_ALL LC_MESSAGES LANGUAGE
export LANG=de_DE.UTF-8
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-3000/20:$work/frame%u.ppm"
# Each state is held over a frame whose number is a multiple of 20, whose
# number is printed ("German frame <name> <n>").
copy_demo_quitting_after 3000 "$(cat "$here/thread_steps.lua" - <<'LUA'
DemoAdventure = "play"
dofile("Adventure.lua")
HoldLabel = "German frame"
local function Shows(what, agent)
    print("German: " .. what .. " " .. TextGet(AgentFind(agent)))
end
ThreadStart(function()
    Until(function() return AdventureEvents.ready end)
    Shows("title", "AdventureTitle")
    Hold("title")
    InputMapperQueueEvent(120, 0)
    Until(function() return AdventureEvents.notice ~= nil end)
    Shows("notice", "AdventureNotice")
    Hold("refused")
    Until(function() return AdventureEvents.notice == nil end)
    InputMapperQueueEvent(116, 0)
    Until(function() return AdventureEvents.notice ~= nil end)
    Shows("notice", "AdventureNotice")
    Hold("saved")
    quitting = true
    EngineQuit()
end)
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^German: .*' 'German: title Der Hof
German: notice Es gibt noch keinen Spielstand.
German: notice Spiel gespeichert.' "German texts"
python3 - "$work" "$here" <<'PY'
import os, re, sys
work, here = sys.argv[1], sys.argv[2]
sys.path.insert(0, here)
from mesh_demo_view import project
import frames

log = open(os.path.join(work, "run.log")).read()
held = {name: int(n) for name, n in re.findall(r"^German frame (\w+) (\d+)$", log, re.M)}
assert sorted(held) == ["refused", "saved", "title"], held

# Text rows 2 units in front of the camera, centred on their anchors
# (Adventure.lua's AdventureTitlePos and AdventureNoticePos), a unit either
# side.
W, H = 1024, 768
def row(y):
    (x0, y0), (x1, y1) = project((1.0, y + 0.06, -3)), project((-1.0, y - 0.06, -3))
    return x0, y0, x1, y1
yellow = lambda p: p[0] > 128 and p[1] > 128 and p[2] < 64
red = lambda p: p[0] > 180 and 0.45 * p[0] < p[1] < 0.8 * p[0] and abs(p[1] - p[2]) < 30
green = lambda p: p[1] > 180 and 0.45 * p[1] < p[0] < 0.8 * p[1] and abs(p[0] - p[2]) < 30

def glyphs(name, box, colour):
    pixel = frames.read(os.path.join(work, f"frame{held[name]}.ppm"), W, H)
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if colour(pixel(x, y)))

title, notice = row(1.677), row(1.59)
seen = {
    "title": glyphs("title", title, yellow),
    "refused": glyphs("refused", notice, red),
    "saved": glyphs("saved", notice, green),
    "saved, red": glyphs("saved", notice, red),
}
assert seen["title"] > 50 and seen["refused"] > 50 and seen["saved"] > 50, seen
assert seen["saved, red"] == 0, seen
print("German texts: ok", seen)
PY
