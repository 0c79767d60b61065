#!/usr/bin/env bash
# Makes the demo's sound files: the chime and the ambience as "aud" files around
# their Ogg Vorbis data and the spoken line as a "vox" file of its speex packets, both
# from tools/make-demo-sounds.sh's output, wrapped by the sound tests' own
# file writer. Needs the test tree (tools/build.sh asan sound_tests).
#   tools/make-demo-sound-files.sh [out-dir]   (default: demo/Pack/default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/demo/Pack/default}
tests=$root/build/asan/tests/sound_tests
[ -x "$tests" ] || { echo "make-demo-sound-files: build sound_tests first (tools/build.sh asan sound_tests)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$root/tools/make-demo-sounds.sh" "$tmp" >/dev/null
DEMO_SOUNDS_IN=$tmp DEMO_SOUNDS_OUT=$out "$tests" --gtest_also_run_disabled_tests \
  --gtest_filter=DemoSoundFiles.DISABLED_Write >/dev/null
ls -l "$out/demo_chime.aud" "$out/demo_ambience.aud" "$out/demo_line.vox"
