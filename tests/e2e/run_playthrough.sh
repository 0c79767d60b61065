#!/usr/bin/env bash
# The demo's adventure played through, end to end: the real executable on
# OpenGL headless, with the registry value Demo\Adventure "playthrough", on
# the demo's data as shipped (the graph dialog system on, as its
# "dialog_system_info.prop" says: the configuration tools/run-demo.sh plays),
# plays the game through the input mapper (AdventurePlaythrough.lua) and
# quits. Checked:
# - the console's adventure and playthrough lines, exactly: the talk ends
#   (its rude answer) and a click on the ground walks the figure afterwards;
# - the rest of the console as a player reads it: no path with a backslash,
#   no line repeated without a cause;
# - the saved frames (every 20th present; the playthrough holds still over
#   the one whose number it prints), read back against where the scene puts
#   things, seen through the adventure's camera (mesh_demo_view.py): the
#   title's yellow glyphs in its row; the figure at the sign while it reads;
#   the answers' pink glyphs in theirs while they are offered, none
#   before; the subtitles' white glyphs in their rows in every frame while
#   a line plays (its letters coming as it goes on), none away from the
#   lines; the keeper's head moving with his lines (lip sync) and still
#   while the figure speaks; the restored game's frame equal to the frame held before the save, but
#   for the box of the figure idling where it talks, which changes between
#   the frames saved while it stands there;
# - the sound output (OpenAL Soft's wave file) where the sound layer says
#   each sound began in it: the chime as the yard's music first, a footstep
#   in each walk, each line's voice (found by its loudness over time),
#   started in order as its line plays, the ambience's hum;
# - the picture of the README and docs/demos.md, the frame with the
#   answers offered, against the committed demo/adventure.png: the same
#   size, and no more than 1% of its pixels off by more than 48 in a channel
#   (the software rasterizer's rounding differs between Mesa builds).
# With DEMO_PICTURE_OUT set, the picture is also written there.
#
# With a fifth argument "classic", the graph dialog system is switched off
# in a copy of the data (its "dialog_system_info.prop" written here by the
# property tool): the playthrough clicks the keeper, whose talk is the
# classic dialog, picks its choice with key 1, waits for the talk's end,
# clicks the ground and quits once the figure has walked there. Checked: the console's lines, exactly (the talk ends, the
# figure walks afterwards), and the choice's pink glyphs in their row in
# the frame held while it is offered, low in the picture.
# In both, the frame held as the yard opens shows the figure, the keeper,
# the sign and the title (adventure_seen.py; window_adventure.sh checks the
# same in the 16:9 game window).
set -euo pipefail
game=$1
demo=$2
datamake=$3
sound_tests=$4
classic=${5:-}
source "$(dirname "$0")/isolated_env.sh"
set_demo_adventure playthrough
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="20-3000/20:$work/frame%u.ppm"
wave=$work/out.wav
printf '[general]\nfrequency=16000\nchannels=mono\nsample-type=int16\n[wave]\nfile=%s\n' "$wave" >"$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf ALSOFT_DRIVERS=wave
# The sound layer's level 3 lines say where in the output each sound begins.
export ENGINE_CONSOLE_LEVEL=3
cp -r "$demo" "$work/demo"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
if [ -n "$classic" ]; then
  printf '%s\n' 'file "dialog_system_info.prop"' '"Dialog System Version" int 1' >"$work/dialogs.txt"
  "$datamake" "$work/dialogs.txt" "$work/demo/Pack/default" >/dev/null
fi
# The voices as their decodings give them, for the sound check.
[ -n "$classic" ] || for name in figure_english_1 figure_english_2 talk_english_1 talk_english_2 talk_english_3 \
  talk_english_4; do
  decode_demo_voice english "$name.vox" "$work/$name.raw"
done
cd "$work/demo"
run_game_once
# Besides the script's own lines (compared below), the preferences are
# saved at the start and the end.
expect_readable_console 'Adventure: .*|Playthrough.*|HandleObjectInfo::QuickSave: .*'
# Every chore the talks name is shipped.
if grep -q 'Unable to open "[^"]*\.chore"' "$work/run.log"; then
  grep 'Unable to open "[^"]*\.chore"' "$work/run.log"; echo "a chore of the talks is missing"; exit 1
fi
title=$(sed -n 's/^Playthrough frame title \([0-9]*\)$/\1/p' "$work/run.log")
python3 "$(dirname "$0")/adventure_seen.py" "$work/frame$title.ppm"
if [ -n "$classic" ]; then
  expected='Adventure: the yard, figure at 3.8 4.0, music true
Playthrough: hold title
Adventure: Figure walked to the keeper at -2.0 3.5
Adventure: classic talk running true
Adventure: choose 1: Ask about the gate
Playthrough: hold classic
Adventure: picked 1, kind answers 0
Adventure: subtitle Hello there, traveller.
Adventure: subtitle The gate opens at dawn.
Adventure: talk ended
Adventure: Figure walked to the clicked point at 1.5 -0.6
Adventure: quit'
  expect_lines '^(Adventure|Playthrough): .*' "$expected" "classic playthrough"
  python3 - "$work" "$(dirname "$0")" <<'PY'
import os, re, sys
work, here = sys.argv[1:3]
sys.path.insert(0, here)
from adventure_view import W, H, text_row
log = open(os.path.join(work, "run.log")).read()
held = int(re.search(r"^Playthrough frame classic (\d+)$", log, re.M).group(1))
data = open(os.path.join(work, f"frame{held}.ppm"), "rb").read().split(maxsplit=4)[4]
def count(y, half, test):
    return sum(1 for r in range(y - half, y + half + 1) for x in range(W)
               if test(data[(r * W + x) * 3:(r * W + x) * 3 + 3]))
title = count(text_row(0.677), 24, lambda p: p[0] > 128 and p[1] > 128 and p[2] < 64)
choice = count(text_row(-0.64), 20, lambda p: p[0] > 200 and 150 < p[1] < 230 and p[2] > 200)
if title < 150 or choice < 50:
    sys.exit(f"frame {held}: the title ({title} pixels) or the classic choice ({choice}) is not drawn")
print(f"classic playthrough: frame {held}, title {title} pixels, choice {choice}")
PY
  echo "playthrough classic: ok"
  exit 0
fi
expected='Adventure: the yard, figure at 3.8 4.0, music true
Playthrough: hold title
Adventure: Figure walked to the clicked point at 1.5 -0.6
Playthrough: hold walked
Adventure: cursor over Sign
Adventure: Figure walked to the sign at -0.9 0.8
Adventure: subtitle Hello there, traveller.
Playthrough: hold reading
Adventure: subtitle The gate opens at dawn.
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
Adventure: Figure walked to the clicked point at 1.5 -0.6
Adventure: quit'
expect_lines '^(Adventure|Playthrough): .*' "$expected" playthrough
python3 - "$work" "$(dirname "$0")" "$demo/adventure.png" "${DEMO_PICTURE_OUT:-}" <<'PY'
import array, math, os, re, shutil, subprocess, sys
work, here, committed, out = sys.argv[1:5]
sys.path.insert(0, here)
from adventure_view import W, H, project, text_row
import wave_file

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

# Texts stand 2 units in front of the camera; the font's cells are 16
# reference units high, 1.28 pixels each, times the text's scale.
yellow = lambda p: p[0] > 128 and p[1] > 128 and p[2] < 64
title = {f: count(f, text_row(0.677), 24, yellow) for f in ("title", "walked", "choices", "restored")}
if min(title.values()) < 150:
    sys.exit(f"the title is not drawn: {title}")
pink = lambda p: p[0] > 200 and 150 < p[1] < 230 and p[2] > 200
choices = {f: count(f, text_row(-0.64), 20, pink) for f in ("reading", "choices", "saved", "restored")}
if choices["reading"] != 0 or min(choices[f] for f in ("choices", "saved", "restored")) < 50:
    sys.exit(f"the answers are not shown while offered, or shown before: {choices}")

# The figure at the sign: where the read spot beside the sign puts the
# figure's upper arm (feet at (-0.9, 0, 0.8), shoulder 1 above them), the
# frame held while it reads differs from the title's frame, where the figure
# stood far off; the frame after the first walk, with the figure at
# (1.5, 0, -0.6), does not.
def changed(frame, since, box):
    (x0, y0), (x1, y1) = box
    a, b = frames[frame], frames[since]
    return sum(1 for y in range(max(0, y0), min(H, y1)) for x in range(max(0, x0), min(W, x1))
               if max(abs(a[(y * W + x) * 3 + c] - b[(y * W + x) * 3 + c]) for c in range(3)) > 48)
left, top = project((-0.6, 2.2, 0.8))
right, bottom = project((-1.2, 1.0, 0.8))
at_sign = {f: changed(f, "title", ((left, top), (right, bottom))) for f in ("walked", "reading")}
if (at_sign["reading"] < 2000 or at_sign["walked"] > 100):
    sys.exit(f"the figure is not at the sign while it reads (changed pixels there: {at_sign})")

# The subtitles: white glyphs in the subtitle's rows in every saved frame
# while a line plays, none in a frame away from every line. A line's
# letters come as it goes on (all of them 0.75 s before its end): in the
# frames of a line the glyphs never fall, some show from 12 frames in, and
# there are a line's worth in its frames after the last letter has come
# (a slow machine may save none of a short line's; the reading's first line
# is held whole, and its held frame is one of those whatever the frames'
# game times: the hold's frames are not spread like the line's).
# Frame numbers and presents may differ by a frame or two, and a line's
# text may clear a few frames before its going is reported (more while a
# voice decodes): the frames near each show and go are left out.
spans, opened, speakers = [], {}, dict(re.findall(r"^Playthrough speaker (\d+) (\w+)$", log, re.M))
# Each line's game times by its subtitle's id, for the sound check too.
line_times = {}
for kind, ident, t in re.findall(r"^Playthrough time line (shows|goes) (\d+) ([\d.]+)$", log, re.M):
    line_times.setdefault(ident, {})[kind] = float(t)
seconds = {ident: t["goes"] - t["shows"] for ident, t in line_times.items() if len(t) == 2}
for kind, ident, n in re.findall(r"^Playthrough frame subtitle (shows|goes) (\d+) (\d+)$", log, re.M):
    if kind == "shows":
        opened[ident] = int(n)
    elif ident in opened:
        a, b, length = opened.pop(ident), int(n), seconds.get(ident, 0.0)
        whole = a + (b - a) * max(0.0, length - 0.75) / length + 2 if length > 0 else b
        spans.append((a, b, speakers.get(ident, ""), whole))
if len(spans) < 7:
    sys.exit(f"the reading's and the talk's subtitles did not show and go: {spans}")
numbers = sorted(int(f[5:-4]) for f in os.listdir(work) if re.fullmatch(r"frame\d+\.ppm", f))
loaded = {}
def frame(n):
    if n not in loaded:
        loaded[n] = open(os.path.join(work, f"frame{n}.ppm"), "rb").read().split(maxsplit=4)[4]
    return loaded[n]
subtitle_row = text_row(0.397)
def glyphs(n):
    data = frame(n)
    return sum(1 for y in range(subtitle_row - 12, subtitle_row + 13) for x in range(W)
               if min(data[(y * W + x) * 3:(y * W + x) * 3 + 3]) > 160)
lit, whole_lines = {}, 0
for a, b, _, whole in spans:
    counts = [(n, glyphs(n)) for n in numbers if a + 3 <= n <= b - 8]
    lit.update(counts)
    full = [c for n, c in counts if n >= whole or n == held["reading"]]
    whole_lines += 1 if full else 0
    # A short line on a slow machine may fall between two saved frames:
    # nothing of it to check.
    if any(c < 100 for c in full) or any(c == 0 for n, c in counts if n >= a + 12) \
            or any(later < earlier - 10 for (_, earlier), (_, later) in zip(counts, counts[1:])):
        sys.exit(f"the subtitle of the line in frames {a}-{b} is not drawn as it plays (whole from {whole:.0f}): {counts}")
if whole_lines == 0:
    sys.exit(f"no line has a frame saved after its last letter: {spans}")
quiet = [n for n in numbers if not any(a - 3 <= n <= b + 3 for a, b, _, _ in spans)]
dark = {n: c for n, c in ((n, glyphs(n)) for n in quiet) if c}
if dark:
    sys.exit(f"subtitle glyphs while no line plays: {dark} (lines in frames {spans})")
if glyphs(held["reading"]) < 100:
    sys.exit(f"the reading's subtitle is not shown whole in its held frame {held['reading']}")

# The lip sync: each line's speaker nods its head (the top box) as its voice
# is loud. The keeper stands still but for that: while he speaks, his
# head's box differs from the frame held while the answers are offered in
# most saved frames; while the figure answers, and in the held frames
# where nobody speaks, it does not. (Text glyphs, which may cross it, aside.)
left, top = project((-3 + 0.45, 3.35, 4))
right, bottom = project((-3 - 0.45, 2.45, 4))
def text(p):
    return min(p) > 160 or pink(p)
def box_changed(a, b, box):
    (x0, y0), (x1, y1) = box
    n = 0
    for y in range(max(0, y0), min(H, y1)):
        for x in range(max(0, x0), min(W, x1)):
            p, q = a[(y * W + x) * 3:(y * W + x) * 3 + 3], b[(y * W + x) * 3:(y * W + x) * 3 + 3]
            if not text(p) and not text(q) and max(abs(p[c] - q[c]) for c in range(3)) > 48:
                n += 1
    return n
head = ((left, top), (right, bottom))
nods = {who: {} for who in ("KEEPER", "FIGURE")}
for a, b, who, _ in spans:
    if who in nods and a > held["walked"]:
        for n in numbers:
            if a + 3 <= n <= b - 8:
                nods[who][n] = box_changed(frames["choices"], frame(n), head)
still = {f: box_changed(frames["choices"], frames[f], head) for f in ("saved", "restored")}
keeper = list(nods["KEEPER"].values())
if len(keeper) < 3 or sum(1 for c in keeper if c > 50) < len(keeper) / 2 \
        or any(c > 10 for c in list(nods["FIGURE"].values()) + list(still.values())):
    sys.exit(f"the keeper's head does not move with his lines alone: {nods}, held {still}")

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
# answers' pink and the subtitles' white glyphs, which cross it, aside).
talking = [n for n in numbers if held["choices"] < n <= held["saved"]]
idle = {n: box_changed(frames["choices"], frame(n), ((left, top), (right, bottom))) for n in talking}
if not idle or max(idle.values()) < 100:
    sys.exit(f"the standing figure does not idle: changed pixels in its box since the answers' frame {idle}")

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

# The sound. The sound layer logs the frame of its output where each sound
# begins, read off the output's own clock ('SoundDevice: "<name>" starts at
# output frame <n>', or "<n> to <m>" when the output mixed just then, at
# console level 3), so nothing here depends on how fast the game's frames
# came. Against the wave (16 kHz mono) and the log's order:
# - the music's chime is the first sound: the wave's first loud sample lies
#   at its start (its attack takes a few samples), loud for its 0.6 s; the
#   ambience starts with it;
# - the lines' voices start in the lines' order, each while its line plays
#   (after the line before has gone, before its own goes), and each is heard
#   at its start: its loudness over time (its decoding's, 10 ms apart) and
#   the wave's there, give or take 50 ms, correlate by 0.6 or more over the
#   whole voice or half of it (a footstep may sound over its start or end);
# - each walk of 0.8 s or more starts a footstep (the chime again, as the
#   walking figure's hand comes down) before it ends, heard at its start as
#   the music's chime is;
# - the ambience, a quiet hum below the footsteps, is heard through most of
#   the time between the music and the first voice.
voice_of = {"Hello there, traveller.": "figure_english_1", "The gate opens at dawn.": "figure_english_2",
            "Good morning, Ada.": "talk_english_1", "Safe travels.": "talk_english_2",
            "Will you open the gate?": "talk_english_3", "Thank you kindly.": "talk_english_4"}
texts = re.findall(r"^Adventure: subtitle (.*)$", log, re.M)
walks = [float(b) - float(a) for a, b in re.findall(r"^Playthrough time walk ([\d.]+) ([\d.]+)$", log, re.M)]
if len(texts) < 10 or any(t not in voice_of for t in texts) or len(walks) != 3:
    sys.exit(f"the playthrough's lines and walks are not all there: {texts}, walks {walks}")
channels, rate, samples = wave_file.read(os.path.join(work, "out.wav"))
if (channels, rate) != (1, 16000):
    sys.exit(f"the sound output is not 16 kHz mono: {channels} channels, {rate} Hz")
# The log in order: sounds started (where in the output, in seconds), lines
# gone, walks ended and the other adventure and playthrough lines.
events = []
for text in log.splitlines():
    started = re.search(r'SoundDevice: "([^"]+)" starts at output frame (\d+)(?: to (\d+))?$', text)
    if started:
        first = int(started.group(2))
        events.append(("start", started.group(1), first / rate, int(started.group(3) or first) / rate))
    elif text.startswith("Playthrough time line goes "):
        events.append(("goes",))
    elif text.startswith("Adventure: Figure walked to "):
        events.append(("walked",))
    elif re.match(r"(Adventure|Playthrough): ", text):
        events.append(("line",))
sounds = [e[1:] for e in events if e[0] == "start"]
if len(sounds) < 2 or sounds[0][0] != "demo_chime.aud" or sounds[1][0] != "demo_ambience.aud":
    sys.exit(f"the music's chime and the ambience are not the first sounds started: {sounds[:5]}")
step, hop = rate // 10, rate // 100
tenths = [max(map(abs, samples[i:i + step])) for i in range(0, len(samples) - step + 1, step)]
loud = [i for i, peak in enumerate(tenths) if peak > 1000]
if not loud:
    sys.exit("the wave is silence")
_, music_from, music_to = sounds[0]
onset = next(i for i in range(loud[0] * step, (loud[0] + 1) * step) if abs(samples[i]) > 1000) / rate
if not music_from <= onset <= music_to + 0.03 or sum(1 for i in loud if i / 10 < onset + 0.7) < 5:
    sys.exit(f"the music's chime is not the first sound, at its start {music_from:.3f} s, for its 0.6 s: "
             f"first loud sample at {onset:.3f} s, loud tenths {loud[:20]}")
def envelope(data):
    return [sum(map(abs, data[i:i + hop])) / hop for i in range(0, len(data) - hop + 1, hop)]
wave = envelope(samples)
refs = {name: envelope(array.array("h", open(os.path.join(work, name + ".raw"), "rb").read()))
        for name in set(voice_of.values())}
refs["demo_chime"] = wave[round(music_from * 100):round(music_from * 100) + 60]
def correlation(ref, seg):
    n = len(ref)
    mr, ms = sum(ref) / n, sum(seg) / n
    sr = math.sqrt(sum((v - mr) ** 2 for v in ref))
    ss = math.sqrt(sum((v - ms) ** 2 for v in seg))
    return sum((a - mr) * (b - ms) for a, b in zip(ref, seg)) / (sr * ss) if sr > 0 and ss > 0 else -1.0
def heard(name, first, last):
    """The best correlation of the sound's loudness with the wave's within
    0.3 s of where it was started (the whole sound's or either half's; the
    chime's first half only, as its fading second half is like any other
    fading), and where that lies."""
    ref = refs[name]
    n = len(ref)
    halves = [(0, n // 2)] + ([] if name == "demo_chime" else [(n // 2, n)])
    best = (-1.0, first)
    for lag in range(round(first * 100) - 30, min(len(wave) - n, round(last * 100) + 30) + 1):
        seg = wave[lag:lag + n]
        r = max([correlation(ref, seg)] + [correlation(ref[a:b], seg[a:b]) for a, b in halves])
        if r > best[0]:
            best = (r, lag / 100)
    return best
def placed(at, first, last):
    return first - 0.05 <= at <= last + 0.05
voices, steps, gone, chimes, lines = [], [], 0, [], len(texts)
for event in events:
    if event[0] == "goes":
        gone += 1
    elif event[0] == "line":
        chimes = []
    elif event[0] == "walked":
        steps.append(chimes)
        chimes = []
    elif event[1].endswith(".vox"):
        name, first, last = event[1][:-4], event[2], event[3]
        k = len(voices)
        if k >= lines or name != voice_of[texts[k]] or gone != k:
            sys.exit(f"the voice {name} started at {first:.3f} s of the output is not the next line's "
                     f"({voice_of[texts[k]] if k < lines else 'none'}) started while that line plays "
                     f"(lines gone {gone}); voices before: {voices}")
        r, at = heard(name, first, last)
        if r < 0.6 or not placed(at, first, last):
            sys.exit(f"the voice {name} is not heard where it started, {first:.3f} s of the output "
                     f"(best correlation {r:.2f}, {(at - first) * 1000:+.0f} ms off); voices before: {voices}")
        voices.append((name, round(first, 3), round((at - first) * 1000), round(r, 2)))
    elif event[1] == "demo_chime.aud" and event[2] > music_from:
        chimes.append(event[2:])
if len(voices) != lines:
    sys.exit(f"{lines} lines spoken, {len(voices)} voices started: {voices}")
footsteps = []
for length, started in zip(walks, steps):
    found = [(round(first, 3), round((at - first) * 1000), round(r, 2))
             for (first, last) in started for r, at in [heard("demo_chime", first, last)]
             if r >= 0.6 and placed(at, first, last)]
    if length >= 0.8 and not found:
        sys.exit(f"no footstep heard in the walk of {length:.2f} s (started {started}; footsteps before {footsteps})")
    footsteps.append(found)
voiced_from = voices[0][1]
quiet = [p for p in tenths[int((onset + 0.7) * 10):int(voiced_from * 10)] if p <= 1000]
hum = sum(1 for p in quiet if p > 100)
if hum < 10 or hum < len(quiet) * 0.5:
    sys.exit(f"no ambience: {hum} of {len(quiet)} quiet tenths after the music hold a hum")
print(f"playthrough: frames {held}, subtitles {lit}, head {nods}, changed at the read spot {at_sign}, idle {idle}, "
      f"voices (start s, ms off, correlation) {voices}, footsteps {footsteps}, "
      f"hum in {hum} of {len(quiet)} tenths")
PY
echo "playthrough: ok"
