#!/usr/bin/env bash
# A mood's idle drawn by the real OpenGL back end, headless, and read back:
# the mood demo's skinned figure, which follows the style guide figure.style,
# seen through a camera of this test. Without a mood it stands still, its arm
# straight up; once the script starts the mood calm, whose idle is the arm's
# swing, the hand leaves its place and the frames change from one to the
# next.
set -euo pipefail
game=$1
demo=$2
e2e=$(cd "$(dirname "$0")" && pwd)
source "$e2e/isolated_env.sh"
opengl_saving_frames 50
copy_demo_quitting_after 50 "$(cat <<'LUA'
dofile("MoodDemo.lua")
function MoodDemoYard()
    local camera = AgentCreate("MoodCamera", "module_camera.prop", {x = 3, y = 2, z = -2}, {x = 0, y = 0, z = 0},
                               "SceneDemoYard")
    CameraPush(camera)
    local figure = MoodDemoFigure("SceneDemoYard", {x = 3, y = 0, z = 3})
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 15 do Yield() end
        MoodDemoStart(figure, "calm")
        print("Moods: calm")
    end)
end
SceneOpen("SceneDemoYard", "MoodDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Moods: .*' "Moods: calm" "mood demo"
python3 - "$work" "$e2e" <<'PY'
import math, os, sys
work = sys.argv[1]
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
import frames
ORANGE = (0xE0, 0x80, 0x20)   # the figure's texture, demo_crate.d3dtx

# The test's camera: at (3, 2, -2), unturned, looking along +z with the
# default vertical view of 60 / (4/3) degrees; +x lands on the left.
W, H = 1024, 768
EYE = (3.0, 2.0, -2.0)
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)

def project(p):
    x, y, z = (p[i] - EYE[i] for i in range(3))
    return (W / 2 - FOCAL * x / z, H / 2 - FOCAL * y / z)

# The hand box's centre with the arm straight up (demo/animations and
# demo/meshes): the shoulder 1 above the feet, the elbow 1 above it, the box
# 0.95 up the forearm; the figure stands at (3, 0, 3).
HAND = project((3.0, 2.95, 3.0))

# The first frames come before the yard is open.
found, order = frames.phases(work, 50, W, H, lambda px: "straight" if px(*HAND) == ORANGE else "moved")
if "straight" not in found or "moved" not in found[found.index("straight"):]:
    sys.exit(f"frames went {found}: not the arm straight, then moving")
first_straight = found.index("straight")
first_moved = found.index("moved", first_straight)
pictures = [open(os.path.join(work, f"frame{n}.ppm"), "rb").read() for n in range(1, len(found) + 1)]
still = sum(1 for i in range(first_straight + 1, first_moved) if pictures[i] == pictures[i - 1])
if still < 5:
    sys.exit(f"without a mood only {still} of frames {first_straight + 1} to {first_moved} stayed as they were")
moving = sum(1 for i in range(first_moved + 1, len(pictures)) if pictures[i] != pictures[i - 1])
if moving < 5:
    sys.exit(f"with the mood only {moving} of {len(pictures) - first_moved - 1} frames changed")
print("opengl mood: ok")
PY
