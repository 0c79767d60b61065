#!/usr/bin/env bash
# The demo's picture on the recording render device: every frame clears the
# screen to the "Background Color" preference, which the boot script steps
# through red, green, blue and back to black, inside a picture letterboxed to
# 2:1 with black bars above and below. The device's trace shows each frame.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX_TRACE="$work/device.trace"
cd "$demo"
run_game_once
trace=$ENGINE_GFX_TRACE
[ -f "$trace" ] || { echo "no device trace"; exit 1; }

# The clear colours in the order the frames used them, black (before and
# after) left out; alpha stays 0: the preference sets red, green and blue only.
colours=$(grep -o 'Clear target|z|stencil color=0x[0-9A-F]*' "$trace" | uniq | sed 's/.*color=//' |
  grep -v 0x00000000 || true)
expected="0x00FF0000
0x0000FF00
0x000000FF"
[ "$colours" = "$expected" ] || { echo "clear colours differ:"; echo "$colours"; exit 1; }

# One green frame whole: the clear, the scene, the black bars of a 1024x768
# full screen at 2:1 (128 rows each), the frame viewport, the present.
frame=$(awk '/Clear target\|z\|stencil color=0x0000FF00/ { on = 1 } on { print } on && /^Present/ { exit }' "$trace")
expected="Clear target|z|stencil color=0x0000FF00 z=1 stencil=0 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
BeginScene -> Ok
SetViewport x=0 y=0 w=1024 h=128 z=0..1 -> Ok
Clear target color=0x00000000 z=1 stencil=0 -> Ok
SetViewport x=0 y=640 w=1024 h=128 z=0..1 -> Ok
Clear target color=0x00000000 z=1 stencil=0 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
EndScene -> Ok
Present -> Ok"
[ "$frame" = "$expected" ] || { echo "a green frame differs:"; echo "$frame"; exit 1; }

# The device is released at shutdown, the driver last.
[ "$(tail -n 2 "$trace")" = "ReleaseDevice
ReleaseDriver" ] || { echo "the device was not released at shutdown"; exit 1; }
echo "picture demo: ok"
