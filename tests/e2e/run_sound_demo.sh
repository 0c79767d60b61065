#!/usr/bin/env bash
# The demo game's sounds, end to end: the real executable plays into OpenAL
# Soft's wave-file output (no sound card). The restored run of the save demo
# plays the chime ("aud", Ogg Vorbis) and then the spoken line ("vox",
# speex) and quits after the line. The wave file of that last start must be
# silent until the chime, hold the chime for its 0.6 s, then the line for
# most of its 4.7 s.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
wave=$work/out.wav
printf '[general]\nfrequency=44100\nchannels=stereo\nsample-type=int16\n[wave]\nfile=%s\n' "$wave" >"$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf ALSOFT_DRIVERS=wave
cd "$demo"
run_game_once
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
python3 - "$wave" <<'PY'
import array, struct, sys

data = open(sys.argv[1], "rb").read()
channels = rate = 0
samples = None
at = 12
while at + 8 <= len(data):
    kind, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
    if kind == b"fmt ":
        channels, rate = struct.unpack("<HI", data[at + 10:at + 16])
    if kind == b"data":
        body = data[at + 8:at + 8 + size] if 0 < size <= len(data) - at - 8 else data[at + 8:]
        samples = array.array("h", body[:len(body) // 2 * 2])
        break
    at += 8 + size + (size & 1)
if samples is None or channels == 0:
    sys.exit("not a wave file")

# Loudest sample of each tenth of a second.
step = rate // 10 * channels
peaks = [max(map(abs, samples[i:i + step])) for i in range(0, len(samples) - step + 1, step)]
loud = [p > 1000 for p in peaks]
if True not in loud:
    sys.exit("the wave is silence")
onset = loud.index(True)
print("sound starts at %.1f s of %.1f s" % (onset / 10, len(peaks) / 10))
if onset < 3:
    sys.exit("sound before the demo plays any")
if not all(loud[onset:onset + 4]):
    sys.exit("the chime is not there for its length")
line = loud[onset + 7:onset + 52]
if sum(line) < 25:
    sys.exit("the spoken line is missing (%d loud tenths)" % sum(line))
PY
echo "sound demo: ok"
