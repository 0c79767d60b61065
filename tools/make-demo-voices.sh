#!/usr/bin/env bash
# Makes the figure's spoken lines of the demo, in English and German, from
# nothing but our tools: espeak-ng speaks each line, sox takes it to 16 kHz,
# speexenc packs it as speex wideband, and the sound tests' file writer wraps
# it as a "vox" file in the language's localized folder. The texts are those
# of the game language databases and of the talk's lines in the project
# databases (tests/lang/DemoLanguageDataTest.cpp), less their stage
# directions and notes.
# Needs the test tree (tools/build.sh asan sound_tests).
#   tools/make-demo-voices.sh [pack-dir]   (default: demo/Pack/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pack=${1:-$root/demo/Pack/default}
tests=$root/build/asan/tests/sound_tests
[ -x "$tests" ] || { echo "make-demo-voices: build sound_tests first (tools/build.sh asan sound_tests)" >&2; exit 1; }
for tool in sox espeak-ng speexenc; do
  command -v "$tool" >/dev/null || { echo "make-demo-voices: $tool missing (tools/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# name, espeak-ng voice, folder, text
lines=(
  "figure_english_1|en|english|Hello there, traveller."
  "figure_english_2|en|english|The gate opens at dawn."
  "figure_german_1|de|german|Hallo, Reisender."
  "figure_german_2|de|german|Das Tor geht bei Tagesanbruch auf."
  "talk_english_1|en|english|Good morning, Ada."
  "talk_english_2|en|english|Safe travels."
  "talk_english_3|en|english|Will you open the gate?"
  "talk_english_4|en|english|Thank you kindly."
  "talk_german_1|de|german|Guten Morgen, Ada."
  "talk_german_2|de|german|Gute Reise."
  "talk_german_3|de|german|Machst du das Tor auf?"
  "talk_german_4|de|german|Vielen Dank."
)
for entry in "${lines[@]}"; do
  IFS='|' read -r name voice folder text <<<"$entry"
  espeak-ng -v "$voice" -s 150 -w "$tmp/$name-raw.wav" "$text"
  sox -R "$tmp/$name-raw.wav" -r 16000 -c 1 -b 16 "$tmp/$name.wav"
  speexenc --quiet --wideband --quality 8 "$tmp/$name.wav" "$tmp/$name.spx"
  DEMO_VOICES=$name DEMO_VOICES_IN=$tmp DEMO_VOICES_OUT=$pack/Localized/$folder "$tests" \
    --gtest_also_run_disabled_tests --gtest_filter=DemoVoiceFiles.DISABLED_Write >/dev/null
  ls -l "$pack/Localized/$folder/$name.vox"
done
