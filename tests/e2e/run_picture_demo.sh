#!/usr/bin/env bash
# The demo's picture on the recording render device: every frame clears the
# screen to the "Background Color" preference, which the boot script steps
# through red, green, blue and back to black, with the scenes drawn inside a
# picture letterboxed to 2:1. The device's trace shows each frame.
# The render script functions print what they see of the display. A device
# lost in the run is recovered; one that cannot be made leaves the
# run going on without it.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX_TRACE="$work/device.trace"
enter_demo_with_short_splash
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

# One green frame whole: the clear of the whole window; then each of the
# demo's two scenes, which have no after effects, drawn straight into the back
# buffer inside the 2:1 frame viewport of a 1024x768 full screen (128 rows
# above and below), the first one clearing the whole back buffer, bars and
# all, to the background colour; the present. Black bars are the after-effect
# chain's. Binding the back buffer sets its sRGB writing (off here). The
# overlay's states (blended, no depth test) are set before the window mode
# draws, cursor or not.
frame=$(awk '/Clear target\|z\|stencil color=0x0000FF00/ { on = 1 } on { print } on && /^Present/ { exit }' "$trace")
expected="Clear target|z|stencil color=0x0000FF00 z=1 stencil=0 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
BeginScene -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=0 w=1024 h=768 z=0..1 -> Ok
SetRenderTarget 0 #1 -> Ok
SetRenderState SRGBWriteEnable 0
Clear target color=0x0000FF00 z=1 stencil=0 -> Ok
Clear z|stencil color=0x00000000 z=1 stencil=0 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=0 w=1024 h=768 z=0..1 -> Ok
Clear z|stencil color=0x0000FF00 z=1 stencil=0 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=0 w=1024 h=768 z=0..1 -> Ok
SetRenderTarget 0 #1 -> Ok
SetRenderState SRGBWriteEnable 0
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=0 w=1024 h=768 z=0..1 -> Ok
Clear z|stencil color=0x0000FF00 z=1 stencil=0 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetViewport x=0 y=128 w=1024 h=512 z=0..1 -> Ok
SetRenderState AlphaBlendEnable 1
SetRenderState SrcBlend 5
SetRenderState DestBlend 6
SetRenderState ZEnable 0
EndScene -> Ok
Present -> Ok"
[ "$frame" = "$expected" ] || { echo "a green frame differs:"; echo "$frame"; exit 1; }

# The render functions' view of the same run: the desktop profile's sizes,
# a shader-model-3 card's nine levels, the 2:1 picture of a 1024x768 screen.
expected="Render API: resolutions 800x450 1024x768 1280x720 1920x1080
Render API: offers 1280x720 true, 1000x700 false
Render API: quality levels 1 2 3 4 5 6 7 8 9
Render API: current quality level offered true
Render API: anti-aliasing 0
Render API: screen 1024x768
Render API: aspect 2"
expect_lines 'Render API: .*' "$expected" "render API"

# The device is released at shutdown, the driver last.
[ "$(tail -n 2 "$trace")" = "ReleaseDevice
ReleaseDriver" ] || { echo "the device was not released at shutdown"; exit 1; }
# The device's failures need only the picture, not the whole demo: a boot
# script that steps the colours and quits after 80 frames.
fixtures="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures"
copy_demo_quitting_after 80 'dofile("PictureDemo.lua")
ThreadStart(function()
    while not pictureDemoDone do
        Yield()
    end
    print("Picture run: colours done")
end)'
cd "$work/demo"
# A device lost at the third present is tested, reset and drawn on again.
ENGINE_GFX_PROFILE="$fixtures/lost_device.profile" run_game_once
recovery=$(grep -E '^(Present -> DeviceLost|TestCooperativeLevel|Reset )' "$trace" | head -n 5 | sed 's/^Reset .* -> /Reset -> /; s/ (back buffer.*//')
expected="Present -> DeviceLost
TestCooperativeLevel -> DeviceLost
TestCooperativeLevel -> DeviceNotReset
TestCooperativeLevel -> DeviceNotReset
Reset -> Ok"
[ "$recovery" = "$expected" ] || { echo "the lost device was not recovered:"; echo "$recovery"; exit 1; }
[ "$(grep -c '^Present -> Ok' "$trace")" -gt 10 ] || { echo "no frames after the reset"; exit 1; }

# A device that cannot be made: the run goes on to its end without one,
# saying why and showing the graphics error box, and exits cleanly.
ENGINE_GFX_PROFILE="$fixtures/no_device.profile" run_game_once
grep -q "Failed to create D3D device! (D3DERR_NOTAVAILABLE)" "$work/run.log" || { echo "no creation failure line"; exit 1; }
grep -q "Could not initialize OpenGL." "$work/run.log" || { echo "no error box"; exit 1; }
grep -q "Picture run: colours done" "$work/run.log" || { echo "the boot script did not run to its end"; exit 1; }
echo "picture demo: ok"
