#!/usr/bin/env bash
# The demo's meshes drawn by the real OpenGL back end, headless, and read
# back: the yard with the mesh demo's crate and well seen through its
# camera. Where each mesh's bounds project (computed here from the camera
# and the boxes) the frame shows the mesh's texture colour, and outside every
# silhouette the clear colour; hiding the crate takes it out of the next
# frames, and moving it moves its pixels.
set -euo pipefail
game=$1
demo=$2
e2e=$(cd "$(dirname "$0")" && pwd)
source "$e2e/isolated_env.sh"
opengl_saving_frames 45
# A copy of the demo without its splash pictures that opens the yard with
# the mesh demo, hides the crate after 10 frames, shows it moved 10 frames
# later, and quits after 45 frames.
copy_demo_quitting_after 45 "$(cat <<'LUA'
dofile("MeshDemo.lua")
function MeshDemoYard()
    local crate = MeshDemo("SceneDemoYard")
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 10 do Yield() end
        AgentHide(crate, true)
        print("Meshes: crate hidden")
        while GetFrameNumber() - first < 20 do Yield() end
        AgentSetPos(crate, {x = 0, y = 1.5, z = 0})
        AgentHide(crate, false)
        print("Meshes: crate moved")
    end)
end
SceneOpen("SceneDemoYard", "MeshDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Meshes: .*' "$(printf '%s\n' "Meshes: crate hidden" "Meshes: crate moved")" "mesh demo"
python3 - "$work" "$e2e" <<'PY'
import math, sys
work = sys.argv[1]
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
import frames
CLEAR = (0, 0, 0)
ORANGE = (0xE0, 0x80, 0x20)   # demo_crate.d3dtx
BLUE = (0x20, 0x60, 0xE0)     # demo_well.d3dtx

# The mesh demo's camera: at (0, 1, -5), unturned, looking along +z; its
# "Field of View" 60 is the vertical view of a 4:3 picture (60 / (4/3)
# degrees), the view is right-handed, so +x lands on the left of the screen.
W, H = 1024, 768
EYE = (0.0, 1.0, -5.0)
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)

def project(p):
    x, y, z = (p[i] - EYE[i] for i in range(3))
    return (W / 2 - FOCAL * x / z, H / 2 - FOCAL * y / z)

def turn_y(p, degrees):
    a = math.radians(degrees)
    return (p[0] * math.cos(a) + p[2] * math.sin(a), p[1], -p[0] * math.sin(a) + p[2] * math.cos(a))

def box(lo, hi, at, degrees=0.0):
    """Screen rectangle and centre of a box's corners, placed."""
    pts = []
    for cx in (lo[0], hi[0]):
        for cy in (lo[1], hi[1]):
            for cz in (lo[2], hi[2]):
                q = turn_y((cx, cy, cz), degrees)
                pts.append(project(tuple(q[i] + at[i] for i in range(3))))
    centre = project(tuple(at[i] + (lo[i] + hi[i]) / 2 for i in range(3)))
    xs, ys = [p[0] for p in pts], [p[1] for p in pts]
    return (min(xs), min(ys), max(xs), max(ys)), centre

# The meshes' bounds (demo/meshes/meshes.txt): the crate a unit box about
# its origin, the well's cylinder 0.6 around and 0.8 high from its origin.
CRATE = ((-0.5, -0.5, -0.5), (0.5, 0.5, 0.5))
WELL = ((-0.6, 0.0, -0.6), (0.6, 0.8, 0.6))
crate_rect, crate_centre = box(*CRATE, (-1.5, 0.5, 0.0), 30.0)
moved_rect, moved_centre = box(*CRATE, (0.0, 1.5, 0.0), 30.0)
well_rect, well_centre = box(*WELL, (1.5, 0.0, 1.0))
roof_rect, _ = box((-0.8, 1.2, -0.8), (0.8, 1.8, 0.8), (1.5, 0.0, 1.0))

def outside(x, y, rects):
    return all(not (r[0] - 2 <= x <= r[2] + 2 and r[1] - 2 <= y <= r[3] + 2) for r in rects)

def clear_outside(px, rects):
    """Every 16th pixel outside all silhouettes' rectangles is the clear colour."""
    for y in range(0, H, 16):
        for x in range(0, W, 16):
            if outside(x, y, rects) and px(x, y) != CLEAR:
                return False
    return True

def phase(px):
    crate = px(*crate_centre) == ORANGE
    moved = px(*moved_centre) == ORANGE
    well = px(*well_centre) == BLUE
    if crate and well and not moved and clear_outside(px, [crate_rect, well_rect, roof_rect]):
        return "shown"
    if well and px(*crate_centre) == CLEAR and px(*moved_centre) == CLEAR and \
            clear_outside(px, [well_rect, roof_rect]):
        return "hidden"
    if moved and well and px(*crate_centre) == CLEAR and clear_outside(px, [moved_rect, well_rect, roof_rect]):
        return "moved"
    return None

found, order = frames.phases(work, 45, W, H, phase)
if order != ["shown", "hidden", "moved"]:
    sys.exit(f"frames went {found}, not shown, then hidden, then moved")
print("opengl meshes: ok")
PY
