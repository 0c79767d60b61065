#!/usr/bin/env bash
# The navigation-camera demo end to end: the real executable draws through
# the OpenGL back end, headless, and plays into OpenAL Soft's wave output.
# The skinned figure walks along +x across the yard while the navigation
# camera, standing still, turns to follow it: in every saved frame the
# figure's pixels are around the middle of the picture, although it walks
# far enough that a camera that did not turn would have lost it. Its
# swinging hand stands in for a foot: the hand comes down once a second of
# the swing, and each time the chime sounds as a step, so the wave holds a
# chime for each second of the game's time that the figure swings. (The
# game's clock, not the wave's: on a busy machine a frame is counted as
# 0.2 s at most, and the game falls behind the wall clock the output plays
# by.) A step's chime runs on the wall clock, and a one-shot sound starts
# only early in its time: a frame of more than 0.4 s of the wall clock
# starts no chime that came due in it. The game counts its frames that may
# have been that long (held to 0.2 s, or skipped as a stall), and each may
# have cost one step its chime.
set -euo pipefail
game=$1
demo=$2
e2e=$(cd "$(dirname "$0")" && pwd)
source "$e2e/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
export ENGINE_GFX_SAVE_FRAME="200-230:$work/frame%u.ppm"
wave=$work/out.wav
printf '[general]\nfrequency=16000\nchannels=mono\nsample-type=int16\n[wave]\nfile=%s\n' "$wave" >"$work/alsoft.conf"
export ALSOFT_CONF=$work/alsoft.conf ALSOFT_DRIVERS=wave
copy_demo_quitting_after 260 "$(cat <<'LUA'
dofile("NavCamDemo.lua")
function NavCamDemoYard()
    local camera, figure = NavCamDemo("SceneDemoYard", 0.03)
    local swingStart = GetTotalTime()
    local longFrames = 0
    ThreadStart(function()
        local last = GetFrameNumber()
        while true do
            Yield()
            local now = GetFrameNumber()
            if now - last > 1 or GetFrameTime() >= 0.199 then
                longFrames = longFrames + 1
            end
            last = now
        end
    end)
    local quit = EngineQuit
    function EngineQuit()
        print(string.format("NavCam: swung %.2f, %d long frames", GetTotalTime() - swingStart, longFrames))
        quit()
    end
    ThreadStart(function()
        local start = AgentGetWorldPos(figure)
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 230 do Yield() end
        local now = AgentGetWorldPos(figure)
        print(string.format("NavCam: walked %.1f", now.x - start.x))
    end)
end
SceneOpen("SceneDemoYard", "NavCamDemoYard")
LUA
)"
rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
cd "$work/demo"
run_game_once
walked=$(grep -oE 'NavCam: walked [0-9.]+' "$work/run.log" | awk '{print $3}')
swung=$(grep -oE 'NavCam: swung [0-9.]+' "$work/run.log" | awk '{print $3}')
long=$(grep -oE 'NavCam: swung [0-9.]+, [0-9]+ long' "$work/run.log" | awk '{print $4}')
[ -n "$walked" ] && [ -n "$swung" ] && [ -n "$long" ] || { cat "$work/run.log"; echo "the figure's walk was not reported"; exit 1; }
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=$e2e python3 - "$work" "$walked" "$wave" "$swung" "$long" <<'PY'
import os, sys
import wave_file
work, walked, wave, swung, long_frames = sys.argv[1], float(sys.argv[2]), sys.argv[3], float(sys.argv[4]), int(sys.argv[5])
ORANGE = (0xE0, 0x80, 0x20)   # demo_crate.d3dtx, the figure's texture
W, H = 1024, 768
# A camera at (3, 2, -2) that kept looking along +z would see the figure,
# which starts at (3, 0, 3), leave the picture after it walked
# 5 tan(30 degrees), about 2.9.
if walked < 4:
    sys.exit(f"the figure walked {walked} only")

def read(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    assert fields[0] == b"P6" and fields[3] == b"255", f"{path}: not an 8-bit binary PPM"
    assert (int(fields[1]), int(fields[2])) == (W, H), f"{path}: back buffer {fields[1]}x{fields[2]}"
    return fields[4]

seen = 0
for n in range(200, 231):
    path = os.path.join(work, f"frame{n}.ppm")
    if not os.path.exists(path):
        continue
    pixels = read(path)
    xs = [i % W for i in range(0, W * H, 2)
          if tuple(pixels[i * 3:i * 3 + 3]) == ORANGE]
    if len(xs) < 50:
        sys.exit(f"frame {n}: the figure is not in the picture ({len(xs)} pixels)")
    centre = sum(xs) / len(xs) / W
    if not 0.3 <= centre <= 0.7:
        sys.exit(f"frame {n}: the figure is at {centre:.2f} of the width, not around the middle")
    seen += 1
if seen < 20:
    sys.exit(f"only {seen} frames saved")
print(f"the figure stayed around the middle in {seen} frames while it walked {walked}")

channels, rate, samples = wave_file.read(wave)
# Loudest sample of each twentieth of a second; a step starts where the
# sound gets loud.
step = rate // 20 * channels
peaks = [max(map(abs, samples[i:i + step])) for i in range(0, len(samples) - step + 1, step)]
loud = [p > 1000 for p in peaks]
onsets = [i / 20 for i in range(len(loud)) if loud[i] and (i == 0 or not loud[i - 1])]
print("steps at", onsets, "over", swung, "s of the game's time,", long_frames, "long frames")
if len(onsets) < 2:
    sys.exit("fewer than two steps are heard")
# One step for each time the hand comes down, once a second of the swing:
# as many as whole seconds it swung, give or take the one in progress at
# either end (the game's last frames and its shutdown play on), less one
# for each frame that may have been too long to start a chime.
if not swung - 1 - long_frames <= len(onsets) <= swung + 2:
    sys.exit(f"{len(onsets)} steps over {swung} s of swinging, not one a second")
print("opengl navcam: ok")
PY
