#!/usr/bin/env bash
# Makes the demo's spoken lines, in English and German, from nothing but
# our tools: espeak-ng speaks each voiced line of the language databases'
# description (demo/languages/languages.txt, as tools/langmake --voices lists
# them: the text less its director's comments), sox takes it to 16 kHz,
# speexenc packs it as speex wideband, and the sound tests' file writer wraps
# it as a "vox" file in the language's localized folder.
# Needs the test tree (tools/build.sh asan sound_tests langmake).
#   tools/make-demo-voices.sh [pack-dir]   (default: demo/Pack/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pack=${1:-$root/demo/Pack/default}
tests=$root/build/asan/tests/sound_tests
langmake=$root/build/asan/tools/langmake
for built in "$tests" "$langmake"; do
  [ -x "$built" ] || { echo "make-demo-voices: build $(basename "$built") first (tools/build.sh asan sound_tests langmake)" >&2; exit 1; }
done
for tool in sox espeak-ng speexenc; do
  command -v "$tool" >/dev/null || { echo "make-demo-voices: $tool missing (tools/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# espeak-ng's voice of each language of the description.
declare -A speaks=([english]=en [german]=de)
"$langmake" --voices "$root/demo/languages/languages.txt" >"$tmp/lines.txt"
while IFS='|' read -r -u 3 file language text; do
  name=${file%.vox}
  voice=${speaks[$language]:-}
  [ -n "$voice" ] || { echo "make-demo-voices: no espeak-ng voice for $language" >&2; exit 1; }
  espeak-ng -v "$voice" -s 150 -w "$tmp/$name-raw.wav" "$text"
  sox -R "$tmp/$name-raw.wav" -r 16000 -c 1 -b 16 "$tmp/$name.wav"
  speexenc --quiet --wideband --quality 8 "$tmp/$name.wav" "$tmp/$name.spx"
  DEMO_VOICES=$name DEMO_VOICES_IN=$tmp DEMO_VOICES_OUT=$pack/Localized/$language "$tests" \
    --gtest_also_run_disabled_tests --gtest_filter=DemoVoiceFiles.DISABLED_Write >/dev/null
  ls -l "$pack/Localized/$language/$name.vox"
done 3<"$tmp/lines.txt"
