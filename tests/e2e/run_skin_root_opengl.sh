#!/usr/bin/env bash
# A skinned figure whose root joint has walked away from its agent's node,
# drawn by the real OpenGL back end, headless, and read back: the demo's
# figure under a root joint (SkinDemo.lua) stands with its node at
# (7.5, 0, 1), out of the mesh demo camera's view, while its animation
# carries the root 6 units along -x, to (1.5, 0, 1), in view. The figure is
# culled where its root is, so its upper arm shows there; its shadow is
# fitted there and drawn posed, so the light demo's sun (which joins the
# figure's lighting group) casts the upper arm's middle (1.5, 1.5, 1) onto
# the sand at (1.5, 0, -0.5): darker there, by the receiver's factor 0.5
# within 0.03, than once the figure is hidden.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 30
copy_demo_quitting_after 30 "$(cat <<'LUA'
dofile("LightDemo.lua")
dofile("SkinDemo.lua")
function SkinRootYard()
    local scene = "SceneDemoYard"
    local camera = AgentCreate("RootCamera", "module_camera.prop", {x = 0, y = 1, z = -5}, {x = 0, y = 0, z = 0}, scene)
    CameraPush(camera)
    local figure = SkinDemoRootFigure(scene, {x = 7.5, y = 0, z = 1})
    local sun = LightDemoSun(scene, figure)
    LightAddGroup(sun, "figure")
    LightDemoShowShadows(scene)
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 18 do Yield() end
        AgentHide(figure, true)
        print("Skin root: figure hidden")
    end)
end
SceneOpen("SceneDemoYard", "SkinRootYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Skin root: .*' "Skin root: figure hidden" "skin root demo"
python3 - "$work" "$(dirname "$0")" <<'PY'
import os, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from mesh_demo_view import project, read_pixels
GROUND = (0xA0, 0x80, 0x50)   # demo_ground.d3dtx
FACTOR = 0.5
points = {name: project(p) for name, p in (("arm", (1.5, 1.5, 1.0)), ("shadow", (1.5, 0.0, -0.5)),
                                           ("outside", (-2.0, 0.0, -2.5)))}
frames = []
for n in range(1, 31):
    path = os.path.join(work, f"frame{n}.ppm")
    if os.path.exists(path):
        frames.append(read_pixels(path, points))
if not frames:
    sys.exit("no frame saved")
hidden = frames[-1]
if hidden["outside"] != GROUND or hidden["shadow"] != GROUND or hidden["arm"] != (0, 0, 0):
    sys.exit(f"once the figure is hidden the yard is not bare sand under a clear sky: {hidden}")
# The frames that show the arm where the root has taken it.
shown = [f for f in frames if f["outside"] == GROUND and f["arm"] not in ((0, 0, 0), GROUND)]
if not shown:
    sys.exit(f"no frame shows the figure where its root is: {[f['arm'] for f in frames]}")
cast = shown[-1]
ratios = [cast["shadow"][c] / hidden["shadow"][c] for c in range(3)]
if any(abs(r - FACTOR) > 0.03 + 1.0 / hidden["shadow"][c] for c, r in enumerate(ratios)):
    sys.exit(f"shadow pixel {cast['shadow']} against {hidden['shadow']} with the figure hidden: "
             f"ratios {ratios}, expected {FACTOR}")
print(f"opengl skin root: ok (arm {cast['arm']}, shadow {cast['shadow']}, {len(shown)} frames)")
PY
