#!/usr/bin/env bash
# A headless game on the real OpenGL back end (EGL on Mesa's software
# rasterizer) keeps pace with its frames: the driver may queue only a frame
# or two, so a 30-frame run is not left drawing minutes of queued frames.
# The executable ends within 2 s of the script's last line (its shutdown
# callback's), or, on a machine so loaded that shutting down takes longer,
# within the time it took to start: shutting down is less work than starting,
# and minutes of queued drawing would be far more than either.
# The sanitizer's leak scan at exit (half a second of a loaded machine) is in
# that time, within either bound.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
# Present 30 is saved: the device drew the frames.
export ENGINE_GFX_SAVE_FRAME="30:$work/present30.ppm"
cp -r "$demo" "$work/demo"
cat >"$work/demo/Pack/default/_boot.lua" <<'LUA'
function HeadlessShutdown()
    print("Headless: shut down")
end
RegisterShutdownCallback("HeadlessShutdown")
ThreadStart(function()
    local first = GetFrameNumber()
    print("Headless: counting 30 frames")
    while GetFrameNumber() - first < 30 do
        Yield()
    end
    print("Headless: quitting after 30 frames")
    EngineQuit()
end)
LUA
cd "$work/demo"
# Each line with the time it arrived, in milliseconds.
us=${EPOCHREALTIME/./}
started=$((us / 1000))
run_game_once_stamped
us=${EPOCHREALTIME/./}
ended=$((us / 1000))
grep -q ' Headless: quitting' "$work/run.log" || { cat "$work/run.log"; echo "the script never quit"; exit 1; }
said=$(grep ' Headless: shut down' "$work/run.log" | awk '{print $1}') ||
  { cat "$work/run.log"; echo "the shutdown callback never ran"; exit 1; }
[ -s "$work/present30.ppm" ] || { cat "$work/run.log"; echo "the OpenGL device did not present 30 frames"; exit 1; }
counting=$(grep ' Headless: counting' "$work/run.log" | awk '{print $1}')
startup=$((counting - started))
echo "started in $startup ms, last script line after $((said - started)) ms, exit $((ended - said)) ms later"
[ $((ended - said)) -le 2000 ] || [ $((ended - said)) -le $startup ] ||
  { cat "$work/run.log"; echo "the run ended $((ended - said)) ms after its last script line; it started in $startup ms"; exit 1; }
echo "headless opengl: ok"
