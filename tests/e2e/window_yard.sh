#!/usr/bin/env bash
# The yard as the run command plays it, in a game window of the size given
# (WIDTHxHEIGHT) on a virtual X display of its own, drawn on OpenGL: the
# player's, set through the preferences ("Windowed" and "Window Size" in the
# user folder's prefs.prop). The demo's data is played as shipped (only its
# launcher page and splash pictures are left out), with xdotool's clicks and
# keys. Read back from the window:
# - the figures stand on the ground: below the point where the figure's feet
#   are, and the keeper's, the ground shows; above it the figure's body
#   (the figure's lowest row meets the ground), as the yard opens and once
#   the figure has walked to a clicked point nearer the camera;
# - the ground reaches the window's bottom, lit: no dark band along it where
#   the sun's shadow map does not reach (it is 512 texels square, taller than
#   such a window), and the crate's shadow lies on it;
# - F9 before any save tells that there is no saved game yet, F5 that the
#   game was saved: each notice readable;
# - a click on the dark sky asks for no walk; a click on the ground while
#   the figure walks to a far point of it sends it there instead; the sign
#   clicked, the figure walks there and reads it aloud: its subtitles'
#   letters readable; the sign clicked again, where the figure stands, it
#   reads again; the ground clicked where it stands walks it nowhere else;
# - the keeper clicked, they talk, its answers offered readable; key 2 ends
#   the talk, and the keeper clicked again, where the figure stands, they
#   talk again.
# Readable: the letters at least a 45th of the window high (10 pixels in
# the 450 rows of the demo's window), on a dark backing, 7:1 or more against
# it. Esc then quits.
set -euo pipefail
game=$1
demo=$2
datamake=$3
size=$4
# "all": every click and key below; otherwise the walk, the sky and the
# sign's first reading only.
all=${5:-}
source "$(dirname "$0")/isolated_env.sh"
# A screen that holds the window at its remembered place (20, 124).
export VIRTUAL_SCREEN=1920x1080x24
source "$(dirname "$0")/window_opengl.sh"
want_w=${size%x*}
want_h=${size#*x}
# The player's preferences: a window of that size (a fresh file asks for
# full screen, whose picture is drawn at the full-screen size).
prefs="$HOME/Documents/Quillory Games/Pack"
mkdir -p "$prefs"
printf '%s\n' 'file "prefs.prop"' '"Windowed" bool true' '"Enable Subtitles" bool false' \
  "\"Window Size\" Vector2 $want_w $want_h" >"$work/prefs.txt"
"$datamake" "$work/prefs.txt" "$prefs" >/dev/null
copy_window_demo adventure
# Where the figures' feet are in the window, asked of the game through its
# camera once the yard is up, and again once the figure has walked to a
# clicked point; the points clicked and the texts' anchors too. Each walk
# asked of the figure is printed.
add_window_script_helpers "Window: walk asked to %.1f %.1f"
cat >>"$work/demo/Pack/default/Adventure.lua" <<'LUA'
ThreadStart(function()
    while not AdventureEvents.ready do
        Yield()
    end
    WindowShow("Far", {x = -2.4, y = 0, z = 0.7})
    WindowShow("FigureFeet", AgentGetWorldPos(AgentFind("Figure")))
    WindowShow("KeeperFeet", AgentGetWorldPos(AgentFind("Keeper")))
    WindowShow("Keeper", {x = AdventureKeeperPos.x, y = 2, z = AdventureKeeperPos.z})
    WindowShow("Sign", AdventureSignPos)
    WindowShow("ReadSpot", AdventureReadSpot)
    WindowShow("Subtitle", AdventureSubtitlePos)
    WindowShow("Choices", AdventureChoicesPos)
    WindowShow("Notice", AdventureNoticePos)
    print("Window: opened")
    while AdventureEvents.arrived == 0 do
        Yield()
    end
    -- The figure posed as it stands.
    Sleep(0.5)
    WindowShow("WalkedFeet", AgentGetWorldPos(AgentFind("Figure")))
    print("Window: walked")
end)
LUA
start_game_window yard
shot() { import -window "$window" -depth 8 "ppm:$work/$1.ppm"; }
# Shots until the line given shows or a text is gone: the last one taken
# while the text showed.
shots_while() {
  local name=$1 until=$2 n=0
  while kill -0 "$game_pid" 2>/dev/null && ! grep -q "$until" "$work/run.log"; do
    n=$((n + 1))
    shot "$name$n"
    sleep 0.2
  done
  echo "$n"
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
shot opened
# No save yet: F9 says so.
if [ -n "$all" ]; then
  until_more "^Adventure: no saved game" key --window "$window" F9
  sleep 0.5
  shot nosave
fi
# The sky, above the title: no walk asked. Then a far point of the ground,
# and while the figure walks there, the ground in front, at the window's
# bottom right: the figure walks there instead (on the right, clear of the
# crate's shadow).
read -r fx fy < <(at Far)
read -r sx sy < <(at Sign)
xdotool $(click $((width / 2)) $((height / 50)))
until_more "^Window: walk asked to -2.4 0.7" $(click "$fx" "$fy")
until_more "^Window: walk asked to" $(click $((width * 4 / 5)) $((height * 19 / 20)))
wait_line "^Window: walked"
sleep 1
shot walked
# The sign: the figure walks there and reads it aloud.
until_more "^Window: walk asked to -0.9 0.8" $(click "$sx" "$sy")
wait_line "^Adventure: subtitle"
subtitles=$(shots_while subtitle "^Adventure: Figure read the sign")
if [ -n "$all" ]; then
  # The sign again, where the figure stands: it reads again.
  until_more "^Adventure: subtitle Hello" $(click "$sx" "$sy")
  wait_line "^Adventure: Figure read the sign.*"
  while [ "$(count "^Adventure: Figure read the sign")" -lt 2 ] && kill -0 "$game_pid" 2>/dev/null; do sleep 0.1; done
  # The ground where the figure stands.
  read -r rx ry < <(at ReadSpot)
  until_more "^Window: walk asked to -0.9 0.8" $(click "$rx" "$ry")
  # The keeper, twice: each time the answers, ended with key 2.
  read -r kx ky < <(at Keeper)
  for talk in 1 2; do
    # Once the walk is asked, no more clicks: one during the walk would
    # start it again.
    until_more "^Window: walk asked to -2.0 3.5" $(click "$kx" "$ky")
    while [ "$(count "^Adventure: choose")" -lt "$talk" ] && kill -0 "$game_pid" 2>/dev/null; do sleep 0.1; done
    sleep 0.5
    shot choices$talk
    until_more "^Adventure: talk ended" key --window "$window" 2
  done
  until_more "^Adventure: saved" key --window "$window" F5
  sleep 0.5
  shot saved
fi
end_game_by_key "$window" Escape 0 "$work/run.log" yard
grep -q "^Adventure: quit" "$work/run.log" || { echo "Esc did not quit"; exit 1; }
grep -E "^(Adventure|Window): " "$work/run.log"
# The console: the sky asked no walk (the first walk asked is the far
# point's), the click during that walk took its place (the figure arrived
# elsewhere), each target clicked twice did its work twice, and nothing was
# found out of reach.
walks=$(grep -E "^(Window: walk asked|Adventure: Figure (walked|stands|read)|Adventure: (talk ended|no way))" "$work/run.log")
expected='Window: walk asked to -2.4 0.7
Window: walk asked to .*
Adventure: Figure walked to the clicked point at .*
Window: walk asked to -0.9 0.8
Adventure: Figure walked to the sign at -0.9 0.8
Adventure: Figure read the sign
Window: walk asked to -0.9 0.8
Adventure: Figure stands at the sign at -0.9 0.8
Adventure: Figure read the sign
Window: walk asked to -0.9 0.8
Adventure: Figure (walked to|stands at) the clicked point at -0.9 0.8
Window: walk asked to -2.0 3.5
Adventure: Figure walked to the keeper at -2.0 3.5
Adventure: talk ended
Window: walk asked to -2.0 3.5
Adventure: Figure stands at the keeper at -2.0 3.5
Adventure: talk ended'
[ -n "$all" ] || expected=$(printf '%s\n' "$expected" | head -n 6)
printf '%s\n' "$walks" | paste -d '\n' - <(printf '%s\n' "$expected") | awk 'NR % 2 == 1 { got = $0; next } { if (got !~ "^" $0 "$") { bad = 1 } } END { exit bad }' &&
  [ "$(printf '%s\n' "$walks" | wc -l)" -eq "$(printf '%s\n' "$expected" | wc -l)" ] ||
  { printf '%s\n' "$walks"; echo "the walks and their ends differ from the clicks'"; exit 1; }
if grep -q "^Adventure: Figure walked to the clicked point at -2.4 0.7" "$work/run.log"; then
  echo "the click during the walk to the far point did not take its place"; exit 1
fi
python3 - "$work" "$subtitles" "$all" $(at FigureFeet) $(at KeeperFeet) $(at Subtitle) $(at Choices) \
  $(at Notice) $(at WalkedFeet) <<'PY'
import sys
work, shots, every = sys.argv[1], int(sys.argv[2]), sys.argv[3]
figure, keeper, subtitle, choices, notice, walked = [tuple(map(int, sys.argv[i:i + 2])) for i in range(4, 16, 2)]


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


def luminance(p):
    def linear(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = map(linear, p)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def median(pixels):
    return tuple(sorted(p[c] for p in pixels)[len(pixels) // 2] for c in range(3))


# A text drawn in its colour around its anchor's row: its letters (the
# pixels within 50 of that colour in each channel), how high they stand, and
# the rest of their box, the backing. Answers how many letter pixels it
# found and what is wrong with it to read ("" when nothing is).
def legibility(name, anchor, colour):
    w, h, pixel = read(name)
    rows = range(max(0, anchor[1] - h // 12), min(h, anchor[1] + h // 12))
    near = lambda p: max(abs(p[c] - colour[c]) for c in range(3)) <= 50
    letters = [(x, y) for y in rows for x in range(w) if near(pixel(x, y))]
    if not letters:
        return 0, f"{name}: no letters of its text seen"
    xs, ys = [x for x, _ in letters], [y for _, y in letters]
    tall = max(ys) - min(ys) + 1
    glyphs = median([pixel(x, y) for x, y in letters])
    rest = [pixel(x, y) for y in range(min(ys), max(ys) + 1) for x in range(min(xs), max(xs) + 1)
            if not near(pixel(x, y))]
    backing = median(rest) if rest else (255, 255, 255)
    contrast = (luminance(glyphs) + 0.05) / (luminance(backing) + 0.05)
    if tall < h / 45 or sum(backing) / 3 > 60 or contrast < 7:
        return len(letters), (f"{name}: not readable: letters {tall} pixels high, {glyphs} on {backing}, "
                              f"contrast {contrast:.1f}:1 ({len(letters)} letter pixels)")
    return len(letters), ""


failed = []
# The click during the walk sends the figure to the front, where it may
# hide the crate's shadow and its feet stand too large for the sampled rows:
# the walked shot checks the ground in front only, beside the figure
# (window_view.sh checks a figure standing in front).
for name, points in (("opened", {"figure": figure, "keeper": keeper}), ("walked", {})):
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
    # The ground's bottom rows, nearer the camera than anything standing
    # there but the figure walked to the front (the sign's post ends above
    # them): lit sand across the window; and the crate's shadow seen above
    # them.
    rows = range(h - h // 9, h)
    beside = range(walked[0] - w // 10, walked[0] + w // 10) if name == "walked" else range(0)
    dark = sum(1 for y in rows for x in range(0, w, 4) if x not in beside and not ground(pixel(x, y)))
    if dark:
        failed.append(f"{name}: {dark} sampled pixels of the ground's bottom rows are not lit sand")
    shade = sum(1 for y in range(h // 2, h, 2) for x in range(0, w, 2) if shadow(pixel(x, y)))
    if name == "opened" and shade < 200:
        failed.append(f"{name}: the crate's shadow is not on the ground ({shade} samples)")

# The subtitles, in the shot with the most of their letters; the notices
# and the answers.
shown = [(legibility(f"subtitle{n}", subtitle, (255, 255, 255)), n) for n in range(1, shots + 1)]
if not shown or max(found for (found, _), _ in shown) == 0:
    failed.append(f"no subtitle letters seen in {shots} shots while the sign is read")
else:
    (_, wrong), _ = max(shown, key=lambda s: s[0][0])
    failed += [wrong] if wrong else []
for name, anchor, colour in (("nosave", notice, (255, 166, 166)), ("saved", notice, (153, 255, 153)),
                             ("choices1", choices, (255, 191, 255)), ("choices2", choices, (255, 191, 255))):
    if not every:
        break
    _, wrong = legibility(name, anchor, colour)
    failed += [wrong] if wrong else []
if failed:
    sys.exit("\n".join(failed))
PY
echo "window yard $size: ok"
