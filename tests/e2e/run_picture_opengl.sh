#!/usr/bin/env bash
# The demo's picture drawn by the real OpenGL back end, headless (EGL on
# Mesa's software rasterizer): the game runs for 70 frames, presents 1 to 60
# write their back buffers to files (ENGINE_GFX_SAVE_FRAME), and every pixel
# is compared exactly. Each frame is one colour: the scenes, which have no
# after effects, are drawn straight into the back buffer, the first clearing
# all of it, the bars of the 2:1 picture too (black bars are the after-effect
# chain's); the colours follow the picture script: red, then green
# and blue for fifteen frames each, then black (red may be over before the
# first present; the first frames, before the switch to full screen, may
# show the window's picture instead).
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 60
# A copy of the demo that runs its picture script alone and quits after 70
# frames, however slowly they come; without the splash pictures, whose
# presents come first (demo_splash_opengl looks at those).
copy_demo_quitting_after 70 'dofile("PictureDemo.lua")'
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
RED, GREEN, BLUE, BLACK = b"\xff\x00\x00", b"\x00\xff\x00", b"\x00\x00\xff", b"\x00\x00\x00"
NAMES = {RED: "red", GREEN: "green", BLUE: "blue", BLACK: "black"}

def picture(path):
    """The picture's colour when the whole frame has it, else None."""
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
    assert len(pixels) == width * height * 3, f"{path}: cut short"
    # The full screen the dummy display offers is 1024x768.
    assert (width, height) == (1024, 768), f"{path}: back buffer {width}x{height}"
    row = width * 3
    colour = pixels[128 * row:128 * row + 3]
    if colour not in NAMES:
        return None
    if pixels != colour * (width * height):
        return None
    return colour

frames = []
for n in range(1, 61):
    path = os.path.join(work, f"frame{n}.ppm")
    if not os.path.exists(path):
        break
    frames.append(picture(path))
if len(frames) < 60:
    sys.exit(f"only {len(frames)} presents were saved")
start = 0
while start < len(frames) and frames[start] is None:
    start += 1
if start > 3:
    sys.exit(f"the first {start} presents are not the picture")
rest = frames[start:]
if None in rest:
    sys.exit(f"present {start + rest.index(None) + 1} is not the picture in one colour")
runs = []
for colour in rest:
    if runs and runs[-1][0] == colour:
        runs[-1][1] += 1
    else:
        runs.append([colour, 1])
order = [NAMES[c] for c, _ in runs]
if order not in (["red", "green", "blue", "black"], ["green", "blue", "black"]):
    sys.exit(f"colours of the presents from {start + 1}: {order}")
counts = {NAMES[c]: n for c, n in runs}
if counts["green"] != 15 or counts["blue"] != 15:
    sys.exit(f"green and blue shown for {counts['green']} and {counts['blue']} frames, not 15 each")
print(f"presents {start + 1}-{len(frames)}: " + ", ".join(f"{NAMES[c]} x{n}" for c, n in runs))
PY
echo "opengl picture: ok"
