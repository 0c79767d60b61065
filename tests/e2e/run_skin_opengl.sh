#!/usr/bin/env bash
# The demo's skinned figure drawn by the real OpenGL back end, headless, and
# read back: the arm of demo_figure.d3dmesh, posed by the arm skeleton
# playing arm_swing.anm, seen through a camera of this test. The swing's
# controller is paused at 0.5 s (the arm bent one way) and then at 1.5 s (the
# other way), then at 1 s (the arm straight): the hand's pixels are where
# this test computes them from the swing's keys, and stay still while
# paused; then the controller plays and the arm moves from frame to frame.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 45
copy_demo_quitting_after 45 "$(cat <<'LUA'
dofile("SkinDemo.lua")
function SkinDemoYard()
    local camera = AgentCreate("SkinCamera", "module_camera.prop", {x = 3, y = 2, z = -2}, {x = 0, y = 0, z = 0},
                               "SceneDemoYard")
    CameraPush(camera)
    local figure, controller = SkinDemoFigure("SceneDemoYard")
    ControllerPause(controller)
    ControllerSetTime(controller, 0.5)
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 12 do Yield() end
        ControllerSetTime(controller, 1.5)
        print("Skin: paused at 1.5")
        while GetFrameNumber() - first < 24 do Yield() end
        ControllerSetTime(controller, 1)
        print("Skin: paused at 1")
        while GetFrameNumber() - first < 28 do Yield() end
        print("Skin: " .. SkinDemoJoints(figure))
        while GetFrameNumber() - first < 32 do Yield() end
        ControllerPlay(controller)
        print("Skin: playing")
    end)
end
SceneOpen("SceneDemoYard", "SkinDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
# At 1 s the arm is straight: the hand 2.8 above the figure's feet at (3, 0, 3),
# the elbow 1 above the shoulder, unturned.
expect_lines '^Skin: .*' "$(printf '%s\n' "Skin: paused at 1.5" "Skin: paused at 1" \
  "Skin: joints shoulder true, nowhere false, hand at 3.00 2.80 3.00, elbow at 0.00 1.00 0.00 turned 1.00" \
  "Skin: playing")" "skin demo"
python3 - "$work" <<'PY'
import math, os, sys
work = sys.argv[1]
CLEAR = (0, 0, 0)
ORANGE = (0xE0, 0x80, 0x20)   # demo_crate.d3dtx

# The test's camera: at (3, 2, -2), unturned, looking along +z; vertical
# view 60 / (4/3) degrees; +x lands on the left of the screen.
W, H = 1024, 768
EYE = (3.0, 2.0, -2.0)
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)
FIGURE = (3.0, 0.0, 3.0)      # SkinDemoFigure's place

def project(p):
    x, y, z = (p[i] - EYE[i] for i in range(3))
    return (W / 2 - FOCAL * x / z, H / 2 - FOCAL * y / z)

def turn_z(v, degrees):
    a = math.radians(degrees)
    return (v[0] * math.cos(a) - v[1] * math.sin(a), v[0] * math.sin(a) + v[1] * math.cos(a))

def hand_centre(t):
    """The hand box's centre at time t of arm_swing.anm (demo/animations):
    the shoulder (1 above the feet) turns 30 sin(pi t) degrees about z, the
    elbow (1 above it) 45 sin(pi t) more; the hand box's centre is 0.95 up
    the forearm from the elbow (demo/meshes: the hand 0.8 up, the box 0.3
    high above it). Times 0.5 and 1.5 are keys, so exact."""
    shoulder = 30 * math.sin(math.pi * t)
    elbow = shoulder + 45 * math.sin(math.pi * t)
    e = turn_z((0.0, 1.0), shoulder)
    h = turn_z((0.0, 0.95), elbow)
    return project((FIGURE[0] + e[0] + h[0], FIGURE[1] + 1.0 + e[1] + h[1], FIGURE[2]))

BENT_A, BENT_B, STRAIGHT = hand_centre(0.5), hand_centre(1.5), hand_centre(0.0)

def read(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
    assert (width, height) == (W, H), f"{path}: back buffer {width}x{height}"
    return pixels

def px(pixels, p):
    x, y = int(p[0]), int(p[1])
    return tuple(pixels[(y * W + x) * 3:(y * W + x) * 3 + 3])

def phase(pixels):
    a, b, s = (px(pixels, p) == ORANGE for p in (BENT_A, BENT_B, STRAIGHT))
    if a and not b and not s:
        return "0.5"
    if b and not a and not s:
        return "1.5"
    if s and not a and not b:
        return "1"
    return None

frames = []
for n in range(1, 46):
    path = os.path.join(work, f"frame{n}.ppm")
    if not os.path.exists(path):
        break
    frames.append(read(path))
phases = [phase(f) for f in frames]
runs = []   # [phase, first frame, last frame]
for i, p in enumerate(phases):
    if p is not None and runs and runs[-1][0] == p and runs[-1][2] == i - 1:
        runs[-1][2] = i
    elif p is not None:
        runs.append([p, i, i])
if [r[0] for r in runs[:3]] != ["0.5", "1.5", "1"]:
    sys.exit(f"frames went {phases}: not the hand at {BENT_A} (0.5 s), at {BENT_B} (1.5 s), then at {STRAIGHT} (1 s)")
for p, first, last in runs[:2]:
    if last - first < 3:
        sys.exit(f"the pose of {p} s held for frames {first + 1} to {last + 1} only")
    if any(frames[i] != frames[first] for i in range(first, last + 1)):
        sys.exit(f"the paused pose of {p} s moved between frames {first + 1} and {last + 1}")
# Playing: the frames after the straight pose change from one to the next.
after = frames[runs[2][2] + 1:]
moving = sum(1 for i in range(1, len(after)) if after[i] != after[i - 1])
if moving < 5:
    sys.exit(f"after play only {moving} of {len(after) - 1} frames changed")
print("opengl skin: ok")
PY
