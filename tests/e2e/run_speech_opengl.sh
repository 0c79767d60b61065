#!/usr/bin/env bash
# The figure's subtitles drawn by the real OpenGL back end, headless, and
# read back: the speech demo speaks its two English lines in the yard, seen
# through a camera of this test, and the subtitle callbacks put each line's
# text on the text agent below the view's centre. The band of rows where
# that text lies holds glyph pixels (pixels that differ from the frame
# before the first line) in the frames while the lines play, and none
# before the first line shows or after the last one goes.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
opengl_saving_frames 400
copy_demo_quitting_after 400 "$(cat <<'LUA'
DemoPrint = print
DemoPrint = print
dofile("SpeechDemo.lua")
-- The frames at which the subtitles show and go.
local shows, goes = OnSubtitleCreate, OnSubtitleDestroy
function OnSubtitleCreate(id)
    shows(id)
    print("Frame " .. GetFrameNumber() .. ": subtitle " .. id .. " shows")
end
function OnSubtitleDestroy(id)
    goes(id)
    print("Frame " .. GetFrameNumber() .. ": subtitle " .. id .. " goes")
end
function SpeechDemoYard()
    local camera = AgentCreate("SpeechCamera", "module_camera.prop", {x = 0, y = 1, z = -5}, {x = 0, y = 0, z = 0},
                               "SceneDemoYard")
    CameraPush(camera)
    AgentCreate("Figure", "module_null.prop", {x = 0.5, y = 0, z = 5.5}, {x = 0, y = 0, z = 0}, "SceneDemoYard")
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 10 do Yield() end
        SpeechDemo("SceneDemoYard", {"english"})
        local last = GetFrameNumber()
        while GetFrameNumber() - last < 10 do Yield() end
        EngineQuit()
    end)
end
SceneOpen("SceneDemoYard", "SpeechDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
python3 - "$work" <<'PY'
import math, os, re, sys
work = sys.argv[1]
log = open(os.path.join(work, "run.log")).read()
events = [(int(n), kind) for n, kind in re.findall(r"Frame (\d+): subtitle \d+ (shows|goes)", log)]
if [kind for _, kind in events] != ["shows", "shows", "goes", "goes"] and \
        [kind for _, kind in events] != ["shows", "goes", "shows", "goes"]:
    sys.exit(f"the subtitles did not show and go twice: {events}")
first, last = events[0][0], events[-1][0]

# The camera: at (0, 1, -5) looking along +z, a vertical view of 45 degrees
# on the 1024 x 768 back buffer; the text agent stands at y = -1, and a
# line of the font is 16 reference units (1.28 pixels each) high.
W, H = 1024, 768
FOCAL = (H / 2) / math.tan(math.radians(60 / (4 / 3)) / 2)
centre = H / 2 + FOCAL * 2 / 5
top, bottom = int(centre - 8 * 1.28 - 4), min(H - 1, int(centre + 8 * 1.28 + 4))

def read(n):
    data = open(os.path.join(work, f"frame{n}.ppm"), "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and (int(fields[1]), int(fields[2])) == (W, H), f"frame {n}: not a {W}x{H} PPM"
    return fields[4]

# Frame numbers and presents may differ by a frame or two: the frames near
# each event are left out.
before = read(first - 4)
def glyphs(n):
    pixels = read(n)
    count = 0
    for y in range(top, bottom + 1):
        row = y * W * 3
        count += sum(1 for x in range(0, W * 3, 3)
                     if max(abs(pixels[row + x + c] - before[row + x + c]) for c in range(3)) > 60)
    return count
frames = sorted(int(f[5:-4]) for f in os.listdir(work) if re.fullmatch(r"frame\d+\.ppm", f))
if frames[-1] < last + 4:
    sys.exit(f"the run ended at frame {frames[-1]}, too soon after the last subtitle went at {last}")
counts = {n: glyphs(n) for n in range(max(1, first - 8), frames[-1] + 1)}
early = {n: c for n, c in counts.items() if n <= first - 3 and c}
playing = [counts[n] for n in range(first + 3, last - 2)]
after = {n: c for n, c in counts.items() if n >= last + 3 and c}
if early:
    sys.exit(f"glyph pixels before the first line: {early}")
# The next line's subtitle may show a frame or two after the last one went,
# as lines start on the clock: a short gap at a hand-over is allowed.
if not playing or sum(1 for c in playing if c == 0) > 2 or max(playing) < 500:
    sys.exit(f"the subtitles are not drawn while the lines play: {playing}")
if after:
    sys.exit(f"glyph pixels after the last line: {after}")
print(f"subtitles drawn in frames {first + 3} to {last - 3}, rows {top} to {bottom}: {min(playing)} to {max(playing)} pixels")
PY
echo "opengl speech: ok"
