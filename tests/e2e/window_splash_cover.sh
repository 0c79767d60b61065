#!/usr/bin/env bash
# The splash picture comes back where another window lay over it: in the
# game window (on a virtual X display of its own, drawn on OpenGL), once the
# first splash picture shows, another window is raised over the middle of
# the game's and then taken away; the whole window shows the first picture
# again before the splash moves on.
# - The other window is an X tool's (xmessage), started before the game so
#   that its start costs the picture's time nothing; the game's window maps
#   over it, and it is raised over the game's once the game has presented
#   its first picture (the present saved) and the screen shows it.
# - The screen is read (the root window's pixels, by ImageMagick's import)
#   and compared with its own shot of the first picture: the rest of the
#   window must show it throughout, the area the cover left once the cover
#   has gone; a window that shows anything else first has moved on to the
#   next picture with the area never drawn again.
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
source "$here/window_opengl.sh"
copy_window_demo
copy_demo_quitting_after 5
command -v xmessage >/dev/null && command -v import >/dev/null || { echo "xmessage and import are needed"; exit 1; }
xmessage -title cover -geometry 200x100+0+0 "a window over the game's" >"$work/cover.log" 2>&1 &
cover_pid=$!
trap 'kill "$cover_pid" 2>/dev/null || true; cleanup' EXIT
cover=$(xdotool search --sync --name '^cover$' | head -1)
export ENGINE_GFX_SAVE_FRAME="1:$work/frame1.ppm"
start_game_window splash
python3 - "$work" "$game_pid" "$window" "$cover" <<'PY'
import os, re, subprocess, sys, time
work, game_pid, window, cover = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]

def running():
    try:
        os.kill(game_pid, 0)
    except ProcessLookupError:
        return False
    # A zombie has ended too.
    return open(f"/proc/{game_pid}/stat").read().rsplit(")", 1)[1].split()[0] != "Z"

def fail(message):
    print(open(f"{work}/run.log", errors="replace").read())
    sys.exit(f"window splash cover: {message}")

def wait_for(what, test):
    while not test():
        if not running():
            fail(f"the game ended before {what}")
        time.sleep(0.01)

# xwininfo places a window by its border's outer corner and sizes it
# without its border.
def info(target):
    text = subprocess.run(["xwininfo", "-id", target], capture_output=True, text=True).stdout
    field = lambda name: int(re.search(rf"{name}:\s+(-?\d+)", text).group(1))
    return text, field

wait_for("its window was shown", lambda: "IsViewable" in info(window)[0])
wait_for("its first present", lambda: os.path.exists(f"{work}/frame1.ppm"))
# The game's client area on the screen (inside its border).
_, field = info(window)
X, Y = field("Absolute upper-left X") + field("Border width"), field("Absolute upper-left Y") + field("Border width")
W, H = field("Width"), field("Height")

def screen():
    """The window's rows as the screen shows them, 8-bit RGB."""
    shot = subprocess.run(["import", "-window", "root", "-crop", f"{W}x{H}+{X}+{Y}", "-depth", "8", "ppm:-"],
                          capture_output=True, check=True).stdout
    fields = shot.split(maxsplit=4)
    if fields[0] != b"P6" or (int(fields[1]), int(fields[2])) != (W, H):
        fail(f"the screen's shot is {fields[1]}x{fields[2]}, not the window's {W}x{H}")
    return [fields[4][y * W * 3:(y + 1) * W * 3] for y in range(H)]

# The first picture (qlw_splash0: sky, sun, hills) fills the window: a point
# inside each of its flat areas has that area's colour.
def first_picture(rows):
    def near(fx, fy, colour):
        x, y = int(fx * W), int(fy * H)
        return all(abs(a - b) <= 8 for a, b in zip(rows[y][x * 3:x * 3 + 3], bytes.fromhex(colour)))
    return near(0.05, 0.05, "102040") and near(132 / 192, 40 / 108, "f0c020") and near(0.9, 0.95, "208040")

# The presented picture as the screen shows it: the reference from now on.
picture = None
def first_picture_shown():
    global picture
    rows = screen()
    if first_picture(rows):
        picture = rows
    return picture is not None
wait_for("its window showed the first picture", first_picture_shown)

# The cover over the window's middle (the sun's left half, the sky around
# it, the hills' top), on top.
subprocess.run(["xdotool", "windowsize", cover, str(W // 2), str(H // 2),
                "windowmove", cover, str(X + W // 4), str(Y + H // 4), "windowraise", cover], check=True)
_, field = info(cover)
border = field("Border width")
left, top = field("Absolute upper-left X") - X, field("Absolute upper-left Y") - Y
right, bottom = left + field("Width") + 2 * border, top + field("Height") + 2 * border
left, top, right, bottom = max(left, 0), max(top, 0), min(right, W), min(bottom, H)
if right - left < W // 4 or bottom - top < H // 4:
    fail(f"the cover lies at {left},{top} to {right},{bottom} of the window")

def parts(rows, source):
    """Whether the area, and the rest of the window, show the first picture."""
    area = rest = True
    for y in range(H):
        shown, presented = rows[y], source[y]
        inside = top <= y < bottom
        a, b = (left * 3, right * 3) if inside else (0, 0)
        if inside and shown[a:b] != presented[a:b]:
            area = False
        if shown[:a] != presented[:a] or shown[b:] != presented[b:]:
            rest = False
    return area, rest

def covered():
    area, rest = parts(screen(), picture)
    if not rest:
        fail("the window no longer shows the first picture before the cover was taken away")
    return not area
wait_for("the cover lay over its window", covered)
subprocess.run(["xdotool", "windowunmap", "--sync", cover], check=True)
if "IsUnMapped" not in info(cover)[0]:
    fail("the cover was not taken away")

def drawn_again():
    area, rest = parts(screen(), picture)
    if not rest:
        fail("the splash moved on without drawing the area the cover left again")
    return area
wait_for("the area the cover left was drawn again", drawn_again)
after = time.time() - os.stat(f"{work}/frame1.ppm").st_mtime
print(f"the window's {left},{top} to {right},{bottom} shows the first picture again, {after:.2f} s after its present")
PY
wait "$game_pid" || { status=$?; cat "$work/run.log"; echo "exit code $status"; exit 1; }
game_pid=""
check_engine_leaks "$work/run.log" "window splash cover"
echo "window splash cover: ok"
