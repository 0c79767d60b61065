#!/usr/bin/env bash
# An animated texture drawn by the real OpenGL back end, headless, and read
# back: the panel demo's striped panel seen through a camera of this test.
# Before its animation plays, the point a quarter across the texture shows
# the orange stripe; once panel_slide.anm slides the texture half its width,
# the same pixel shows the green one, and the panel's outline stays put.
set -euo pipefail
game=$1
demo=$2
e2e=$(cd "$(dirname "$0")" && pwd)
source "$e2e/isolated_env.sh"
opengl_saving_frames 40
copy_demo_quitting_after 40 "$(cat <<'LUA'
dofile("PanelDemo.lua")
function PanelDemoYard()
    local camera = AgentCreate("PanelCamera", "module_camera.prop", {x = 0, y = 1, z = 1}, {x = 0, y = 0, z = 0},
                               "SceneDemoYard")
    CameraPush(camera)
    local panel = PanelDemoPanel("SceneDemoYard")
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 15 do Yield() end
        PlayAnimationLooping(panel, "panel_slide")
        print("Panel: sliding")
    end)
end
SceneOpen("SceneDemoYard", "PanelDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Panel: .*' "Panel: sliding" "panel demo"
python3 - "$work" "$e2e" <<'PY'
import math, sys
work = sys.argv[1]
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
import frames
ORANGE = (0xE0, 0x80, 0x20)   # demo_stripes.d3dtx, left half
GREEN = (0x30, 0xC0, 0x30)    # its right half

# The test's camera: at (0, 1, 1), unturned, looking along +z with the
# default vertical view of 60 / (4/3) degrees; +x lands on the left.
W, H = 1024, 768
EYE = (0.0, 1.0, 1.0)
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)

def project(p):
    x, y, z = (p[i] - EYE[i] for i in range(3))
    return (W / 2 - FOCAL * x / z, H / 2 - FOCAL * y / z)

# The panel (demo/meshes/meshes.txt): x from -1 (u 0) to 1 (u 1), y from 0
# to 1, placed at (0, 0.5, 4) by PanelDemoPanel.
AT = (0.0, 0.5, 4.0)
def panel_point(u, v):
    return project((AT[0] - 1 + 2 * u, AT[1] + v, AT[2]))

quarter = panel_point(0.25, 0.5)
three_quarters = panel_point(0.75, 0.5)

def phase(px):
    if px(*quarter) == ORANGE and px(*three_quarters) == GREEN:
        return "at rest"
    if px(*quarter) == GREEN:
        return "slid"
    return None

found, order = frames.phases(work, 40, W, H, phase)
if order != ["at rest", "slid"]:
    sys.exit(f"frames went {found}, not at rest, then slid")
print("opengl texture animation: ok")
PY
