#!/usr/bin/env bash
# The run command's configuration without a picture: the demo game (its
# launcher page too) with no display, and with a display named that cannot
# be opened. Neither aborts: each run says once that there is no window and
# how to stop it, and goes on into the game until its script quits; the one
# whose display cannot be opened says once, too, that there is no launcher
# window. The render device is the run command's own (OpenGL, headless).
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
unset ENGINE_GFX ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
# The launcher's toolkit and the display's libraries keep memory of their own.
source "$(dirname "$0")/engine_leaks.sh"
copy_demo_quitting_after 3 'print("Without a display: the game runs")'
cd "$work/demo"

no_window='No window: there is no display to show the game on, so it runs without a picture; press Ctrl+C to stop it.'
# Runs the game with the environment the run command gives it (the caller
# sets DISPLAY); a run that never ends is stopped after three minutes.
run_headless() {
  local label=$1 status=0
  timeout -k 5 180 env "${engine_leak_env[@]}" "$game" >"$work/$label.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/$label.log"; echo "$label: exit code $status"; exit 1; }
  check_engine_leaks "$work/$label.log" "$label"
  check_headless "$label"
}
# What every run without a picture says.
check_headless() {
  local label=$1
  grep -q '^Without a display: the game runs$' "$work/$label.log" ||
    { cat "$work/$label.log"; echo "$label: the game did not run"; exit 1; }
  [ "$(grep -cxF "$no_window" "$work/$label.log")" -eq 1 ] ||
    { cat "$work/$label.log"; echo "$label: not once: $no_window"; exit 1; }
  ! grep -q 'Reinstalling the application' "$work/$label.log" || { echo "$label: the toolkit gave up"; exit 1; }
}

# No display: the run command picks SDL's dummy drivers (isolated_env.sh
# has set them). The game idles, drawing for no one, until the test has
# measured it: over ten seconds of the wall clock it may use a tenth of
# that in processor time (all its threads). Another load on the machine can
# only lengthen the wall time or leave the game less processor time, never
# give it more, so the bound holds on a busy machine too.
cp "$work/demo/Pack/default/_boot.lua" "$work/boot.lua"
cat >"$work/demo/Pack/default/_boot.lua" <<LUA
print("Without a display: the game runs")
ThreadStart(function()
    local first = GetFrameNumber()
    while GetFrameNumber() - first < 3 do
        Yield()
    end
    print("Idle: from now on")
    local waited = 0
    while not io.open("$work/measured") and waited < 300 do
        Sleep(0.25)
        waited = waited + 0.25
    end
    EngineQuit()
end)
LUA
# utime + stime of the process and the wall clock, in clock ticks.
ticks=$(getconf CLK_TCK)
used() { awk '{print $14 + $15}' "/proc/$1/stat"; }
now() { local us=${EPOCHREALTIME/./}; echo $((us * ticks / 1000000)); }
env "${engine_leak_env[@]}" "$game" >"$work/none.log" 2>&1 &
pid=$!
while kill -0 "$pid" 2>/dev/null && ! grep -q '^Idle: from now on$' "$work/none.log"; do
  sleep 0.05
done
cpu0=$(used "$pid") wall0=$(now)
sleep 10
cpu1=$(used "$pid") wall1=$(now)
touch "$work/measured"
wait "$pid" && status=0 || status=$?
[ "$status" -eq 0 ] || { cat "$work/none.log"; echo "none: exit code $status"; exit 1; }
echo "idle: $((cpu1 - cpu0)) ticks of processor time in $((wall1 - wall0)) ticks"
[ $(((cpu1 - cpu0) * 10)) -lt $((wall1 - wall0)) ] || { echo "none: the idle game used a tenth of a core or more"; exit 1; }
check_engine_leaks "$work/none.log" none
check_headless none
! grep -q 'launcher window' "$work/none.log" || { cat "$work/none.log"; echo "none: a launcher line"; exit 1; }
cp "$work/boot.lua" "$work/demo/Pack/default/_boot.lua"

# A display named but not there: the run command leaves SDL to find out.
unset SDL_VIDEODRIVER SDL_AUDIODRIVER
number=58
while DISPLAY=":$number" xdotool getdisplaygeometry >/dev/null 2>&1; do number=$((number + 1)); done
export DISPLAY=":$number"
run_headless unreachable
launcher="WebLauncher::CreateApplication: Warning, no launcher window: the X display \":$number\" cannot be opened"
[ "$(grep -cxF "$launcher" "$work/unreachable.log")" -eq 1 ] ||
  { cat "$work/unreachable.log"; echo "unreachable: not once: $launcher"; exit 1; }
echo "without a display: ok"
