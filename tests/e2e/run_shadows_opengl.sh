#!/usr/bin/env bash
# A shadow of the demo drawn by the real OpenGL back end, headless, and read
# back: the yard with the mesh demo's crate, well and camera, the yard's
# sand ground and the light demo's sun, whose light travels along
# (0, -0.707, -0.707) and which casts the crate's shadow. The meshes wear
# their own textures, not the splash pictures (left out here). A game starts
# without shadows (shadow quality "none" at the first device start): the
# crate casts none until the demo's shadow preference asks for them. Then
# the shadow of the middle of the crate's top falls on the ground in front
# of the crate; that pixel is darker than the same pixel once the crate is
# hidden, by the receiver effect's factor 1 - 0.5 x the sun's intensity (1)
# x the caster's shadow value (1) = 0.5, within 0.03 (8-bit rounding); a
# ground pixel outside the shadow is the same in every frame.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 30
copy_demo_quitting_after 30 "$(cat <<'LUA'
dofile("LightDemo.lua")
-- The preference waits: the yard starts as a game does.
local preference = LightDemoShadowPreference
LightDemoShadowPreference = function() end
function ShadowsYard()
    local crate = MeshDemo("SceneDemoYard")
    LightDemoSun("SceneDemoYard", crate)
    LightDemoShowShadows("SceneDemoYard")
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 8 do Yield() end
        preference()
        print("Shadows: preference set")
        while GetFrameNumber() - first < 18 do Yield() end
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
expect_lines '^Shadows: .*' "Shadows: preference set
Shadows: crate hidden" "shadow demo"
# The yard's meshes wear textures of their own, never a splash picture
# (which this run leaves out).
if grep -i "qlw_splash" "$work/run.log"; then
  echo "a mesh of the yard asks for a splash picture"
  exit 1
fi
python3 - "$work" "$(dirname "$0")" <<'PY'
import math, os, sys
work = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from mesh_demo_view import project, read_pixels
GROUND = (0xA0, 0x80, 0x50)   # demo_ground.d3dtx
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
if hidden["outside"] != GROUND or hidden["shadow"] != GROUND:
    sys.exit(f"the ground does not show its sand once the crate is hidden: {hidden}")
# The frames that show the crate (its face is not the ground) on the sand,
# in order: first without a shadow, then with it.
shown = [f for f in frames if f["outside"] == GROUND and f["crate"] != GROUND and f["crate"] != (0, 0, 0)]
if not shown:
    sys.exit(f"no frame shows the crate on the ground: {frames}")


def shadowed(frame):
    ratios = [frame["shadow"][c] / hidden["shadow"][c] for c in range(3)]
    return all(abs(r - FACTOR) <= 0.03 + 1.0 / hidden["shadow"][c] for c, r in enumerate(ratios))


kinds = ["none" if f["shadow"] == GROUND else "shadow" if shadowed(f) else f"other {f['shadow']}" for f in shown]
if any(k.startswith("other") for k in kinds):
    sys.exit(f"a frame with the crate shows neither the bare ground nor the shadow there: {kinds}")
if kinds[0] != "none":
    sys.exit(f"the crate casts a shadow before the shadow preference asks for one: {kinds}")
if kinds[-1] != "shadow":
    sys.exit(f"the crate casts no shadow once the preference asks for one: {kinds}")
if "none" in kinds[kinds.index("shadow"):]:
    sys.exit(f"the shadow comes and goes: {kinds}")
cast = shown[-1]
print(f"opengl shadows: ok (shadow {cast['shadow']}, unshadowed {hidden['shadow']}, "
      f"{kinds.count('none')} frames before the preference)")
PY
