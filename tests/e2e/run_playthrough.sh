#!/usr/bin/env bash
# The demo's adventure played through, end to end: the real executable on
# OpenGL headless, with the registry value Demo\Adventure "playthrough" and
# the graph dialog system switched on (its "dialog_system_info.prop", written
# here by the property tool, as the talk demo's test does), plays the game
# through the input mapper (AdventurePlaythrough.lua) and quits. Checked:
# - the console's adventure and playthrough lines, exactly;
# - the saved frames (every 20th present; the playthrough holds still over
#   the one whose number it prints), read back against where the scene puts
#   things, seen through the adventure's camera (mesh_demo_view.py): the
#   title's yellow glyphs in its row; the answers' magenta glyphs in theirs
#   while they are offered, none before; the restored game's frame equal to
#   the frame held before the save;
# - the sound output (OpenAL Soft's wave file): the chime as the yard's
#   music first;
# - the picture of the README ("What the demo shows"), the frame with the
#   answers offered, against the committed demo/adventure.png: the same
#   size, and no more than 1% of its pixels off by more than 48 in a channel
#   (the software rasterizer's rounding differs between Mesa builds).
# With DEMO_PICTURE_OUT set, the picture is also written there.
set -euo pipefail
game=$1
demo=$2
datamake=$3
source "$(dirname "$0")/isolated_env.sh"
printf '%s\n' 'Software\Quillory Games\Demo\Adventure = "playthrough"' >>"$XDG_CONFIG_HOME/Quillory Games/registry.txt"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-3000/20:$work/frame%u.ppm"
wave=$work/out.wav
printf '[general]\nfrequency=16000\nchannels=mono\nsample-type=int16\n[wave]\nfile=%s\n' "$wave" >"$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf ALSOFT_DRIVERS=wave
cp -r "$demo" "$work/demo"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
printf '%s\n' 'file "dialog_system_info.prop"' '"Dialog System Version" int 2' >"$work/dialogs.txt"
"$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
cd "$work/demo"
run_game_once
expected='Adventure: the yard, figure at 3.0 4.0, music true
Playthrough: hold title
Adventure: Figure walked to the clicked point at 2.0 0.0
Playthrough: hold walked
Adventure: cursor over Sign
Adventure: Figure walked to the sign at 0.8 -0.5
Playthrough: hold reading
Adventure: Figure read the sign
Adventure: Figure walked to the keeper at -2.0 3.5
Adventure: subtitle Good morning, Ada.
Adventure: subtitle Will you open the gate?
Adventure: choose 1: Thank you kindly., 2: Safe travels.
Playthrough: hold choices
Adventure: picked 1, kind answers 1
Adventure: subtitle Thank you kindly.
Adventure: subtitle Will you open the gate?
Adventure: choose 1: Thank you kindly., 2: Safe travels.
Playthrough: hold saved
Adventure: saved Adventure.save, figure at -2.0 3.5, kind answers 1
Adventure: picked 1, kind answers 2
Adventure: subtitle Thank you kindly.
Adventure: subtitle Will you open the gate?
Adventure: choose 1: Thank you kindly., 2: Safe travels.
Adventure: loading
Adventure: restored, figure at -2.0 3.5, kind answers 1, sign read true, talking true
Adventure: subtitle Will you open the gate?
Adventure: choose 1: Thank you kindly., 2: Safe travels.
Playthrough: hold restored
Adventure: picked 2, kind answers 1
Adventure: subtitle Safe travels.
Adventure: talk ended
Adventure: quit'
expect_lines '^(Adventure|Playthrough): .*' "$expected" playthrough
python3 - "$work" "$(dirname "$0")" "$demo/adventure.png" "${DEMO_PICTURE_OUT:-}" <<'PY'
import array, os, re, shutil, struct, subprocess, sys
work, here, committed, out = sys.argv[1:5]
sys.path.insert(0, here)
from mesh_demo_view import W, H, project

log = open(os.path.join(work, "run.log")).read()
held = {name: int(n) for name, n in re.findall(r"^Playthrough frame (\w+) (\d+)$", log, re.M)}
frames = {}
for name in ("title", "walked", "reading", "choices", "saved", "restored"):
    path = os.path.join(work, f"frame{held[name]}.ppm")
    if not os.path.exists(path):
        sys.exit(f"the frame held for {name} ({held[name]}) was not saved")
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and (int(fields[1]), int(fields[2])) == (W, H), f"{path}: not a {W}x{H} PPM"
    frames[name] = fields[4]

def pixel(frame, x, y):
    at = (y * W + x) * 3
    return tuple(frames[frame][at:at + 3])

def count(frame, row, half, test):
    """Pixels passing test in the rows around a text anchor's row."""
    n = 0
    for y in range(max(0, row - half), min(H, row + half + 1)):
        for x in range(W):
            if test(pixel(frame, x, y)):
                n += 1
    return n

# Texts stand 2 units in front of the camera, over the horizon; the font's
# cells are 16 reference units high, 1.28 pixels each, times the text's
# scale.
def row(y):
    return project((0, y, -3))[1]
yellow = lambda p: p[0] > 128 and p[1] > 128 and p[2] < 64
title = {f: count(f, row(1.677), 24, yellow) for f in ("title", "walked", "choices", "restored")}
if min(title.values()) < 150:
    sys.exit(f"the title is not drawn: {title}")
magenta = lambda p: p[0] > 200 and p[1] < 64 and p[2] > 200
choices = {f: count(f, row(1.505), 14, magenta) for f in ("reading", "choices", "saved", "restored")}
if choices["reading"] != 0 or min(choices[f] for f in ("choices", "saved", "restored")) < 50:
    sys.exit(f"the answers are not shown while offered, or shown before: {choices}")
# Still to be read back here: the skinned figure at its places (the clicked
# point, the sign) and the subtitle while it reads (the reading's lines are
# not found with the graph dialog system on yet).

# The restored game: the frame held before the save, pixel for pixel but for
# rounding.
saved, restored = frames["saved"], frames["restored"]
off = sum(1 for i in range(0, len(saved), 3) if max(abs(saved[i + c] - restored[i + c]) for c in range(3)) > 8)
if off > W * H // 1000:
    sys.exit(f"the restored frame differs from the saved one in {off} pixels")

# The README's picture.
picture = os.path.join(work, "adventure.png")
subprocess.run(["convert", os.path.join(work, f"frame{held['choices']}.ppm"), picture], check=True)
if out:
    shutil.copyfile(picture, out)
ppm = subprocess.run(["convert", committed, "-depth", "8", "ppm:-"], check=True, capture_output=True).stdout
fields = ppm.split(maxsplit=4)
if (int(fields[1]), int(fields[2])) != (W, H):
    sys.exit(f"{committed} is {fields[1]}x{fields[2]}, not {W}x{H}")
reference = fields[4]
shot = frames["choices"]
off = sum(1 for i in range(0, len(shot), 3) if max(abs(shot[i + c] - reference[i + c]) for c in range(3)) > 48)
if off > W * H // 100:
    sys.exit(f"the picture differs from {committed} in {off} pixels")

# The sound: the chime (0.6 s) as the yard's music first. (The figure's
# voice joins when the reading chore's lines are found with the graph dialog
# system on, and the talk's voices when its exchanges play their lines.)
data = open(os.path.join(work, "out.wav"), "rb").read()
at, samples, rate = 12, None, 16000
while at + 8 <= len(data):
    kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if kind == b"data":
        body = data[at + 8:at + 8 + size] if 0 < size <= len(data) - at - 8 else data[at + 8:]
        samples = array.array("h", body[:len(body) // 2 * 2])
        break
    at += 8 + size + (size & 1)
if samples is None:
    sys.exit("no wave output")
step = rate // 10
loud = [max(map(abs, samples[i:i + step])) > 1000 for i in range(0, len(samples) - step + 1, step)]
runs = []
for i, l in enumerate(loud):
    if l and (i == 0 or not loud[i - 1]):
        runs.append([i, i])
    if l:
        runs[-1][1] = i
if not runs:
    sys.exit("the wave is silence")
chime = runs[0]
if not 3 <= chime[1] - chime[0] + 1 <= 8:
    sys.exit(f"the music's chime is not first, for its 0.6 s: {runs}")
print(f"playthrough: frames {held}, sound runs (tenths) {runs}")
PY
echo "playthrough: ok"
