#!/usr/bin/env bash
# The voice tool: a tone spoken through speexenc comes back from its voice
# file as long as it was and as loud (the packets where the engine reads
# them), the demo's voices read back, and what is not speexenc's speech, a
# wave file of another rate and a cut voice are refused, with nothing
# written.
set -euo pipefail
voxmake=$1
demo=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
sox -n -r 16000 -c 1 -b 16 tone.wav synth 1.5 sine 300 vol 0.5
speexenc --quiet --wideband tone.wav tone.spx
"$voxmake" tone.spx tone.wav tone.vox >/dev/null
[ "$("$voxmake" --length tone.vox)" = "1.500" ] || { "$voxmake" --length tone.vox; echo "the voice's length"; exit 1; }
"$voxmake" --pcm tone.vox tone.raw
python3 - <<'PY'
import array, math, sys, wave
with wave.open("tone.wav") as tone:
    source = array.array("h", tone.readframes(tone.getnframes()))
decoded = array.array("h", open("tone.raw", "rb").read())
if len(decoded) != len(source):
    sys.exit(f"decoded {len(decoded)} samples of {len(source)}")
rms = lambda s: math.sqrt(sum(v * v for v in s) / len(s))
# Past the codec's first frames.
a, b = rms(source[3200:]), rms(decoded[3200:])
if not 0.7 * a < b < 1.3 * a:
    sys.exit(f"the decoded tone's loudness {b:.0f} is not the tone's {a:.0f}")
PY
for voice in "$demo"/Pack/default/Localized/*/*.vox; do
  "$voxmake" --length "$voice" >/dev/null || { echo "$voice does not read back"; exit 1; }
done
sox -n -r 22050 -c 1 -b 16 fast.wav synth 0.5 sine 300
head -c 200 tone.vox >cut.vox
while IFS='|' read -r command message; do
  rm -f out.vox
  # shellcheck disable=SC2086
  if "$voxmake" $command 2>err.txt >/dev/null; then
    echo "voxmake took: $command"; exit 1
  fi
  grep -qF "$message" err.txt || { echo "for: $command"; cat err.txt; exit 1; }
  [ ! -e out.vox ] && [ ! -e out.vox.partial ] || { echo "voxmake wrote for: $command"; exit 1; }
done <<'CASES'
tone.wav tone.wav out.vox|tone.wav is not speexenc's mono speech
tone.spx fast.wav out.vox|fast.wav is not 16-bit mono PCM at 16000 Hz
tone.spx missing.wav out.vox|cannot read missing.wav
--length cut.vox|cut.vox is not a voice that can be read whole
--pcm cut.vox out.vox|cut.vox is not a voice that can be read whole
CASES
echo "voxmake: ok"
