#!/usr/bin/env bash
# A splash frame drawn by the real OpenGL back end, headless (EGL on Mesa's
# software rasterizer): the first present shows qlw_splash0 over the whole
# back buffer (1024x768: the device is full screen). The picture keeps the
# shape of the rendering rectangle, the game window, which on the first frame
# is still the preferences' 16:9 window (the switch to full screen comes on
# the third frame), so it fills the screen uncut. Every pixel that samples
# inside one flat area of the picture must equal the picture's texel there
# exactly; pixels within a texel or so of an edge between colours blend under
# filtering and are left out.
set -euo pipefail
game=$1
demo=$2
texmake=$3
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 1
copy_demo_quitting_after 5
# The picture's pixels as drawn (demo_textures_match_texmake checks that the
# shipped textures wrap these).
"$demo/textures/splash.sh" "$texmake" "$work/textures" "$work/pixels"
cd "$work/demo"
run_game_once
python3 - "$work/frame1.ppm" "$work/pixels/qlw_splash0.rgba" 192 108 <<'PY'
import sys
frame_path, picture_path = sys.argv[1], sys.argv[2]
w, h = int(sys.argv[3]), int(sys.argv[4])

data = open(frame_path, "rb").read()
fields = data.split(maxsplit=4)
assert fields[0] == b"P6" and fields[3] == b"255", "not an 8-bit binary PPM"
W, H, pixels = int(fields[1]), int(fields[2]), fields[4]
assert len(pixels) == W * H * 3, "cut short"

texels = open(picture_path, "rb").read()
assert len(texels) == w * h * 4, "the picture is not its size"

def texel(x, y):
    i = (y * w + x) * 4
    return texels[i:i + 3]

# The projection spans x from d to d + c of the picture: c is the rendering
# rectangle's aspect (16:9) over 16:9. Rows run top first on both sides.
c = (16 / 9) / 1.7777778
d = (1 - c) / 2
compared = differ = 0
first_bad = None
for py in range(H):
    for px in range(W):
        # Texel coordinates of this pixel and of its neighbours, and the two
        # texels either side that linear filtering mixes.
        us = [(d + c * (px + o) / W) * w - 0.5 for o in (-0.5, 0.5, 1.5)]
        vs = [((py + o) / H) * h - 0.5 for o in (-0.5, 0.5, 1.5)]
        # Clamped at the picture's edges, as its sampler is. A texel of
        # margin each way: filtering is done in linear light and the device
        # may shift by half a pixel, so edges spread a little further.
        xs = {min(max(int(u // 1) + k, 0), w - 1) for u in us for k in (-1, 0, 1, 2)}
        ys = {min(max(int(v // 1) + k, 0), h - 1) for v in vs for k in (-1, 0, 1, 2)}
        colours = {texel(x, y) for x in xs for y in ys}
        if len(colours) != 1:
            continue
        compared += 1
        i = (py * W + px) * 3
        if pixels[i:i + 3] != next(iter(colours)):
            differ += 1
            if first_bad is None:
                first_bad = (px, py, pixels[i:i + 3].hex(), next(iter(colours)).hex())
if compared < W * H // 2:
    sys.exit(f"only {compared} of {W * H} pixels sample a flat area")
if differ:
    sys.exit(f"{differ} of {compared} pixels differ from the picture; first at {first_bad[:2]}: "
             f"{first_bad[2]} for {first_bad[3]}")
print(f"{compared} of {W}x{H} pixels equal the picture")
PY
echo "opengl splash: ok"
