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
#   while they are offered, none before; the subtitles' white glyphs in
#   their rows in every frame while a line plays, none away from the lines;
#   the figure's pixels in the middle of the frames saved while it walks to
#   the clicked point (the navigation camera follows it), at the picture's
#   side in the frames held before and after;
#   the restored game's frame equal to the frame held before the save, but
#   for the box of the figure idling where it talks, which changes between
#   the frames saved while it stands there;
# - the sound output (OpenAL Soft's wave file): the chime as the yard's
#   music first, the figure's footsteps after it, the ambience's hum;
# - the picture of the README ("What the demo shows"), the frame with the
#   answers offered, against the committed demo/adventure.png: the same
#   size, and no more than 1% of its pixels off by more than 48 in a channel
#   (the software rasterizer's rounding differs between Mesa builds).
# With DEMO_PICTURE_OUT set, the picture is also written there.
#
# With a fourth argument "classic", the graph dialog system is switched off
# instead: the playthrough clicks the keeper, whose talk is the classic
# dialog, picks its choice with key 1 and quits when it is offered again
# (the sign rolls on as the camera following the figure to the keeper turns
# it under the cursor). Checked: the console's lines, exactly, and the
# choice's magenta glyphs in their row in the frame held while it is
# offered, under the title.
set -euo pipefail
game=$1
demo=$2
datamake=$3
classic=${4:-}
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
version=2
[ -z "$classic" ] || version=1
printf '%s\n' 'file "dialog_system_info.prop"' "\"Dialog System Version\" int $version" >"$work/dialogs.txt"
"$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
cd "$work/demo"
run_game_once
if [ -n "$classic" ]; then
  expected='Adventure: the yard, figure at 3.0 4.0, music true
Adventure: cursor over Sign
Adventure: Figure walked to the keeper at -2.0 3.5
Adventure: classic talk running true
Adventure: choose 1: Ask about the gate
Playthrough: hold classic
Adventure: picked 1, kind answers 0
Adventure: subtitle Hello there, traveller.
Adventure: subtitle The gate opens at dawn.
Adventure: choose 1: Ask about the gate
Adventure: quit'
  expect_lines '^(Adventure|Playthrough): .*' "$expected" "classic playthrough"
  python3 - "$work" "$(dirname "$0")" <<'PY'
import os, re, sys
work, here = sys.argv[1:3]
sys.path.insert(0, here)
from mesh_demo_view import W, H, project
log = open(os.path.join(work, "run.log")).read()
held = int(re.search(r"^Playthrough frame classic (\d+)$", log, re.M).group(1))
data = open(os.path.join(work, f"frame{held}.ppm"), "rb").read().split(maxsplit=4)[4]
def count(y, half, test):
    return sum(1 for r in range(y - half, y + half + 1) for x in range(W)
               if test(data[(r * W + x) * 3:(r * W + x) * 3 + 3]))
title = count(project((0, 1.677, -3))[1], 24, lambda p: p[0] > 128 and p[1] > 128 and p[2] < 64)
choice = count(project((0, 1.505, -3))[1], 14, lambda p: p[0] > 200 and p[1] < 64 and p[2] > 200)
if title < 150 or choice < 50:
    sys.exit(f"frame {held}: the title ({title} pixels) or the classic choice ({choice}) is not drawn")
print(f"classic playthrough: frame {held}, title {title} pixels, choice {choice}")
PY
  echo "playthrough classic: ok"
  exit 0
fi
expected='Adventure: the yard, figure at 3.0 4.0, music true
Playthrough: hold title
Adventure: Figure walked to the clicked point at 2.0 0.0
Playthrough: hold walked
Adventure: cursor over Sign
Adventure: Figure walked to the sign at 0.8 -0.5
Adventure: cursor over Sign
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

# The figure at the sign: where the read spot beside the sign puts the
# figure's upper arm (feet at (0.8, 0, -0.5), shoulder 1 above them), the
# frame held while it reads differs from the title's frame, where the figure
# stood far off; the frame after the first walk, with the figure at (2, 0, 0),
# does not.
def changed(frame, since, box):
    (x0, y0), (x1, y1) = box
    a, b = frames[frame], frames[since]
    return sum(1 for y in range(max(0, y0), min(H, y1)) for x in range(max(0, x0), min(W, x1))
               if max(abs(a[(y * W + x) * 3 + c] - b[(y * W + x) * 3 + c]) for c in range(3)) > 48)
left, top = project((1.3, 2.2, -0.5))
right, bottom = project((0.3, 1.0, -0.5))
at_sign = {f: changed(f, "title", ((left, top), (right, bottom))) for f in ("walked", "reading")}
if (at_sign["reading"] < 2000 or at_sign["walked"] > 100):
    sys.exit(f"the figure is not at the sign while it reads (changed pixels there: {at_sign})")

# The subtitles: white glyphs in the subtitle's rows in every saved frame
# while a line plays, none in a frame away from every line. Frame numbers
# and presents may differ by a frame or two, and a line's text may clear a
# few frames before its going is reported (more while a voice decodes): the
# frames near each show and go are left out.
spans, opened = [], {}
for kind, ident, n in re.findall(r"^Playthrough frame subtitle (shows|goes) (\d+) (\d+)$", log, re.M):
    if kind == "shows":
        opened[ident] = int(n)
    elif ident in opened:
        spans.append((opened.pop(ident), int(n)))
if len(spans) < 5:
    sys.exit(f"the talk's subtitles did not show and go: {spans}")
saved = sorted(int(f[5:-4]) for f in os.listdir(work) if re.fullmatch(r"frame\d+\.ppm", f))
subtitle_row = row(1.397)
def glyphs(n):
    data = open(os.path.join(work, f"frame{n}.ppm"), "rb").read().split(maxsplit=4)[4]
    return sum(1 for y in range(subtitle_row - 12, subtitle_row + 13) for x in range(W)
               if min(data[(y * W + x) * 3:(y * W + x) * 3 + 3]) > 160)
playing = [n for n in saved if any(a + 3 <= n <= b - 8 for a, b in spans)]
quiet = [n for n in saved if not any(a - 3 <= n <= b + 3 for a, b in spans)]
lit = {n: glyphs(n) for n in playing}
if not lit or min(lit.values()) < 100:
    sys.exit(f"a subtitle is not drawn while its line plays: {lit} (lines in frames {spans})")
dark = {n: c for n, c in ((n, glyphs(n)) for n in quiet) if c}
if dark:
    sys.exit(f"subtitle glyphs while no line plays: {dark} (lines in frames {spans})")

# The restored game: the frame held before the save, pixel for pixel but for
# rounding, outside the box of the figure idling at the talk spot (feet at
# (-2, 0, 3.5); its idle turns the hand, 0.4 wide, at the top of its arm,
# 3.1 high), whose pose differs from frame to frame.
left, top = project((-2 + 0.5, 3.4, 3.5))
right, bottom = project((-2 - 0.5, 0, 3.5))
def in_idle_box(x, y):
    return left <= x < right and top <= y < bottom
saved, restored = frames["saved"], frames["restored"]
off = sum(1 for i in range(0, len(saved), 3)
          if not in_idle_box(i // 3 % W, i // 3 // W)
          and max(abs(saved[i + c] - restored[i + c]) for c in range(3)) > 8)
if off > W * H // 1000:
    sys.exit(f"the restored frame differs from the saved one in {off} pixels")
# The idle moves it: in the frames saved while it stands there talking, its
# box changes since the frame where the answers were first offered (the
# answers' magenta and the subtitles' white glyphs, which cross it, aside).
def text(p):
    return min(p) > 160 or (p[0] > 200 and p[1] < 64 and p[2] > 200)
def box_changed(a, b):
    n = 0
    for y in range(max(0, top), min(H, bottom)):
        for x in range(max(0, left), min(W, right)):
            p, q = a[(y * W + x) * 3:(y * W + x) * 3 + 3], b[(y * W + x) * 3:(y * W + x) * 3 + 3]
            if not text(p) and not text(q) and max(abs(p[c] - q[c]) for c in range(3)) > 48:
                n += 1
    return n
talking = [n for n in sorted(int(f[5:-4]) for f in os.listdir(work) if re.fullmatch(r"frame\d+\.ppm", f))
           if held["choices"] < n <= held["saved"]]
idle = {n: box_changed(frames["choices"], open(os.path.join(work, f"frame{n}.ppm"), "rb").read().split(maxsplit=4)[4])
        for n in talking}
if not idle or max(idle.values()) < 100:
    sys.exit(f"the standing figure does not idle: changed pixels in its box since the answers' frame {idle}")

# The navigation camera follows the figure while it walks to the clicked
# point, from (3, 0, 4) to (2, 0, 0): the yard's camera shows the figure in
# the picture's left fifth (as in the frames held before and after the
# walk), where nothing else wears its orange; in every frame saved while it
# walks the figure has left that fifth, its orange gathered in the upper
# middle of the picture. (The crate wears the same orange, shaded darker.)
def orange(p):
    return p[0] > 150 and 0.3 * p[0] < p[1] < 0.85 * p[0] and p[2] < 0.4 * p[0]
def figure_where(data):
    at = lambda x, y: data[(y * W + x) * 3:(y * W + x) * 3 + 3]
    side = sum(1 for y in range(H) for x in range(int(0.22 * W)) if orange(at(x, y)))
    middle = sum(1 for y in range(int(0.6 * H)) for x in range(int(0.25 * W), int(0.6 * W)) if orange(at(x, y)))
    return side, middle
walk = {kind: int(n) for kind, n in re.findall(r"^Playthrough frame walk (starts|ends) (\d+)$", log, re.M)}
walking = [n for n in sorted(int(f[5:-4]) for f in os.listdir(work) if re.fullmatch(r"frame\d+\.ppm", f))
           if walk["starts"] + 3 <= n <= walk["ends"] - 3]
follow = {f: figure_where(frames[f]) for f in ("title", "walked")}
follow.update({n: figure_where(open(os.path.join(work, f"frame{n}.ppm"), "rb").read().split(maxsplit=4)[4])
               for n in walking})
if not walking or any(side < 2000 or middle > 100 for side, middle in (follow["title"], follow["walked"])) \
        or any(follow[n][0] > 100 or follow[n][1] < 2000 for n in walking):
    sys.exit(f"the camera does not follow the walking figure (frames {walk}; figure pixels at the side, in the middle: {follow})")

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

# The sound: the chime (0.6 s) as the yard's music first, then the figure's
# footsteps while it walks to the clicked point, the sign and the keeper:
# the chime again each time its hand comes down, a second of the swing
# apart (a slow frame may stretch a gap, never halve it); and the ambience,
# a quiet hum below the footsteps, heard through most of the walking after
# the music. Then the talk's voices, each a run of a second or more, which
# no footstep is.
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
# (A step may follow it closely enough to run into it.)
if chime[1] - chime[0] + 1 < 3:
    sys.exit(f"the music's chime is not first, for its 0.6 s: {runs}")
talk = next((i for i, (a, b) in enumerate(runs) if i > 0 and b - a + 1 >= 10), len(runs))
steps = [a / 10 for a, b in runs[1:talk]]
voices = [r for r in runs[talk:] if r[1] - r[0] + 1 >= 10]
if len(voices) < 3:
    sys.exit(f"the talk's voices are not heard after the footsteps: {runs}")
if len(steps) < 2:
    sys.exit(f"fewer than two footsteps after the music: {runs}")
if min(b - a for a, b in zip(steps, steps[1:])) < 0.7:
    sys.exit(f"two footsteps less than a second apart: {steps}")
# Between the music and the last footstep, the tenths below the footsteps'
# loudness: most hold the hum (it is ducked while the figure reads).
peaks = [max(map(abs, samples[i:i + step])) for i in range((chime[1] + 1) * step, runs[talk - 1][0] * step, step)]
peaks = [p for p in peaks if p <= 1000]
hum = sum(1 for p in peaks if p > 100)
if hum < 30 or hum < len(peaks) * 0.5:
    sys.exit(f"no ambience: {hum} of {len(peaks)} quiet tenths after the music hold a hum")
print(f"playthrough: frames {held}, subtitles {lit}, changed at the read spot {at_sign}, idle {idle}, following {follow}, sound runs (tenths) {runs}, hum in {hum} of {len(peaks)} tenths")
PY
echo "playthrough: ok"
