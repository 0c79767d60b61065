#!/usr/bin/env bash
# The demo's viewport in a scene with after effects, drawn by the real
# OpenGL back end, headless, and read back: its items rely on the depth
# pre-pass, so the viewport takes that pass too. Seen by the viewport's
# camera (at (0, 1, -15) looking along -z), a crate stands in front of a
# well on one side and a well in front of a crate on the other: the middle
# of the front crate shows the crate, the middle of the back crate the well
# before it, whatever order the two meshes draw in.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-25:$work/frame%u.ppm"
copy_demo_quitting_after 25 "$(cat <<'LUA'
dofile("ViewportDemo.lua")
function ViewportDepthYard()
    ViewportDemoDepth("SceneDemoYard")
end
SceneOpen("SceneDemoYard", "ViewportDepthYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
python3 - "$work" <<'PY'
import math, os, sys
work = sys.argv[1]
W, H = 1024, 768
ORANGE = (0xE0, 0x80, 0x20)   # demo_crate.d3dtx
BLUE = (0x20, 0x60, 0xE0)     # demo_well.d3dtx
# The viewport: origin (0.7, 0.05) and size (0.2, 0.2) of the back buffer.
X0, Y0, VW, VH = int(0.7 * W), int(0.05 * H), int(0.2 * W), int(0.2 * H)
# Its camera's "Field of View" 60 is the vertical view of a 4:3 picture.
FOCAL = (VH / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)
EYE_Z = -15.0


def column(x, z):
    """The viewport column of a point at height 1: the camera, turned half
    about y, has +x on the right."""
    return X0 + int(VW / 2 + FOCAL * x / (EYE_Z - z))


ROW = Y0 + VH // 2
frames = 0
for n in range(20, 26):
    path = os.path.join(work, f"frame{n}.ppm")
    if not os.path.exists(path):
        continue
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert (int(fields[1]), int(fields[2])) == (W, H), f"{path}: back buffer {fields[1]}x{fields[2]}"
    pixels = fields[4]
    px = lambda x, y: tuple(pixels[(y * W + x) * 3:(y * W + x) * 3 + 3])
    # The front crate's middle (-1, 1, -20) and the back crate's (1, 1, -22).
    front = px(column(-1.0, -20.0), ROW)
    back = px(column(1.0, -22.0), ROW)
    if (front, back) != (ORANGE, BLUE):
        sys.exit(f"frame {n}: the front crate reads {front} and the well before the back crate {back}, "
                 f"expected {ORANGE} and {BLUE}")
    frames += 1
if frames < 3:
    sys.exit(f"only {frames} frames read")
print("opengl viewport depth: ok")
PY
