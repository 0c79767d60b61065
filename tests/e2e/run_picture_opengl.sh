#!/usr/bin/env bash
# The demo's picture drawn by the real OpenGL back end, headless (EGL on
# Mesa's software rasterizer): the game runs until it quits; present number
# N writes its back buffer to a file (ENGINE_GFX_SAVE_FRAME), and every pixel
# is compared exactly: the "Background Color" the boot script had set by
# then inside the 2:1 picture, black bars above and below it.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
cd "$demo"

# The boot script sets red, green and blue for five frames each: presents
# 1-4 show red, 5-9 green, 10-14 blue (the first frames, before the switch
# to full screen, show the window's picture); one of each is saved.
for case in "4 255 0 0" "7 0 255 0" "12 0 0 255"; do
  read -r frame r g b <<<"$case"
  export ENGINE_GFX_SAVE_FRAME="$frame:$work/frame$frame.ppm"
  run_game_once
  [ -f "$work/frame$frame.ppm" ] || { cat "$work/run.log"; echo "frame $frame was not saved"; exit 1; }
  python3 - "$work/frame$frame.ppm" "$r" "$g" "$b" <<'PY'
import sys
path, colour = sys.argv[1], bytes(int(v) for v in sys.argv[2:5])
data = open(path, "rb").read()
fields = data.split(maxsplit=4)
assert fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit binary PPM"
width, height, pixels = int(fields[1]), int(fields[2]), fields[4]
assert len(pixels) == width * height * 3, "PPM cut short"
# The full screen the dummy display offers is 1024x768: a 2:1 picture is
# 1024x512, with bars of 128 rows above and below.
assert (width, height) == (1024, 768), f"back buffer {width}x{height}"
black = bytes(3)
for y in range(height):
    row = pixels[y * width * 3:(y + 1) * width * 3]
    want = colour if 128 <= y < 640 else black
    if row != want * width:
        x = next(i for i in range(width) if row[i * 3:i * 3 + 3] != want)
        sys.exit(f"{path}: pixel ({x}, {y}) is {tuple(row[x * 3:x * 3 + 3])}, not {tuple(want)}")
PY
done
echo "opengl picture: ok"
