#!/usr/bin/env bash
# The yard's things are solid, in the adventure's first game window (800x450,
# 16:9, on a virtual X display of its own, drawn on OpenGL), the data played
# as shipped, with xdotool's clicks:
# - a click on each thing walks the figure to a point beside it, never into
#   it: the well's lower front (the ground the click meets lies inside the
#   well; the figure stands in front of it: the sand before its feet shows,
#   not the well's front), the well's upper part (the ground behind it: the
#   figure walks around it), the sign's post at its foot, the crate's front
#   low down (the ground the click meets lies inside the crate) and the
#   keeper (the talk's place beside him);
# - a walk from one side of each thing to the other (the well across and
#   from front to back, the sign from front to back, the crate along its
#   front, past its side and along its back, the keeper across at his
#   depth) goes around it;
# in no frame does the figure (its body a quarter unit around its feet up to
# 1 high, its arm 0.15 up to 2.8, its hand 0.2 up to 3.1) reach into what a
# thing draws (the well's cylinder and roof, the post and the board, the
# crate, the keeper's body and hand), told by where the game says it stands
# each frame;
# - the walk comes to rest as it starts: the lean of the figure's hand from
#   above its feet as a walk ends (a straight walk of a step and a half ends
#   leaning most) is not gone in the next frame, and is gone 0.6 s later.
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
source "$here/window_opengl.sh"
copy_window_demo adventure
# The window positions of the points clicked; each frame the game's time,
# the figure's place and its hand's (a mark on the skeleton's hand joint);
# each arrival with the window positions of the figure's feet and top.
add_window_script_helpers "Window: walk asked to %.2f %.2f"
cat >>"$work/demo/Pack/default/Adventure.lua" <<'LUA'
ThreadStart(function()
    while not AdventureEvents.ready do
        Yield()
    end
    local points = {
        WellRight = {x = 3, y = 0, z = 1}, WellLeft = {x = 0.2, y = 0, z = 1.2},
        WellFront = {x = 1.5, y = 0, z = 0.85}, WellUpper = {x = 1.5, y = 0.7, z = 0.4},
        EndStart = {x = 2.5, y = 0, z = -0.6}, EndStop = {x = -0.625, y = 0, z = -0.6},
        PostFront = {x = 0, y = 0, z = -0.6}, PostBack = {x = 0, y = 0, z = 1},
        Post = {x = 0, y = 0.03, z = -0.05},
        Crate = {x = -0.25, y = 0.2, z = 2.07},
        CrateFrontLeft = {x = -2, y = 0, z = 1.9}, CrateFrontRight = {x = 0.3, y = 0, z = 1.9},
        CrateBackLeft = {x = -1.8, y = 0, z = 3.2}, CrateBackRight = {x = 1.3, y = 0, z = 3.2},
        KeeperLeft = {x = -4, y = 0, z = 4}, KeeperRight = {x = -2, y = 0, z = 4},
        Keeper = {x = AdventureKeeperPos.x, y = 2, z = AdventureKeeperPos.z},
    }
    for name, position in pairs(points) do
        WindowShow(name, position)
    end
    local figure = AgentFind("Figure")
    local hand = AgentCreate("SolidHand", "module_null.prop", {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, AdventureScene)
    AgentAttachToNode(hand, figure, "hand", false)
    -- Every frame, in a thread of its own.
    ThreadStart(function()
        while true do
            local f, h = AgentGetWorldPos(figure), AgentGetWorldPos(hand)
            print(string.format("Window: frame %d %.4f figure %.4f %.4f hand %.4f %.4f %.4f", GetFrameNumber(),
                                GetTotalTime(), f.x, f.z, h.x, h.y, h.z))
            Yield()
        end
    end)
    print("Window: opened at frame " .. GetFrameNumber())
    local arrived = 0
    while true do
        if AdventureEvents.arrived > arrived then
            arrived = AdventureEvents.arrived
            local f = AgentGetWorldPos(figure)
            WindowShow("FigureFeet", f)
            WindowShow("FigureTop", {x = f.x, y = 3.1, z = f.z})
            WindowShow("FigureFront", {x = f.x, y = 0, z = f.z - 0.4})
            print("Window: stands " .. arrived)
        end
        Yield()
    end
end)
LUA
start_game_window solid
wait_line "^Window: opened"
read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
at() {
  awk -v w="$width" -v h="$height" -v name="$1" '$2 == name { printf "%d %d\n", $4 * w, $5 * h }' "$work/run.log" | tail -1
}
# Clicks the named point and waits until the figure stands (its arrival
# the n-th).
arrivals=0
walk_to() {
  local x y
  read -r x y < <(at "$1")
  arrivals=$((arrivals + 1))
  until_more "^Window: walk asked" $(click "$x" "$y")
  wait_line "^Window: stands $arrivals$"
  echo "$1 $(grep "^Adventure: Figure" "$work/run.log" | tail -1)" >>"$work/clicks.txt"
}
# Across the well at its depth; its lower front (the figure then stands in
# front of it: a shot of the window); its upper part.
walk_to WellRight
walk_to WellLeft
walk_to WellFront
sleep 1
import -window "$window" -depth 8 "ppm:$work/front.ppm"
front=$(at FigureFront)
walk_to WellUpper
# A straight walk a step and a half long (1.25 s at the figure's pace),
# which ends with the figure leaning most.
walk_to EndStart
walk_to EndStop
# The sign from front to back, then its post's foot.
walk_to PostFront
walk_to PostBack
walk_to Post
# The crate's front low down, left of the post; then along its front, past
# its side and along its back.
walk_to Crate
walk_to CrateFrontLeft
walk_to CrateFrontRight
walk_to CrateBackLeft
walk_to CrateBackRight
# The keeper across at his depth, then the keeper himself: the talk, ended
# with key 2.
walk_to KeeperLeft
walk_to KeeperRight
walk_to Keeper
wait_line "^Adventure: choose"
until_more "^Adventure: talk ended" key --window "$window" 2
end_game_by_key "$window" Escape 0 "$work/run.log" solid
grep -E "^(Adventure|Window): [^f]" "$work/run.log"

python3 - "$work" $front <<'PY'
import math, re, sys
work = sys.argv[1]
front = tuple(map(int, sys.argv[2:4]))
log = open(f"{work}/run.log").read()
failed = []

# What each thing draws, on the ground (a circle, a polygon) and between
# which heights.
def circle(cx, cz, r):
    return lambda x, z: max(0.0, math.hypot(x - cx, z - cz) - r)
def rect(x0, x1, z0, z1):
    return lambda x, z: math.hypot(max(x0 - x, 0, x - x1), max(z0 - z, 0, z - z1))
def segment(x, z, a, b):
    (ax, az), (bx, bz) = a, b
    t = max(0.0, min(1.0, ((x - ax) * (bx - ax) + (z - az) * (bz - az)) / ((bx - ax) ** 2 + (bz - az) ** 2)))
    return math.hypot(x - ax - t * (bx - ax), z - az - t * (bz - az))
def polygon(*corners):
    def distance(x, z):
        edges = list(zip(corners, corners[1:] + corners[:1]))
        sides = [(bx - ax) * (z - az) - (bz - az) * (x - ax) for (ax, az), (bx, bz) in edges]
        if all(s >= 0 for s in sides) or all(s <= 0 for s in sides):
            return 0.0
        return min(segment(x, z, a, b) for a, b in edges)
    return distance
# The crate: a unit box around (0, 2.5), turned 30 degrees about the up
# axis (x toward -z).
turn = math.radians(30)
crate = [(0.5 * (sx * math.cos(turn) + sz * math.sin(turn)), 2.5 + 0.5 * (sz * math.cos(turn) - sx * math.sin(turn)))
         for sx, sz in ((1, 1), (1, -1), (-1, -1), (-1, 1))]
things = [
    ("the well", circle(1.5, 1, 0.6), 0, 0.8),
    ("the well's roof", polygon((0.7, 1), (2.3, 1), (1.5, 1.8)), 1.2, 1.8),
    ("the sign's post", rect(-0.05, 0.05, -0.05, 0.05), 0, 1.7),
    ("the sign's board", rect(-0.6, 0.6, -0.04, 0.04), 1.7, 2.3),
    ("the crate", polygon(*crate), 0, 1),
    ("the keeper's body", rect(-3.25, -2.75, 3.85, 4.15), 0, 1),
    ("the keeper's hand", rect(-3.2, -2.8, 3.8, 4.2), 2.8, 3.1),
]
# The figure: its body, arm and hand, each a disc around its feet.
parts = [(0.25, 0, 1), (0.15, 1, 2.8), (0.2, 2.8, 3.1)]
def inside(x, z):
    """The things the figure standing at (x, z) reaches into."""
    return [name for name, distance, low, high in things for r, a, b in parts
            if a < high and low < b and distance(x, z) < r - 0.005]

frames = [(int(n), float(t), float(x), float(z), float(hx), float(hz))
          for n, t, x, z, hx, _, hz in re.findall(
              r"^Window: frame (\d+) ([\d.]+) figure ([-\d.]+) ([-\d.]+) hand ([-\d.]+) ([-\d.]+) ([-\d.]+)$", log, re.M)]
if len(frames) < 100:
    failed.append(f"only {len(frames)} frames reported")
into = {}
for n, _, x, z, _, _ in frames:
    for name in inside(x, z):
        into.setdefault(name, []).append(f"{n}: {x:.2f} {z:.2f}")
for name, where in into.items():
    failed.append(f"the figure reaches into {name} in {len(where)} frames (frame: feet) {where[:3]} ... {where[-3:]}")

# Where each click left it: beside what was clicked, and the lower front's
# click said to walk to a point near the click.
for line in open(f"{work}/clicks.txt"):
    name, said = line.split(" ", 1)
    x, z = map(float, said.split()[-2:])
    if inside(x, z):
        failed.append(f"the click on {name} left the figure at {x} {z}, in {', '.join(set(inside(x, z)))}")
    if name in ("WellFront", "Crate") and "a point near the click" not in said:
        failed.append(f"the click on {name}, the ground under it inside: {said.strip()}")

# In front of the well: sand before its feet (0.4 nearer the camera, clear
# of its body; inside the well that is behind the well's front).
data = open(f"{work}/front.ppm", "rb").read()
fields = data.split(maxsplit=4)
w, h, pixels = int(fields[1]), int(fields[2]), fields[4]
pixel = lambda x, y: tuple(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3])
sand = lambda p: p[0] > 110 and p[0] > p[1] > p[2] and p[0] - p[2] > 40
span = max(2, h // 150)
before = [pixel(front[0] + dx, front[1] + dy) for dx in (-span, 0, span) for dy in (0, span)]
if not all(sand(p) for p in before):
    failed.append(f"the figure walked to the well's front does not stand before it: before its feet {before}")

# The walk's end: the hand's lean (its distance from above the feet) as
# the figure stops (the last frame it moved in) is not gone in the next
# frame, when that comes within 0.12 s (the walk fades out over a quarter
# second), and it is upright again 0.6 s after (or when it walks again).
moved = [i for i in range(1, len(frames)) if frames[i][2:4] != frames[i - 1][2:4]]
ends = [i for i in moved if i + 1 < len(frames) and frames[i + 1][2:4] == frames[i][2:4]]
lean = lambda f: math.hypot(f[4] - f[2], f[5] - f[3])
rested, seen = [], 0
for i in ends:
    start, t0, after = lean(frames[i]), frames[i][1], frames[i + 1]
    rested.append(round(start, 3))
    if start >= 0.1 and after[1] - t0 < 0.12:
        seen += 1
        if lean(after) < 0.05 * start:
            failed.append(f"the walk ending in frame {frames[i][0]} snaps upright: the hand's lean {start:.3f}, "
                          f"{lean(after):.3f} in the next frame, {after[1] - t0:.3f} s later")
    standing = []
    for f in frames[i + 1:]:
        if f[2:4] != frames[i][2:4]:
            break
        standing.append(f)
    late = [f for f in standing if f[1] - t0 >= 0.6]
    if late and lean(late[0]) > 0.005:
        failed.append(f"the walk ending in frame {frames[i][0]} leaves the figure leaning: the hand's lean "
                      f"{lean(late[0]):.3f} {late[0][1] - t0:.3f} s later")
if not seen:
    failed.append(f"no walk ended leaning with a frame within 0.12 s after (the leans as the walks ended: {rested})")
if failed:
    sys.exit("\n".join(failed))
print(f"window solid: {len(frames)} frames, leans as the walks ended {rested}")
PY
echo "window solid: ok"
