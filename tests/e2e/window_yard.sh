#!/usr/bin/env bash
# The yard as the run command plays it, in a game window of the size given
# (WIDTHxHEIGHT) on a virtual X display of its own, drawn on OpenGL: the
# player's, set through the preferences ("Windowed" and "Window Size" in the
# user folder's prefs.prop). The demo's data is played as shipped (only its
# launcher page and splash pictures are left out). Read back from the window:
# - the figures stand on the ground: below the point where the figure's feet
#   are, and the keeper's, the ground shows; above it the figure's body
#   (the figure's lowest row meets the ground), as the yard opens and once
#   the figure has walked to a clicked point nearer the camera;
# - the ground reaches the window's bottom, lit: no dark band along it where
#   the sun's shadow map does not reach (it is 512 texels square, taller than
#   such a window), and the crate's shadow lies on it;
# - the sign clicked, the figure reads it aloud: its subtitles' letters are
#   large enough and drawn on a dark backing.
# Esc then quits.
set -euo pipefail
game=$1
demo=$2
datamake=$3
size=$4
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
# A screen that holds the window at its remembered place (20, 124).
export VIRTUAL_SCREEN=1920x1080x24
source "$(dirname "$0")/virtual_display.sh"
set_demo_adventure play
want_w=${size%x*}
want_h=${size#*x}
# The player's preferences: a window of that size (a fresh file asks for
# full screen, whose picture is drawn at the full-screen size).
prefs="$HOME/Documents/Quillory Games/Pack"
mkdir -p "$prefs"
printf '%s\n' 'file "prefs.prop"' '"Windowed" bool true' '"Enable Subtitles" bool false' \
  "\"Window Size\" Vector2 $want_w $want_h" >"$work/prefs.txt"
"$datamake" "$work/prefs.txt" "$prefs" >/dev/null

cp -r "$demo" "$work/demo"
rm -rf "$work/demo/Pack/default/Launcher"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
# Where the figures' feet are in the window, asked of the game through its
# camera once the yard is up, and again once the figure has walked to the
# ground point (2, 0, 0); that point too.
cat >>"$work/demo/Pack/default/Adventure.lua" <<'LUA'
ThreadStart(function()
    while not AdventureEvents.ready do
        Yield()
    end
    local function Show(name, position)
        local mark = AgentCreate(name .. "Mark", "module_null.prop", position, {x = 0, y = 0, z = 0}, AdventureScene)
        Yield()
        Yield()
        local p = AgentGetScreenPos(mark)
        print(string.format("Window: %s at %.4f %.4f", name, p.x, p.y))
    end
    Show("Ground", {x = 2, y = 0, z = 0})
    Show("FigureFeet", AgentGetWorldPos(AgentFind("Figure")))
    Show("KeeperFeet", AgentGetWorldPos(AgentFind("Keeper")))
    print("Window: opened")
    while AdventureEvents.arrived == 0 do
        Yield()
    end
    -- The yard's camera is back once the figure stands.
    Sleep(0.5)
    Show("WalkedFeet", AgentGetWorldPos(AgentFind("Figure")))
    Show("Sign", AdventureSignPos)
    Show("Subtitle", AdventureSubtitlePos)
    print("Window: walked")
end)
LUA
start_game_window yard
wait_line() {
  while kill -0 "$game_pid" 2>/dev/null && ! grep -q "$1" "$work/run.log"; do
    sleep 0.05
  done
  grep -q "$1" "$work/run.log" || { cat "$work/run.log"; echo "the game ended before \"$1\""; exit 1; }
}
wait_line "^Window: opened"
read -r width height < <(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
[ "$width" -eq "$want_w" ] && [ "$height" -eq "$want_h" ] || { echo "window ${width}x${height}, not $size"; exit 1; }
# A normalized position in the window's pixels.
at() {
  awk -v w="$width" -v h="$height" -v name="$1" '$2 == name { printf "%d %d\n", $4 * w, $5 * h }' "$work/run.log"
}
# The picture settles (frames in flight) before it is read.
sleep 1
import -window "$window" -depth 8 "ppm:$work/opened.ppm"
read -r gx gy < <(at Ground)
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Adventure: Figure walked to the clicked point" "$work/run.log"; do
  xdotool mousemove --window "$window" "$gx" "$gy" sleep 0.1 click 1 2>/dev/null || true
  sleep 0.5
done
wait_line "^Window: walked"
sleep 1
import -window "$window" -depth 8 "ppm:$work/walked.ppm"
# The sign clicked: the figure reads it aloud, subtitled; the window is read
# back while the subtitles show (their letters come as each line goes on).
read -r sx sy < <(at Sign)
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Adventure: subtitle" "$work/run.log"; do
  xdotool mousemove --window "$window" "$sx" "$sy" sleep 0.1 click 1 2>/dev/null || true
  sleep 0.5
done
shots=0
while kill -0 "$game_pid" 2>/dev/null && ! grep -q "^Adventure: Figure read the sign" "$work/run.log"; do
  shots=$((shots + 1))
  import -window "$window" -depth 8 "ppm:$work/subtitle$shots.ppm"
  sleep 0.2
done
while kill -0 "$game_pid" 2>/dev/null; do
  xdotool windowfocus "$window" key Escape 2>/dev/null || true
  sleep 0.5
done
wait "$game_pid" && status=0 || status=$?
game_pid=""
[ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
check_engine_leaks "$work/run.log" yard
grep -q "^Adventure: quit" "$work/run.log" || { echo "Esc did not quit"; exit 1; }
grep -E "^(Adventure|Window): " "$work/run.log"
python3 - "$work" "$shots" $(at FigureFeet) $(at KeeperFeet) $(at WalkedFeet) $(at Subtitle) <<'PY'
import sys
work, shots = sys.argv[1], int(sys.argv[2])
figure, keeper, walked, subtitle = [tuple(map(int, sys.argv[i:i + 2])) for i in (3, 5, 7, 9)]


def read(name):
    data = open(f"{work}/{name}.ppm", "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{name}: not an 8-bit binary PPM"
    w, h = int(fields[1]), int(fields[2])
    return w, h, lambda x, y: tuple(fields[4][(y * w + x) * 3:(y * w + x) * 3 + 3])


# The yard's sand, lit: reddish brown, brighter than the crate's shadow on it.
def ground(p):
    return p[0] > 110 and p[0] > p[1] > p[2] and p[0] - p[2] > 40


def shadow(p):
    return p[0] - p[2] > 15 and p[0] < 110


failed = []
for name, points in (("opened", {"figure": figure, "keeper": keeper}), ("walked", {"figure": walked})):
    w, h, pixel = read(name)
    for who, (x, y) in points.items():
        # A few rows above the feet the figure's body, a few below the ground,
        # in the columns around its middle.
        span = max(2, h // 150)
        body = [pixel(x + dx, y - 3 * span) for dx in (-span, 0, span)]
        below = [pixel(x + dx, y + 3 * span) for dx in (-span, 0, span)]
        if any(ground(p) for p in body) or not all(ground(p) for p in below):
            failed.append(f"{name}: the {who}'s feet at {x} {y} are not on the ground "
                          f"(above {body}, below {below})")
    # The ground's bottom rows, nearer the camera than anything standing:
    # lit sand across the window; and the crate's shadow seen above them.
    rows = range(h - max(80, h // 6), h)
    dark = sum(1 for y in rows for x in range(0, w, 4) if not ground(pixel(x, y)))
    if dark:
        failed.append(f"{name}: {dark} sampled pixels of the ground's bottom rows are not lit sand")
    shade = sum(1 for y in range(h // 2, h, 2) for x in range(0, w, 2) if shadow(pixel(x, y)))
    if shade < 200:
        failed.append(f"{name}: the crate's shadow is not on the ground ({shade} samples)")

# The subtitles: in the shot with the most of their letters, the white
# glyphs around the subtitle's row stand at least a 45th of the window high
# (10 pixels in the 450 rows of the demo's window), on a dark backing: the
# other pixels of the glyphs' box are dark.
def letters(name):
    w, h, pixel = read(name)
    rows = range(max(0, subtitle[1] - h // 12), min(h, subtitle[1] + h // 12))
    white = [(x, y) for y in rows for x in range(w) if min(pixel(x, y)) > 200]
    return len(white), white, w, h, pixel


shown = [letters(f"subtitle{n}") for n in range(1, shots + 1)]
if not shown or max(s[0] for s in shown) == 0:
    failed.append(f"no subtitle letters seen in {shots} shots while the sign is read")
else:
    count, white, w, h, pixel = max(shown, key=lambda s: s[0])
    xs, ys = [x for x, _ in white], [y for _, y in white]
    tall = max(ys) - min(ys) + 1
    box = [pixel(x, y) for y in range(min(ys), max(ys) + 1) for x in range(min(xs), max(xs) + 1)
           if min(pixel(x, y)) <= 200]
    backing = sorted(sum(p) / 3 for p in box)[len(box) // 2] if box else 255
    if tall < h / 45 or backing > 60:
        failed.append(f"the subtitle is not readable: letters {tall} pixels high, "
                      f"the middle of the rest of their box {backing:.0f} bright ({count} letter pixels)")
if failed:
    sys.exit("\n".join(failed))
PY
echo "window yard $size: ok"
