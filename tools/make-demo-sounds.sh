#!/usr/bin/env bash
# Makes the demo's own raw audio, from nothing but our tools:
#   effect.wav / effect.ogg  a short chime (sox synth), 22050 Hz mono
#   ambience.wav / .ogg      a quiet hum of two seconds that loops seamlessly
#   voice.wav                a spoken line (espeak-ng), 16000 Hz mono
#   voice.spx                the line as speex wideband packets (speexenc)
#   voice.ogg                the line as Ogg Vorbis (oggenc)
#   tools/make-demo-sounds.sh [out-dir]     (default: build/demo-sounds)
# The engine's voice and audio files are made from these by the demo data
# step; nothing here is committed as engine data. Every tool is a Debian
# package (tools/install-deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/demo-sounds}
line=${DEMO_VOICE_LINE:-"Welcome to the demo. Everything you hear was made by our own tools."}

for tool in sox espeak-ng speexenc oggenc; do
  command -v "$tool" >/dev/null || { echo "make-demo-sounds: $tool missing (tools/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Fixed serial numbers (and sox without random dither, -R) keep the files
# the same from run to run.

# A chime: two sines a fifth apart, quick attack, half a second of decay.
sox -R -n -r 22050 -c 1 -b 16 "$out/effect.wav" synth 0.6 sine 880 sine 1320 remix 1-2 fade t 0.01 0.6 0.5 vol 0.6
oggenc -Q -q 3 --serial 1 -o "$out/effect.ogg" "$out/effect.wav"

# The yard's ambience: a low fifth that swells and falls once in its two
# seconds; whole cycles of each, so the loop has no seam.
sox -R -n -r 22050 -c 1 -b 16 "$out/ambience.wav" synth 2 sine 110 sine 165 remix 1-2 tremolo 0.5 60 vol 0.0125
oggenc -Q -q 3 --serial 3 -o "$out/ambience.ogg" "$out/ambience.wav"

# The line, spoken, then at 16 kHz for speex's wideband mode.
espeak-ng -v en -s 150 -w "$tmp/voice-raw.wav" "$line"
sox -R "$tmp/voice-raw.wav" -r 16000 -c 1 -b 16 "$out/voice.wav"
speexenc --quiet --wideband --quality 8 "$out/voice.wav" "$out/voice.spx"
oggenc -Q -q 3 --serial 2 -o "$out/voice.ogg" "$out/voice.wav"

for f in effect.wav effect.ogg ambience.wav ambience.ogg voice.wav voice.spx voice.ogg; do
  echo "$out/$f"
done
