#!/usr/bin/env bash
# The X server ends under the launcher page (before the game): the
# toolkit's X platform ends the process from inside the page's event loop,
# and the program ends as on SIGHUP instead of crashing: the loss said once,
# the start-up guard cleared, and the next start finds the preferences. The
# moment is chosen: the page up (its first picture saved).
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
source "$(dirname "$0")/virtual_display.sh"
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
guard='Software\Quillory Games\qlw\initializationInProgress = '

cp -r "$demo" "$work/demo"
export ENGINE_LAUNCHER_SAVE_WINDOW="$work/page-%u.ppm"
(cd "$work/demo" && exec env "${engine_leak_env[@]}" "$game") >"$work/run.log" 2>&1 &
game_pid=$!
pid=$game_pid
for _ in $(seq 3600); do
  [ -s "$work/page-1.ppm" ] && break
  kill -0 "$game_pid" 2>/dev/null || break
  sleep 0.05
done
[ -s "$work/page-1.ppm" ] || { cat "$work/run.log"; echo "the launcher page never came"; exit 1; }
grep -qxF "${guard}\"true\"" "$store" || { cat "$work/run.log"; echo "the page came after the start's end"; exit 1; }
mark=$EPOCHREALTIME
kill "$xvfb"
wait "$xvfb" 2>/dev/null || true
wait_for_exit 120 || { cat "$work/run.log"; echo "still running 120 s after its display went"; exit 1; }
status=0
wait "$game_pid" || status=$?
game_pid=""
expect_within_the_bound "$mark" "launcher page"
[ "$status" -eq $((128 + 1)) ] || { cat "$work/run.log"; echo "exit code $status, not ended by SIGHUP"; exit 1; }
[ "$(grep -cxF "The display is gone: the game ends, keeping what it writes at its end." "$work/run.log")" -eq 1 ] ||
  { cat "$work/run.log"; echo "the display's loss is not said once"; exit 1; }
grep -qxF "${guard}\"false\"" "$store" || { cat "$work/run.log"; echo "the start-up guard is not cleared"; exit 1; }
check_engine_leaks "$work/run.log" "launcher display lost"
expect_next_start_keeps_preferences "launcher page"
echo "launcher display lost: ok"
