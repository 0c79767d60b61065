#!/usr/bin/env bash
# The adventure's view in its first game window (800x450, 16:9, on a
# virtual X display of its own, drawn on OpenGL), the data played as
# shipped, with xdotool's clicks:
# - the view does not move while the figure walks: every present is saved
#   (ENGINE_GFX_SAVE_FRAME, read and removed as they come by
#   frame_changes.py), and none of a walk's differs from the one before in
#   more than 3000 pixels outside the walking figure's columns (a camera
#   that cut to follow the figure changed about 100000 at once, and as much
#   again while it turned);
# - the ground in front is walked: a click in the middle of the window's
#   lowest rows walks the figure to the clicked point, and the figure
#   stands there whole: sand below its feet, none of it in the top and
#   bottom rows, its body seen; a click on the window's bottom left corner,
#   where it would not show whole, walks it to a point near the click,
#   which the console says, where it shows whole;
# - a click acts on what was under the cursor when it was made: two clicks
#   on the ground in quick succession ask a walk to each point in turn (the
#   second taking the first's place), and a click on the keeper 0.2 s after
#   one on the ground walks the figure to him and they talk.
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
source "$here/window_opengl.sh"
mkdir -p "$work/frames"
export ENGINE_GFX_SAVE_FRAME="1-1000000:$work/frames/%u.ppm" ENGINE_FRAME_TIMES=1
copy_window_demo adventure
# The frame of each walk asked and of each arrival, the window positions of
# the points clicked, and of the figure's feet and top once it stands.
add_window_script_helpers "Window: walk asked to %.1f %.1f at frame %d"
cat >>"$work/demo/Pack/default/Adventure.lua" <<'LUA'
ThreadStart(function()
    while not AdventureEvents.ready do
        Yield()
    end
    WindowShow("Far", {x = -2.4, y = 0, z = 0.7})
    WindowShow("Side", {x = 1.5, y = 0, z = -0.6})
    WindowShow("Keeper", {x = AdventureKeeperPos.x, y = 2, z = AdventureKeeperPos.z})
    print("Window: opened at frame " .. GetFrameNumber())
    local arrived = 0
    local figure = AgentFind("Figure")
    while true do
        print(string.format("Window: figure at frame %d %.4f", GetFrameNumber(), AgentGetScreenPos(figure).x))
        if AdventureEvents.arrived > arrived then
            arrived = AdventureEvents.arrived
            print("Window: stands at frame " .. GetFrameNumber())
            local figure = AgentGetWorldPos(AgentFind("Figure"))
            WindowShow("FigureFeet", figure)
            WindowShow("FigureTop", {x = figure.x, y = 3.1, z = figure.z})
            print("Window: shown " .. arrived)
        end
        Yield()
    end
end)
LUA
python3 "$here/frame_changes.py" "$work/frames" "$work/changes.txt" &
watcher=$!
start_game_window view
wait_line "^Window: opened"
read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
at() {
  awk -v w="$width" -v h="$height" -v name="$1" '$2 == name { printf "%d %d\n", $4 * w, $5 * h }' "$work/run.log" | tail -1
}
read -r fx fy < <(at Far)
read -r sx sy < <(at Side)
read -r kx ky < <(at Keeper)

# The ground in front, in the middle of the window's lowest rows (below
# them, down to the bottom row, the feet of a figure standing there).
front_y=$((height * 94 / 100))
until_more "^Window: walk asked" $(click $((width / 2)) "$front_y")
wait_line "^Window: shown 1$"
sleep 1
import -window "$window" -depth 8 "ppm:$work/front.ppm"
read -r feet_x feet_y < <(at FigureFeet)
read -r top_x top_y < <(at FigureTop)
# The bottom left corner.
until_more "^Window: walk asked" $(click 2 $((height - 2)))
wait_line "^Window: shown 2$"
corner=$(awk '$2 == "FigureFeet" || $2 == "FigureTop" { print $4, $5 }' "$work/run.log" | tail -n 2 | tr '\n' ' ')

# Two clicks on the ground in quick succession: a walk to each, the second
# taking the first one's place.
xdotool mousemove --window "$window" "$fx" "$fy" click 1 mousemove --window "$window" "$sx" "$sy" click 1
wait_line "^Window: shown 3$"
# The ground, then 0.2 s later the keeper: the figure walks to him.
xdotool mousemove --window "$window" "$fx" "$fy" click 1 sleep 0.2 mousemove --window "$window" "$kx" "$ky" click 1
# The figure stands, at the keeper or (the click on him lost) where the
# ground was clicked; at the keeper the talk starts.
wait_line "^Window: shown 4$"
if grep -q "^Adventure: Figure walked to the keeper" "$work/run.log"; then
  wait_line "^Adventure: choose"
  until_more "^Adventure: talk ended" key --window "$window" 2
fi
end_game_by_key "$window" Escape 0 "$work/run.log" view
touch "$work/frames/end"
wait "$watcher"
grep -E "^(Adventure|Window): " "$work/run.log"

failed=()
# The front click walked to the clicked point, in front of the sign's post
# (z 0) and of where the yard's front once ended (z 0.6).
grep -m1 "^Adventure: Figure walked" "$work/run.log" | awk '$6 != "clicked" || $NF > -0.3 { exit 1 }' ||
  failed+=("a click on the ground in front did not walk the figure to the clicked point there")
# The corner's: to a point near the click, the figure's feet and top in
# the picture, clear of its sides.
grep "^Adventure: Figure walked" "$work/run.log" | sed -n 2p | grep -q "^Adventure: Figure walked to a point near the click" ||
  failed+=("the walk from the corner's click is not said to go to a point near the click")
echo "$corner" | awk '{ if ($1 < 0.04 || $1 > 0.96 || $2 >= 1 || $4 <= 0) exit 1 }' ||
  failed+=("the figure walked from the corner's click does not show whole: feet and top at $corner")
# The quick clicks: the far point, then the side point; then the far point
# and the keeper's talk spot.
walks=$(grep -o "^Window: walk asked to [-0-9.]* [-0-9.]*" "$work/run.log" | sed 's/Window: walk asked to //')
expected="-2.4 0.7
1.5 -0.6
-2.4 0.7
-2.0 3.5"
[ "$(printf '%s\n' "$walks" | tail -n 4)" = "$expected" ] ||
  failed+=("the quick clicks did not each act on their own point: walks asked to $(echo $walks)")
grep -q "^Adventure: choose" "$work/run.log" ||
  failed+=("the click on the keeper during a walk did not start the talk")

python3 - "$work" "$feet_x" "$feet_y" "$top_x" "$top_y" "${failed[@]}" <<'PY'
import re, sys
work = sys.argv[1]
feet, top = tuple(map(int, sys.argv[2:4])), tuple(map(int, sys.argv[4:6]))
log = open(f"{work}/run.log").read()
failed = sys.argv[6:]

# The presents of each frame: a frame that presented ended with "Frame <n> 1".
presents, present_of = 0, {}
for n, shown in re.findall(r"^Frame (\d+) ([01]) ", log, re.M):
    presents += int(shown)
    present_of[int(n)] = presents
def present(frame):
    return present_of.get(frame, presents)
opened = present(int(re.search(r"^Window: opened at frame (\d+)$", log, re.M).group(1)))
# The walks: from each walk asked to the next arrival.
walks, start = [], None
for kind, n in re.findall(r"^Window: (walk asked to .*|stands) at frame (\d+)$", log, re.M):
    if kind.startswith("walk") and start is None:
        start = present(int(n))
    elif kind == "stands" and start is not None:
        walks.append((start, present(int(n))))
        start = None
# The figure's columns in each present: around where its feet were in the
# frames that drew it (a script's frame sees where the movers put it in the
# frame before), a figure's width and lean either side.
placed = {}
for n, x in re.findall(r"^Window: figure at frame (\d+) ([\d.-]+)$", log, re.M):
    placed.setdefault(present(int(n)), []).append(float(x))
def figure_columns(n, width):
    xs = [x for p in (n - 2, n - 1, n, n + 1) for x in placed.get(p, [])]
    if not xs:
        return range(0)
    return range(int(min(xs) * width) - width // 8, int(max(xs) * width) + width // 8 + 1)
# Pixels changed from the present before, outside the walking figure's
# columns: the figure, large in front, moves a long way between two
# presents when the machine is slow; a view that moves changes the rest.
walking = {}
for line in open(f"{work}/changes.txt"):
    n, width, *changed = line.split()
    n, width = int(n), int(width)
    columns = {int(x): int(c) for x, c in (column.split(":") for column in changed)}
    # Two presents in flight after the yard's first picture; a walk's
    # presents up to its last frame's (the talk's first subtitle may show
    # in the next).
    if n > opened + 2 and any(a <= n < b for a, b in walks):
        skip = figure_columns(n, width)
        walking[n] = sum(c for x, c in columns.items() if x not in skip)
if len(walking) < 20:
    failed.append(f"only {len(walking)} presents compared while the figure walks ({walks})")
cuts = {n: c for n, c in walking.items() if c > 3000}
if cuts:
    failed.append(f"the view cuts: pixels changed from the present before, outside the figure, {cuts} "
                  f"(walks in presents {walks})")

# The figure at the front point: whole in the picture, standing on sand.
data = open(f"{work}/front.ppm", "rb").read()
fields = data.split(maxsplit=4)
w, h, pixels = int(fields[1]), int(fields[2]), fields[4]
pixel = lambda x, y: tuple(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3])
sand = lambda p: p[0] > 110 and p[0] > p[1] > p[2] and p[0] - p[2] > 40
figure = lambda p: (p[2] > 150 and p[2] > p[0] + 60) or (p[0] > 150 and 0.3 * p[0] < p[1] < 0.85 * p[0] and p[2] < 0.4 * p[0])
if not (0 <= top[1] < feet[1] < h):
    failed.append(f"the figure's top ({top}) or feet ({feet}) are out of the {w}x{h} picture")
else:
    columns = range(max(0, feet[0] - h // 12), min(w, feet[0] + h // 12))
    edge = [(x, y) for y in (0, 1, h - 2, h - 1) for x in columns if figure(pixel(x, y))]
    body = sum(1 for y in range(top[1], feet[1]) for x in columns if figure(pixel(x, y)))
    # Its lowest pixel in its middle column, and sand below it.
    low = max((y for y in range(top[1], h) if figure(pixel(feet[0], y))), default=h - 1)
    below = [pixel(feet[0], y) for y in range(low + 2, min(h, low + 5))]
    if edge or body < (feet[1] - top[1]) * 5 or not below or not all(sand(p) for p in below):
        failed.append(f"the figure at the front is not whole on the ground: {len(edge)} of its pixels in the "
                      f"top and bottom rows, {body} in its box, below its lowest pixel (row {low}) {below}")
if failed:
    sys.exit("\n".join(failed))
print(f"window view: presents compared while walking {len(walking)}, most changed outside the figure "
      f"{max(walking.values()) if walking else 0}")
PY
echo "window view: ok"
