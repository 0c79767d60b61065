#!/usr/bin/env bash
# The executable runs the demo game start to end: it starts, runs the boot
# script, whose two script threads print, sleep and wake over frames; the
# second then reads and writes a property file's keys and waits for its key
# callback to print before the script quits through EngineQuit; it
# exits with 0, leaves the user preferences saved and the start-up guard at
# "false". A second run starts from those files. A
# copy started while another holds the instance lock leaves at once, silently.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
cd "$demo"
for run in 1 2; do
  "$game" 2>&1 | tee "$work/run$run.log"
  status=${PIPESTATUS[0]}
  [ "$status" -eq 0 ] || { echo "run $run: exit code $status"; exit 1; }
  # The threads', the property and the JSON lines in order; a run that ignored
  # EngineQuit would add "Demo game: quit ignored" after 100 more frames.
  printed=$(grep -o 'Demo .*' "$work/run$run.log" || true)
  expected="Demo game: boot script running
Demo thread B: start
Demo thread A: start
Demo game: threads started
Demo thread A: slept
Demo thread B: woken
Demo thread A: done
Demo thread B: done
Demo props: hero Ada
Demo props: coins 2
Demo props: awake true
Demo props: spawn 4 5 6
Demo props: item 0 lamp
Demo props: item 1 key
Demo props: item 2 map
Demo props: coins changed to 7
Demo json: Harbour 3 true"
  [ "$printed" = "$expected" ] || { echo "run $run: script output differs:"; echo "$printed"; exit 1; }
done
prefs=$(find "$HOME" -name prefs.prop)
[ -n "$prefs" ] || { echo "no prefs.prop under the temporary home"; exit 1; }
grep -q "Creating preferences!" "$work/run1.log" || { echo "run 1 did not create the preferences"; exit 1; }
if grep -q "Creating preferences!" "$work/run2.log"; then echo "run 2 created the preferences again"; exit 1; fi
grep -rq 'initializationInProgress = "false"' "$XDG_CONFIG_HOME" || { echo "start-up guard not \"false\""; exit 1; }
second=$(flock "$XDG_RUNTIME_DIR/$(basename "$game").lock" "$game" 2>&1) || { echo "second copy: exit code $?"; exit 1; }
[ -z "$second" ] || { echo "second copy wrote: $second"; exit 1; }
echo "demo runs: ok"
