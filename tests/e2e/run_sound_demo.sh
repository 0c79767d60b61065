#!/usr/bin/env bash
# The demo game's sounds, end to end: the real executable plays into OpenAL
# Soft's wave-file output (no sound card). The restored run of the save demo
# plays the chime ("aud", Ogg Vorbis) and then the spoken line ("vox",
# speex) and quits after the line. The wave file must be silent until the
# chime that the chore demo in the yard sounds, hold it for its 0.6 s, then
# hold the restored run's chime for its 0.6 s and its line for most of its
# 4.7 s. The output runs at the line's own rate (16 kHz, mono),
# so that the line is mixed unresampled: every 50 ms of it that is not
# quiet must be played as the line decoded in one piece gives it (the sound
# tests' DemoLineDecoding writes that decoding), all at one offset: a
# decoder reset, a packet decoded twice, a seek or a gap shows as a window
# that differs. In the yard the figure speaks its two lines in English and
# then in German (SpeechDemo.lua): each voice must be in the wave as its
# decoding gives it, the second line of each language as long after the
# first as the first line's longest voice (of English and German: the
# second line's start in the chore) of the game's time, as their
# subtitles show, and in the wave as much later as the game's clock fell
# behind the wall clock in between (it counts a frame as 0.2 s at most, and
# the wave plays by the wall clock): the console's lines are stamped with
# the wall time they arrived.
set -euo pipefail
game=$1
demo=$2
sound_tests=$3
voxmake=$4
e2e=$(cd "$(dirname "$0")" && pwd)
source "$e2e/isolated_env.sh"
reference=$work/line.raw
DEMO_SOUNDS_PACK="$(printf '%s/Pack/default/' "$demo" | tr / '\\')" DEMO_LINE_PCM=$reference \
  "$sound_tests" --gtest_also_run_disabled_tests --gtest_filter=DemoLineDecoding.DISABLED_Write >"$work/decode.log" 2>&1 ||
  { cat "$work/decode.log"; echo "the line could not be decoded"; exit 1; }
for voice in english_1 english_2 german_1 german_2; do
  decode_demo_voice "${voice%_*}" "figure_$voice.vox" "$work/$voice.raw"
done
# Where the second line starts in the chore: after the first line's longest voice.
first_line=$(for language in english german; do
  "$voxmake" --length "$demo/Pack/default/Localized/$language/figure_${language}_1.vox"
done | sort -g | tail -n 1)
wave=$work/out.wav
printf '[general]\nfrequency=16000\nchannels=mono\nsample-type=int16\n[wave]\nfile=%s\n' "$wave" >"$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf ALSOFT_DRIVERS=wave
enter_demo_with_short_splash
# Each subtitle's showing with the game's time, after the demo's own line.
cat >>Pack/default/SpeechDemo.lua <<'LUA'
local speechShows = OnSubtitleCreate
function OnSubtitleCreate(id)
    speechShows(id)
    print("Sound test: subtitle " .. id .. " shows at " .. GetTotalTime())
end
LUA
run_game_once_stamped
expected="Sounds: line length 4.7
Sounds: chime playing true
Sounds: chime done
Sounds: line done"
expect_lines 'Sounds: .*' "$expected" sound
# The first start's controller demo: paused, its time stays where it was set;
# played, its first frame stays and the time rises in the frames after; a fade with pause-at-end of 0 seconds
# pauses at once; the wait returns once the chime has ended.
expected="Controller: paused true, times 0.25 0.25 0.25
Controller: playing true, first frame unmoved true, then rising true
Controller: faded to 0.50, paused true
Controller: waited to the end, playing false"
expect_lines 'Controller: .*' "$expected" controller
[ -s "$wave" ] || { echo "no wave output"; exit 1; }
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$e2e python3 - "$wave" "$reference" <<'PY'
import array, sys
import wave_file

channels, rate, samples = wave_file.read(sys.argv[1])

# Loudest sample of each tenth of a second.
step = rate // 10 * channels
peaks = [max(map(abs, samples[i:i + step])) for i in range(0, len(samples) - step + 1, step)]
loud = [p > 1000 for p in peaks]
if True not in loud:
    sys.exit("the wave is silence")
onsets = [i for i in range(len(loud)) if loud[i] and (i == 0 or not loud[i - 1])]
print("sound starts at %.1f s of %.1f s" % (onsets[0] / 10, len(peaks) / 10))
if onsets[0] < 3:
    sys.exit("sound before the demo plays any")
# The chore in the yard sounds the chime first (from where its controller
# has got to when the channel starts, so perhaps not whole); the restored
# run's chime and line come after it.
if len(onsets) < 2:
    sys.exit("the chore's chime or the restored run's sounds are missing")
later = [i for i in onsets[1:] if all(loud[i:i + 4])]
if not later:
    sys.exit("the chime is not there for its length")
onset = later[0]
# The line follows the chime after a frame or more (more on a busy machine),
# and the run quits when it ends: the rest of the wave is the line.
line = loud[onset + 7:]
if sum(line) < 25:
    sys.exit("the spoken line is missing (%d loud tenths)" % sum(line))

# The played line against its decoding in one piece.
if rate != 16000 or channels != 1:
    sys.exit("the output is not 16 kHz mono")
reference = array.array("h", open(sys.argv[2], "rb").read())
window = rate // 20
loud = [i for i in range(window, len(reference) - window, window) if max(map(abs, reference[i:i + window])) > 2000]
if len(loud) < 40:
    sys.exit("the decoded line is quiet (%d loud windows)" % len(loud))
# The offset: where the first loud window lies in the output (coarse, then
# exact).
first = reference[loud[0]:loud[0] + window]
def error(at, stride):
    return sum(abs(samples[at + k] - first[k]) for k in range(0, window, stride))
start = onset * step
coarse = min(range(start, len(samples) - window, 4), key=lambda at: error(at, 16))
at = min(range(max(0, coarse - 8), min(coarse + 8, len(samples) - window)), key=lambda at: error(at, 1))
offset = at - loud[0]
# The output leaves the samples as they are, but for rounding.
bad = []
for i in loud:
    if offset + i + window > len(samples):
        bad.append((i / rate, "missing"))
        continue
    worst = max(abs(samples[offset + i + k] - reference[i + k]) for k in range(window))
    if worst > 4:
        bad.append((i / rate, worst))
if bad:
    sys.exit("the played line differs from its decoding (second, largest difference): %s" % bad[:10])
print("line played as decoded: %d windows of 50 ms from %.2f s" % (len(loud), offset / rate))
PY
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$e2e python3 - "$wave" "$work" "$first_line" <<'PY'
import array, re, sys
import wave_file

line = float(sys.argv[3])

channels, rate, samples = wave_file.read(sys.argv[1])

# The wall times (the console's stamps) and the game's times at which the
# lines' subtitles showed, English, then German, two each: the second as
# long as the first line lasts in the chore of the game's time after the first, up to two frames later (a frame counts
# 0.2 s at most): the chore's first frame does not move it, and a line shows
# in the first frame at or past its start.
log = open("%s/run.log" % sys.argv[2]).read()
shown = [(int(ms) / 1000, float(t)) for ms, t in
         re.findall(r"^(\d+) Sound test: subtitle \d+ shows at ([\d.]+)$", log, re.M)]
if len(shown) != 4:
    sys.exit("the four lines' subtitles did not show: %s" % shown)
behind = {}
for language, (first, second) in (("english", shown[0:2]), ("german", shown[2:4])):
    game_gap = second[1] - first[1]
    if not -0.01 <= game_gap - line <= 0.41:
        sys.exit("the second %s subtitle shows %.2f s of the game's time after the first, not %.2f s" %
                 (language, game_gap, line))
    # How far the game's clock fell behind the wall clock between the two.
    behind[language] = max(0.0, (second[0] - first[0]) - game_gap)


# Where a voice's first sample lies in the output: it plays once.
def place(name):
    reference = array.array("h", open("%s/%s.raw" % (sys.argv[2], name), "rb").read())
    found = wave_file.voice_starts(samples, rate, reference, name)
    if len(found) != 1:
        sys.exit("the voice %s is in the wave %d times" % (name, len(found)))
    return found[0]

starts = {name: place(name) for name in ("english_1", "english_2", "german_1", "german_2")}
print("voices start at " + ", ".join("%s %.2f s" % item for item in starts.items()))
if not starts["english_1"] < starts["english_2"] < starts["german_1"] < starts["german_2"]:
    sys.exit("the voices are out of order")
for language in ("english", "german"):
    gap = starts[language + "_2"] - starts[language + "_1"]
    # Late by more than early, and later by as much as the game's clock fell
    # behind the wall clock between the two.
    late = 1.0 + behind[language]
    if not -0.25 <= gap - line <= late:
        sys.exit("the second %s line starts %.2f s after the first, not %.2f s (%.2f s late at most: the game fell "
                 "%.2f s behind)" % (language, gap, line, late, behind[language]))
    print("%s: the second line %.2f s after the first; the game fell %.2f s behind" % (language, gap, behind[language]))
PY
echo "sound demo: ok"
