#!/usr/bin/env bash
# A light of the demo drawn by the real OpenGL back end, headless, and read
# back: the yard with the mesh demo's crate, well and camera, and the light
# demo's lamp 10 units out along the normal of the crate's face that the
# camera sees, within the lamp's full-light distance. The meshes' lit effect
# shows the texture times 1 + colour x intensity x n.l x falloff, so the lit
# face is brighter than the same face with the lamp switched off by
# 1 + 0.6 x n.l (n.l computed here from the places; falloff 1), within 0.03
# (the 8-bit rounding of the texture's green 128 and of the result).
# The skinned figure (SkinDemo.lua) stands in the same light, its swing
# paused at 0 s (the arm straight, as the mesh was made): its upper arm's -z
# face, turned towards the lamp, is lit by the skinned effect as the crate's
# face is, while its +x face, turned away from the lamp but still seen, shows
# the bare texture; with the lamp off both show the texture.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 30
copy_demo_quitting_after 30 "$(cat <<'LUA'
dofile("LightDemo.lua")
dofile("SkinDemo.lua")
function LightsYard()
    MeshDemo("SceneDemoYard")
    local lamp = LightDemoLamp("SceneDemoYard", 0.6)
    local figure, controller = SkinDemoFigure("SceneDemoYard")
    AgentSetWorldPos(figure, {x = -2.5, y = 0, z = 3})
    ControllerPause(controller)
    ControllerSetTime(controller, 0)
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 12 do Yield() end
        AgentSetProperty(lamp, "Light Turned On", false)
        print("Lights: lamp off")
    end)
end
SceneOpen("SceneDemoYard", "LightsYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Lights: .*' "Lights: lamp off" "light demo"
python3 - "$work" "$(dirname "$0")" <<'PY'
import math, os, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from mesh_demo_view import project, read_pixels
ORANGE = (0xE0, 0x80, 0x20)   # demo_crate.d3dtx

def turn_y(p, degrees):
    a = math.radians(degrees)
    return (p[0] * math.cos(a) + p[2] * math.sin(a), p[1], -p[0] * math.sin(a) + p[2] * math.cos(a))

def sub(a, b):
    return tuple(a[i] - b[i] for i in range(3))

def unit(v):
    n = math.sqrt(sum(c * c for c in v))
    return tuple(c / n for c in v)

# The crate at (-1.5, 0.5, 0) turned 30 degrees; the middle of its -z face,
# its normal, and the lamp (LightDemo.lua).
CRATE = (-1.5, 0.5, 0.0)
normal = turn_y((0.0, 0.0, -1.0), 30.0)
face = tuple(CRATE[i] + 0.5 * normal[i] for i in range(3))
LAMP = (-6.5, 0.5, -8.660254)
n_dot_l = sum(a * b for a, b in zip(normal, unit(sub(LAMP, face))))
expected = 1.0 + 0.6 * n_dot_l

# The figure's upper arm: a box 0.3 wide from 1 to 2 above the figure's feet.
# The -z face's middle, the +x face's middle, each with its normal.
FIGURE = (-2.5, 0.0, 3.0)
ARM_FRONT = ((FIGURE[0], 1.5, FIGURE[2] - 0.15), (0.0, 0.0, -1.0))
ARM_SIDE = ((FIGURE[0] + 0.15, 1.5, FIGURE[2]), (1.0, 0.0, 0.0))
def lamp_n_dot_l(place, normal):
    return sum(a * b for a, b in zip(normal, unit(sub(LAMP, place))))
front_expected = 1.0 + 0.6 * lamp_n_dot_l(*ARM_FRONT)
if lamp_n_dot_l(*ARM_SIDE) >= 0.0:
    sys.exit("the figure's side face is meant to be turned away from the lamp")

points = {"face": project(face), "arm front": project(ARM_FRONT[0]), "arm side": project(ARM_SIDE[0])}
frames = []
for n in range(1, 31):
    path = os.path.join(work, f"frame{n}.ppm")
    if os.path.exists(path):
        frames.append(read_pixels(path, points))
seen = [f["face"] for f in frames]
# The unlit face shows its texture; the lit frames come before it.
try:
    first_off = next(i for i, p in enumerate(seen) if p == ORANGE)
except StopIteration:
    sys.exit(f"the face never showed unlit: {seen}")
lit = [p for p in seen[:first_off] if p != (0, 0, 0)]
if not lit:
    sys.exit(f"no lit frame before the lamp went off: {seen}")
green = lit[-1][1]
ratio = green / ORANGE[1]
if abs(ratio - expected) > 0.03:
    sys.exit(f"lit face {lit[-1]} against {ORANGE}: green ratio {ratio:.3f}, expected {expected:.3f}")
if any(p != ORANGE for p in seen[first_off:]):
    sys.exit(f"the face did not stay unlit: {seen[first_off:]}")

# The figure, in the same frames: lit on the side turned to the lamp, as it
# is drawn, and the bare texture on the side turned away and once the lamp
# is off.
lit_figure = [f for f in frames[:first_off] if f["face"] != (0, 0, 0)][-1]
arm_ratio = lit_figure["arm front"][1] / ORANGE[1]
if abs(arm_ratio - front_expected) > 0.03:
    sys.exit(f"the figure's lit face {lit_figure['arm front']} against {ORANGE}: green ratio {arm_ratio:.3f}, "
             f"expected {front_expected:.3f}")
if lit_figure["arm side"] != ORANGE:
    sys.exit(f"the figure's face turned away from the lamp shows {lit_figure['arm side']}, not {ORANGE}")
unlit_figure = [(f["arm front"], f["arm side"]) for f in frames[first_off:]]
if any(pair != (ORANGE, ORANGE) for pair in unlit_figure):
    sys.exit(f"the figure did not show unlit with the lamp off: {unlit_figure}")
print(f"opengl lights: ok (ratio {ratio:.3f}, expected {expected:.3f}; "
      f"figure {arm_ratio:.3f}, expected {front_expected:.3f})")
PY
