#!/usr/bin/env bash
# A quad of the demo's own FX_Color effect drawn in the running game by the
# real OpenGL back end, headless, and read back: the yard scene, with after
# effects on, is seen through a camera whose colour tint is on; at the lowest
# quality level the tint is the frame's one after effect, drawn over the
# scene's picture into the back buffer, so every frame is the tint's colour.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-20:$work/frame%u.ppm"
# A copy of the demo without its splash pictures that opens the yard with
# the tinted camera and quits after 30 frames.
copy_demo_quitting_after 30 "$(cat <<'LUA'
function SceneDemoYard()
    -- The tint is an effect of the lowest level.
    RenderSetCurQualityLevel(2)
    -- The demo's scenes do not carry the key: it is made here.
    PropertyCreate(AgentGetProperties(SceneGetSceneAgent("SceneDemoYard")), "After Effects Enabled", "bool", true)
    local camera = AgentCreate("TintCamera", "module_camera.prop", {x = 0, y = 2, z = -6}, {x = 0, y = 0, z = 0},
                               "SceneDemoYard")
    AgentSetProperty(camera, "FX Color Tint", {r = 0.2, g = 0.6, b = 1, a = 1})
    AgentSetProperty(camera, "FX Color Enabled", true)
    CameraPush(camera)
    print("Tint: camera pushed")
end
SceneOpen("SceneDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
grep -q "Tint: camera pushed" "$work/run.log" || { cat "$work/run.log"; echo "the yard did not open"; exit 1; }
if grep -q "Failed to load effect" "$work/run.log"; then
  grep "Failed to load effect" "$work/run.log"; echo "an effect of the lowest level is missing"; exit 1
fi
python3 - "$work/frame20.ppm" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
fields = data.split(maxsplit=4)
assert fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit binary PPM"
W, H, pixels = int(fields[1]), int(fields[2]), fields[4]
assert len(pixels) == W * H * 3, "cut short"
# (0.2, 0.6, 1) in 8 bits.
tint = bytes((51, 153, 255))
counts = {}
for i in range(0, len(pixels), 3):
    counts[pixels[i:i + 3]] = counts.get(pixels[i:i + 3], 0) + 1
if counts.get(tint, 0) != W * H:
    top = sorted(counts.items(), key=lambda kv: -kv[1])[:4]
    sys.exit(f"{counts.get(tint, 0)} of {W * H} pixels are the tint; most common: "
             + ", ".join(f"{c.hex()} x{n}" for c, n in top))
print(f"all {W}x{H} pixels are the tint")
PY
echo "opengl colour tint: ok"
