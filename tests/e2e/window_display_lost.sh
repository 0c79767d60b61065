#!/usr/bin/env bash
# The display goes away under a game in play (its X server ends: a log-out
# that ends the display before the hang-up comes, an X crash): the game ends
# as on SIGHUP, through its shutdown without a window (the preferences
# written, the start-up guard cleared), says so once, and ends by SIGHUP.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
source "$(dirname "$0")/window_opengl.sh"
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
guard='Software\Quillory Games\qlw\initializationInProgress = '
prefs="$HOME/Documents/Quillory Games/Pack/prefs.prop"

copy_window_demo
start_game_window "display lost"
# The game in play: its start has ended (the start-up guard cleared, after
# the start's own write of the preferences); what the shutdown writes comes
# after.
for _ in $(seq 1200); do
  grep -qxF "${guard}\"false\"" "$store" 2>/dev/null && break
  sleep 0.05
done
grep -qxF "${guard}\"false\"" "$store" || { cat "$work/run.log"; echo "the start did not end"; exit 1; }
touch "$work/before-loss"
sleep 0.1
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
pid=$game_pid
wait_for_exit 120 || { cat "$work/run.log"; echo "still running 120 s after its display went"; exit 1; }
status=0
wait "$game_pid" || status=$?
game_pid=""
[ "$status" -eq $((128 + 1)) ] || { cat "$work/run.log"; echo "exit code $status, not ended by SIGHUP"; exit 1; }
[ "$(grep -cxF "The display is gone: the game ends, keeping what it writes at its end." "$work/run.log")" -eq 1 ] ||
  { cat "$work/run.log"; echo "the display's loss is not said once"; exit 1; }
[ -n "$(find "$prefs" -newer "$work/before-loss")" ] ||
  { cat "$work/run.log"; echo "the shutdown did not write the preferences"; exit 1; }
grep -qxF "${guard}\"false\"" "$store" || { echo "the start-up guard is not cleared"; exit 1; }
check_engine_leaks "$work/run.log" "display lost"
echo "display lost: ok"
