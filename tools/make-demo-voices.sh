#!/usr/bin/env bash
# Makes the demo's spoken lines, in English and German, from nothing but
# our tools: espeak-ng speaks each voiced line of the language databases'
# description (demo/languages/languages.txt, as tools/langmake --voices lists
# them: the text less its director's comments), sox takes it to 16 kHz,
# speexenc packs it as speex wideband, and tools/voxmake wraps
# it as a "vox" file in the language's localized folder.
# Builds the tools it needs in the release tree (tools/build.sh release);
# DEMO_DIR and ENGINE_TOOLS: tools/common/demo-tools.sh.
#   tools/make-demo-voices.sh [pack-dir]   (default: demo/Pack/default)
set -euo pipefail
source "$(dirname "$0")/common/demo-tools.sh"
pack=${1:-$demo/Pack/default}
demo_tools release langmake voxmake
for tool in sox espeak-ng speexenc; do
  command -v "$tool" >/dev/null || { echo "make-demo-voices: $tool missing (tools/install-deps.sh)" >&2; exit 1; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# espeak-ng's voice of each language of the description.
declare -A speaks=([english]=en [german]=de)
"$tools/langmake" --voices "$demo/languages/languages.txt" >"$tmp/lines.txt"
while IFS='|' read -r -u 3 file language text; do
  name=${file%.vox}
  voice=${speaks[$language]:-}
  [ -n "$voice" ] || { echo "make-demo-voices: no espeak-ng voice for $language" >&2; exit 1; }
  espeak-ng -v "$voice" -s 150 -w "$tmp/$name-raw.wav" "$text"
  sox -R "$tmp/$name-raw.wav" -r 16000 -c 1 -b 16 "$tmp/$name.wav"
  speexenc --quiet --wideband --quality 8 "$tmp/$name.wav" "$tmp/$name.spx"
  "$tools/voxmake" "$tmp/$name.spx" "$tmp/$name.wav" "$pack/Localized/$language/$name.vox"
done 3<"$tmp/lines.txt"
