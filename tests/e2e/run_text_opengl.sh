#!/usr/bin/env bash
# The demo's text drawn by the real OpenGL back end, headless, and read back:
# the text demo's title and revealed line over the yard, seen through its
# camera. The title's rectangle (from its anchor's projection and the width
# the script measures) holds the title's glyph pixels and no such pixel lies
# outside it; the revealed line's glyph pixels grow over the frames, from
# few to the whole line.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 70
copy_demo_quitting_after 70 "$(cat <<'LUA'
dofile("TextDemo.lua")
function TextDemoYard()
    local title, line = TextDemo("SceneDemoYard")
    -- Measured a few frames later, once the agents have taken their keys.
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 5 do Yield() end
        print("Text: title width " .. TextGetWidth(title) .. ", height " .. TextGetHeight(title))
        print("Text: line width " .. TextGetWidth(line))
    end)
end
SceneOpen("SceneDemoYard", "TextDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
grep -q "^Text: title width" "$work/run.log" || { cat "$work/run.log"; echo "no text measured"; exit 1; }
python3 - "$work" <<'PY'
import math, os, re, sys
work = sys.argv[1]
log = open(os.path.join(work, "run.log")).read()
title_w, title_h = map(float, re.search(r"Text: title width ([\d.]+), height ([\d.]+)", log).groups())
line_w = float(re.search(r"Text: line width ([\d.]+)", log).group(1))

# The camera: at (0, 1, -5) looking along +z, a vertical view of 45 degrees
# on the 1024 x 768 back buffer. The text's reference screen is 800 x 600,
# so a reference unit is 1.28 pixels both ways; the font's cells are 16
# units high and a text of one line is centred on its anchor.
W, H = 1024, 768
UNIT = W / 800
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)
def project(y):
    return (W / 2, H / 2 - FOCAL * (y - 1.0) / 5.0)

def rect(anchor_y, width, scale):
    cx, cy = project(anchor_y)
    half_w = width * scale * UNIT / 2
    half_h = 8 * scale * UNIT
    return (cx - half_w - 3, cy - half_h - 3, cx + half_w + 3, cy + half_h + 3)

TITLE = rect(1.0, title_w, 2)
LINE = rect(0.0, line_w, 1)

def read(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    assert (int(fields[1]), int(fields[2])) == (W, H), f"{path}: back buffer {fields[1]}x{fields[2]}"
    return fields[4]

def yellow(p):
    return p[0] > 128 and p[1] > 128 and p[2] < 64

def cyan(p):
    return p[0] < 64 and p[1] > 128 and p[2] > 128

def inside(x, y, r):
    return r[0] <= x <= r[2] and r[1] <= y <= r[3]

if abs(title_h - 16) > 0.01:
    sys.exit(f"a one-line title measures {title_h}, not one line of 16")
counts = []
for n in range(1, 71):
    path = os.path.join(work, f"frame{n}.ppm")
    if not os.path.exists(path):
        break
    pixels = read(path)
    titled = revealed = 0
    for y in range(H):
        row = y * W * 3
        for x in range(0, W):
            p = pixels[row + 3 * x:row + 3 * x + 3]
            if p[0] < 64 and p[1] < 64 and p[2] < 64:
                continue
            if yellow(p):
                if not inside(x, y, TITLE):
                    sys.exit(f"frame {n}: title pixel at ({x}, {y}) outside {TITLE}")
                titled += 1
            elif cyan(p):
                if not inside(x, y, LINE):
                    sys.exit(f"frame {n}: line pixel at ({x}, {y}) outside {LINE}")
                revealed += 1
    counts.append((titled, revealed))
shown = [c for c in counts if c[0] > 0]
if len(shown) < 10 or min(c[0] for c in shown) < 150:
    sys.exit(f"the title is not drawn: {counts}")
reveal = [c[1] for c in shown]
if any(b < a for a, b in zip(reveal, reveal[1:])):
    sys.exit(f"the revealed line shrank: {reveal}")
if not (reveal[0] < reveal[-1] / 2 and reveal[-1] > 100):
    sys.exit(f"the line was not revealed over the frames: {reveal}")
print("opengl text: ok")
PY
