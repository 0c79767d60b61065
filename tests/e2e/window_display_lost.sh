#!/usr/bin/env bash
# The display goes under a game in play, and the game ends within the
# shutdown's bound (5 s) and a second, by the signal of its end, with the
# start-up guard cleared, and the next start finds the run's preferences.
#   gone: its X server ends (a log-out that ends the display before the
#         hang-up comes, an X crash): the game says so once and ends as on
#         SIGHUP, through its own shutdown, which writes the preferences.
#         Nothing more is asked of the display: the bound (30 s here, far
#         more than a sanitized shutdown takes) never has to end it.
#   hung: its X server stops answering (stopped), and one SIGTERM comes: the
#         game is held in a call to the display, and the bound ends it.
# The moment is chosen: the game in play (its start ended), whatever the
# build or the machine.
set -euo pipefail
game=$1
demo=$2
how=${3:-gone}
source "$(dirname "$0")/isolated_env.sh"
source "$(dirname "$0")/window_opengl.sh"
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
guard='Software\Quillory Games\qlw\initializationInProgress = '
prefs="$HOME/Documents/Quillory Games/Pack/prefs.prop"
bound=5
[ "$how" = hung ] || bound=30
held="The game's shutdown is held past its bound of $bound s: the game ends now, with what it wrote before."

# After the call that met the loss, any request on the lost display ends the
# game at once (exit status 70): what could wait on it for ever fails on
# every run, whatever the build or the machine.
export ENGINE_X11_LOST_DISPLAY_REQUESTS=fail
copy_window_demo
set_shutdown_bound demo "$bound"
start_game_window "display $how"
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
pid=$game_pid
mark=$EPOCHREALTIME
case "$how" in
  gone)
    kill "$xvfb"
    wait "$xvfb" 2>/dev/null || true
    signal=HUP
    ;;
  hung)
    kill -STOP "$xvfb"
    signal=TERM
    kill -s TERM "$game_pid"
    ;;
esac
wait_for_exit 120 || { cat "$work/run.log"; echo "$how: still running 120 s after its display went"; exit 1; }
status=0
wait "$game_pid" || status=$?
game_pid=""
[ "$how" = gone ] || kill -CONT "$xvfb"
expect_within_the_bound "$mark" "$how" "$bound"
[ "$status" -eq $((128 + $(kill -l $signal))) ] ||
  { cat "$work/run.log"; echo "$how: exit code $status, not ended by SIG$signal"; exit 1; }
if [ "$how" = gone ]; then
  [ "$(grep -cxF "The display is gone: the game ends, keeping what it writes at its end." "$work/run.log")" -eq 1 ] ||
    { cat "$work/run.log"; echo "the display's loss is not said once"; exit 1; }
  ! grep -qxF "$held" "$work/run.log" || { cat "$work/run.log"; echo "gone: the shutdown waited on the display"; exit 1; }
  [ -n "$(find "$prefs" -newer "$work/before-loss")" ] ||
    { cat "$work/run.log"; echo "the shutdown did not write the preferences"; exit 1; }
  check_engine_leaks "$work/run.log" "display lost"
fi
# The bound given is the one the run took.
! grep -q 'not found in property set' "$work/run.log" || { cat "$work/run.log"; echo "$how: a key not found"; exit 1; }
grep -qxF "${guard}\"false\"" "$store" || { echo "$how: the start-up guard is not cleared"; exit 1; }
expect_next_start_keeps_preferences "$how"
echo "display $how: ok"
