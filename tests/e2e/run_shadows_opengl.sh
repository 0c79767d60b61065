#!/usr/bin/env bash
# A shadow of the demo drawn by the real OpenGL back end, headless, and read
# back: the yard with the mesh demo's crate, well and camera, the yard's
# ground and the light demo's sun, whose light travels along
# (0, -0.707, -0.707) and which casts the crate's shadow. The ground wears the
# well's flat blue here (its own texture is the splash picture, which this
# run leaves out). The shadow of the middle of the crate's top falls on the
# ground in front of the crate; that pixel is darker than the same pixel once
# the crate is hidden, by the receiver effect's factor 1 - 0.5 x the sun's
# intensity (1) x the caster's shadow value (1) = 0.5, within 0.03 (8-bit
# rounding); a ground pixel outside the shadow is the same in both frames.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 30
copy_demo_quitting_after 30 "$(cat <<'LUA'
dofile("LightDemo.lua")
function ShadowsYard()
    local crate = MeshDemo("SceneDemoYard")
    local sun, ground = LightDemoSun("SceneDemoYard", crate)
    LightDemoShowShadows("SceneDemoYard")
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 2 do Yield() end
        ShaderOverrideTexture(ground, "qlw_splash0.d3dtx", "demo_well.d3dtx")
        while GetFrameNumber() - first < 15 do Yield() end
        AgentHide(crate, true)
        print("Shadows: crate hidden")
    end)
end
SceneOpen("SceneDemoYard", "ShadowsYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Shadows: .*' "Shadows: crate hidden" "shadow demo"
python3 - "$work" "$(dirname "$0")" <<'PY'
import math, os, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from mesh_demo_view import project, read_pixels
BLUE = (0x20, 0x60, 0xE0)     # demo_well.d3dtx
FACTOR = 0.5

# The sun's light (LightDemo.lua: turned 135 degrees about x) carries the
# middle of the crate's top (the crate: a unit box at (-1.5, 0.5, 0)) down
# to the ground (y = 0): in front of the crate, outside its own silhouette.
a = math.radians(135.0)
SUN = (0.0, -math.sin(a), math.cos(a))
TOP = (-1.5, 1.0, 0.0)
t = -TOP[1] / SUN[1]
SHADOW = tuple(TOP[i] + t * SUN[i] for i in range(3))
# A ground point no shadow reaches: beside the crate, nearer the camera.
OUTSIDE = (1.0, 0.0, -2.5)
CRATE_FACE = (-1.5, 0.5, -0.5)
points = {name: project(p) for name, p in (("shadow", SHADOW), ("outside", OUTSIDE), ("crate", CRATE_FACE))}

frames = []
for n in range(1, 31):
    path = os.path.join(work, f"frame{n}.ppm")
    if os.path.exists(path):
        frames.append(read_pixels(path, points))
if not frames:
    sys.exit("no frame saved")
hidden = frames[-1]
if hidden["outside"] != BLUE or hidden["shadow"] != BLUE:
    sys.exit(f"the ground does not show blue once the crate is hidden: {hidden}")
# The last frame that still shows the crate (its face is not the ground).
shown = [f for f in frames if f["outside"] == BLUE and f["crate"] != BLUE and f["crate"] != (0, 0, 0)]
if not shown:
    sys.exit(f"no frame shows the crate on the blue ground: {frames}")
cast = shown[-1]
ratios = [cast["shadow"][c] / hidden["shadow"][c] for c in range(3)]
if any(abs(r - FACTOR) > 0.03 + 1.0 / hidden["shadow"][c] for c, r in enumerate(ratios)):
    sys.exit(f"shadow pixel {cast['shadow']} against {hidden['shadow']} with the crate hidden: "
             f"ratios {ratios}, expected {FACTOR}")
print(f"opengl shadows: ok (shadow {cast['shadow']}, unshadowed {hidden['shadow']})")
PY
