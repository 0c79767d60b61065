#!/usr/bin/env bash
# The demo's look-at drawn by the real OpenGL back end, headless, and read
# back: the skinned figure of SkinDemo.lua, its swing paused with the arm
# straight and the figure turned to face +x, plays Chores/figure_looks.chore,
# whose procedural look-at turns the figure's shoulder (the arm with it)
# toward the agent LookTarget. The target stands in front of the figure,
# then far below, then far above: the hand's pixels are where this test
# computes them, from the target's place seen in the figure's frame, its
# pitch kept within the look-at module's default constraint (35 degrees up,
# 20 down). Then the look is let go and the figure plays
# Chores/figure_reaches.chore, whose inverse-kinematics attach bends the arm
# (shoulder and elbow) toward the agent ReachTarget: first within reach,
# where the hand lands on it, then out of reach, where the stretched arm
# points at it.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 60
copy_demo_quitting_after 60 "$(cat <<'LUA'
dofile("SkinDemo.lua")
dofile("LookDemo.lua")
function LookDemoYard()
    local camera = AgentCreate("LookCamera", "module_camera.prop", {x = 3, y = 2, z = -2}, {x = 0, y = 0, z = 0},
                               "SceneDemoYard")
    CameraPush(camera)
    local figure, swing = SkinDemoFigure("SceneDemoYard")
    ControllerPause(swing)
    ControllerSetTime(swing, 0)
    AgentSetRot(figure, {x = 0, y = 90, z = 0})
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 8 do Yield() end
        local target, look = LookDemoStart("SceneDemoYard", {x = 7, y = 1, z = 3})
        print("Look: at 7 1 3")
        while GetFrameNumber() - first < 18 do Yield() end
        AgentSetPos(target, {x = 5, y = -4, z = 3})
        print("Look: at 5 -4 3")
        while GetFrameNumber() - first < 28 do Yield() end
        AgentSetPos(target, {x = 4, y = 8, z = 3})
        print("Look: at 4 8 3")
        while GetFrameNumber() - first < 38 do Yield() end
        local reach = LookDemoReach("SceneDemoYard", look, {x = 4, y = 1.8, z = 3})
        print("Look: reach 4 1.8 3")
        while GetFrameNumber() - first < 48 do Yield() end
        AgentSetPos(reach, {x = 6, y = 4, z = 3})
        print("Look: reach 6 4 3")
    end)
end
SceneOpen("SceneDemoYard", "LookDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
expect_lines '^Look: .*' "$(printf '%s\n' "Look: at 7 1 3" "Look: at 5 -4 3" "Look: at 4 8 3" \
  "Look: reach 4 1.8 3" "Look: reach 6 4 3")" "look demo"
python3 - "$work" <<'PY'
import math, os, sys
work = sys.argv[1]
ORANGE = (0xE0, 0x80, 0x20)   # demo_crate.d3dtx

# The test's camera: at (3, 2, -2), unturned, looking along +z; vertical
# view 60 / (4/3) degrees; +x lands on the left of the screen.
W, H = 1024, 768
EYE = (3.0, 2.0, -2.0)
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)
FIGURE = (3.0, 0.0, 3.0)      # SkinDemoFigure's place
HAND = 2.95                   # the hand box's centre above the feet, arm straight

def project(p):
    x, y, z = (p[i] - EYE[i] for i in range(3))
    return (W / 2 - FOCAL * x / z, H / 2 - FOCAL * y / z)

def hand(target):
    """The hand box's centre while the figure looks at target. The figure
    is turned 90 degrees about y, so its frame has forward (+z) along world
    +x, up along +y and +x along world -z; the look turns the arm about the
    figure's feet. The target seen from there: pitch = asin(up / distance),
    yaw 0 (the target is straight ahead), the pitch kept within [-20, 35].
    The turn is a pitch of -pitch about the frame's x axis, which takes the
    straight arm (0, h, 0) to (0, h cos p, -h sin p) in the frame, that is
    world (-h sin p, h cos p, 0) from the feet."""
    if target is None:
        p = 0.0
    else:
        ahead = target[0] - FIGURE[0]
        up = target[1] - FIGURE[1]
        side = -(target[2] - FIGURE[2])
        pitch = math.degrees(math.asin(up / math.sqrt(ahead * ahead + up * up + side * side)))
        p = math.radians(min(35.0, max(-20.0, pitch)))
    return project((FIGURE[0] - HAND * math.sin(p), FIGURE[1] + HAND * math.cos(p), FIGURE[2]))

PLACES = {"rest": hand(None), "ahead": hand((7, 1, 3)), "below": hand((5, -4, 3)), "above": hand((4, 8, 3))}

# The reach: the arm turns about the shoulder (1 above the feet) and bends
# at the elbow; from the shoulder the elbow is 1 away and the hand joint 1.8.
# The hand joint is where the forearm box (0.25 thick) ends and the hand box
# (0.4 thick) begins, so every point within 0.125 of it is drawn: a hand
# that lands on the target covers the target and the points 0.05 around it
# (a miss of more than about 0.1 leaves one of them bare).
SHOULDER = (3.0, 1.0, 3.0)
NEAR = (4.0, 1.8, 3.0)        # 1.28 from the shoulder: within reach
FAR = (6.0, 4.0, 3.0)         # 4.24 from the shoulder: out of reach
REACHED = [project((NEAR[0] + dx, NEAR[1] + dy, NEAR[2]))
           for dx, dy in ((0, 0), (0.05, 0), (-0.05, 0), (0, 0.05), (0, -0.05))]

def toward(target, distance):
    d = [target[i] - SHOULDER[i] for i in range(3)]
    n = math.sqrt(sum(c * c for c in d))
    return project(tuple(SHOULDER[i] + distance * d[i] / n for i in range(3)))

# Stretched straight at the far target: the upper arm's, the forearm's and
# the hand's box centres on the line from the shoulder to it (the hand's
# only 1.95 along it when the arm is straight).
STRETCHED = [toward(FAR, 0.5), toward(FAR, 1.4), toward(FAR, 1.95)]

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
    if all(px(pixels, p) == ORANGE for p in REACHED):
        return "reached"
    if all(px(pixels, p) == ORANGE for p in STRETCHED):
        return "stretched"
    lit = [name for name, p in PLACES.items() if px(pixels, p) == ORANGE]
    return lit[0] if len(lit) == 1 else None

phases = []
for n in range(1, 61):
    path = os.path.join(work, f"frame{n}.ppm")
    if not os.path.exists(path):
        break
    phases.append(phase(read(path)))
runs = []   # [phase, first frame, last frame]
for i, p in enumerate(phases):
    if p is not None and runs and runs[-1][0] == p and runs[-1][2] == i - 1:
        runs[-1][2] = i
    elif p is not None:
        runs.append([p, i, i])
if [r[0] for r in runs] != ["rest", "ahead", "below", "above", "reached", "stretched"]:
    sys.exit(f"frames went {phases}: not the hand at rest {PLACES['rest']}, looking ahead {PLACES['ahead']}, "
             f"below {PLACES['below']}, above {PLACES['above']}, then reaching {REACHED[0]} "
             f"and stretched through {STRETCHED}")
for p, first, last in runs:
    if last - first < 3:
        sys.exit(f"the hand looking {p} held for frames {first + 1} to {last + 1} only")
print("opengl look: ok")
PY
