#!/usr/bin/env bash
# The demo's viewport drawn by the real OpenGL back end, headless, and read
# back: a crate that only the viewport's camera sees shows inside the
# viewport's rectangle and nowhere else, and the rest of the screen is the
# clear colour.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-25:$work/frame%u.ppm"
copy_demo_quitting_after 25 "$(cat <<'LUA'
dofile("ViewportDemo.lua")
function ViewportDemoYard()
    ViewportDemo("SceneDemoYard")
end
SceneOpen("SceneDemoYard", "ViewportDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
W, H = 1024, 768
ORANGE = (0xE0, 0x80, 0x20)   # demo_crate.d3dtx
# The viewport: origin (0.7, 0.05) and size (0.2, 0.2) of the back buffer,
# truncated to pixels.
X0, Y0, VW, VH = int(0.7 * W), int(0.05 * H), int(0.2 * W), int(0.2 * H)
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
    inside = outside = 0
    for y in range(H):
        for x in range(W):
            p = px(x, y)
            if p == (0, 0, 0):
                continue
            if X0 <= x < X0 + VW and Y0 <= y < Y0 + VH:
                inside += p == ORANGE
            else:
                sys.exit(f"frame {n}: pixel {p} at ({x}, {y}) outside the viewport ({X0}, {Y0}, {VW}x{VH})")
    centre = px(X0 + VW // 2, Y0 + VH // 2)
    if centre != ORANGE or inside < 200:
        sys.exit(f"frame {n}: the viewport's centre is {centre}, {inside} crate pixels")
    frames += 1
if frames < 3:
    sys.exit(f"only {frames} frames read")
print("opengl viewport: ok")
PY
