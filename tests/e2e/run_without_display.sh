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
  grep -q '^Without a display: the game runs$' "$work/$label.log" ||
    { cat "$work/$label.log"; echo "$label: the game did not run"; exit 1; }
  [ "$(grep -cxF "$no_window" "$work/$label.log")" -eq 1 ] ||
    { cat "$work/$label.log"; echo "$label: not once: $no_window"; exit 1; }
  ! grep -q 'Reinstalling the application' "$work/$label.log" || { echo "$label: the toolkit gave up"; exit 1; }
}

# No display: the run command picks SDL's dummy drivers (isolated_env.sh
# has set them).
run_headless none
! grep -q 'launcher window' "$work/none.log" || { cat "$work/none.log"; echo "none: a launcher line"; exit 1; }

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
