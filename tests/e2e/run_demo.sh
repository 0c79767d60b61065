#!/usr/bin/env bash
# The executable runs the demo game start to end: it starts, runs the boot
# script, whose two script threads print, sleep and wake over frames; the
# second then reads and writes a property file's keys and waits for its key
# callback to print before the script quits through EngineQuit; it
# exits with 0, leaves the user preferences saved and the start-up guard at
# "false". A second run starts from those files; a run after one that did not
# end starts afresh, unless it runs without its lock against a second copy. A
# copy started while another holds the instance lock leaves at once, with one
# line and before any static object of the game or its libraries is made.
# Started with its standard output closed, the game's lock file stays empty.
# Without a render device a run is paced and ends only through the quit path:
# a game whose script sleeps 5 s wakes and quits, having run no more frames than the
# minimum frame time allows, and the sleep used little of a core.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
enter_demo_with_short_splash
for run in 1 2; do
  # The log is shown only on failure, after the reason: a long log ahead of
  # it would push the reason out of a shortened test report.
  status=0
  # The console's details too: a new preference file is said among them.
  ENGINE_CONSOLE_LEVEL=2 "$game" >"$work/run$run.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { echo "run $run: exit code $status"; tail -n 40 "$work/run$run.log"; exit 1; }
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
  [ "$printed" = "$expected" ] || { echo "run $run: script output differs:"; echo "$printed"; tail -n 40 "$work/run$run.log"; exit 1; }
  # A clean run warns of nothing: the preference files and the language
  # database the engine looks for are shipped.
  warned=$(grep -vE '^\[([A-Za-z]+:)?[2-9]\] ' "$work/run$run.log" | grep -iE 'warning|unable to|failed to|error' || true)
  [ -z "$warned" ] || { echo "run $run warned:"; echo "$warned"; exit 1; }
done
prefs=$(find "$HOME" -name prefs.prop)
[ -n "$prefs" ] || { echo "no prefs.prop under the temporary home"; exit 1; }
grep -q "Creating preferences!" "$work/run1.log" || { echo "run 1 did not create the preferences"; exit 1; }
if grep -q "Creating preferences!" "$work/run2.log"; then echo "run 2 created the preferences again"; exit 1; fi
grep -rq 'initializationInProgress = "false"' "$XDG_CONFIG_HOME" || { echo "start-up guard not \"false\""; exit 1; }

# A start that did not end leaves the guard "true": the next start, which holds
# the lock against a second copy, keeps the player's preferences aside, named
# for it, and starts afresh.
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
set_guard_true() { sed -i 's/initializationInProgress = "false"/initializationInProgress = "true"/' "$store"; }
set_guard_true
"$game" >"$work/run3.log" 2>&1 || { echo "run 3: exit code $?"; tail -n 40 "$work/run3.log"; exit 1; }
grep -q 'was in use by a start that did not end and is kept as ".*/prefs\.prop\.interrupted"' "$work/run3.log" ||
  { tail -n 40 "$work/run3.log"; echo "run 3: the interrupted start's preferences were not kept aside"; exit 1; }
[ -n "$(find "$HOME" -name prefs.prop.interrupted)" ] || { echo "no prefs.prop.interrupted"; exit 1; }
# No place can hold the lock (a folder at its name in the config folder, and
# nothing can be made in the others): the game says so once, and cannot tell
# the guard's "true" from another copy's start under way (a double click), so
# it keeps the preferences.
config_lock="$XDG_CONFIG_HOME/$(basename "$game").lock"
rm -f "$config_lock"
mkdir "$config_lock"
set_guard_true
XDG_RUNTIME_DIR=/proc XDG_DATA_HOME=/proc ENGINE_CONSOLE_LEVEL=2 "$game" >"$work/run4.log" 2>&1 ||
  { echo "run 4: exit code $?"; tail -n 40 "$work/run4.log"; exit 1; }
[ "$(grep -c '^The game runs without its lock against a second copy: "/proc/' "$work/run4.log")" -eq 1 ] ||
  { tail -n 40 "$work/run4.log"; echo "run 4: not said once that there is no lock"; exit 1; }
grep -q 'another copy of the game is starting now .*: the preferences are kept\.$' "$work/run4.log" ||
  { tail -n 40 "$work/run4.log"; echo "run 4: the guard's \"true\" is not said to be kept"; exit 1; }
if grep -q 'Creating preferences!' "$work/run4.log"; then echo "run 4 reset the preferences"; exit 1; fi
rmdir "$config_lock"
lock="$XDG_RUNTIME_DIR/$(basename "$game").lock"
# A refused start says it did not run the game: status 3.
status=0
second=$(hold_lock "$lock" "$game" 2>&1) || status=$?
[ "$status" -eq 3 ] || { echo "second copy: exit code $status, not 3"; exit 1; }
# It says so in one line (the holder here is no game: nothing comes forward,
# and the line says only that it was told).
[ "$second" = "The game is already running: switch to its window." ] ||
  { echo "second copy wrote: $second"; exit 1; }
# It says so before the start-up's slow work: no static object of the game or
# its libraries was made (the loader's report names each initialiser it calls).
status=0
second=$(hold_lock "$lock" env LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/loader" "$game" 2>&1) || status=$?
[ "$status" -eq 3 ] || { echo "second copy: exit code $status, not 3"; exit 1; }
[ "$second" = "The game is already running: switch to its window." ] ||
  { echo "second copy wrote: $second"; exit 1; }
grep -q "calling preinit: " "$work"/loader.* || { echo "no report from the loader"; exit 1; }
! grep "calling init: " "$work"/loader.* ||
  { echo "the second copy made static objects before it said it was a second copy"; exit 1; }

# Start-up and shut-down cost the same with or without the sleep (and much
# more under a sanitizer on a busy machine): the idle check is on what the
# 5 s sleep adds to a run that quits at once.
sleeper() {
  mkdir -p "$work/Sleeper$1/Pack/default"
  cat >"$work/Sleeper$1/Pack/default/_boot.lua" <<EOF
ThreadStart(function()
    local frame, time = GetFrameNumber(), GetTotalTime()
    Sleep($1)
    print("Sleeper: " .. (GetFrameNumber() - frame) .. " frames in " .. (GetTotalTime() - time) .. " s")
    EngineQuit()
end)
EOF
  cd "$work/Sleeper$1"
  local started
  started=$(date +%s%N)
  # The child's processor time, user and system: the last line of the shell's
  # "times" (run in the same subshell as the game, not in a pipe).
  cpu=$( { ENGINE_GFX=none "$game" >"$work/sleeper.log" 2>&1 || echo "exit code $?" >>"$work/sleeper.log"; } ; times)
  cpu=${cpu##*$'\n'}
  wall_ms=$(( ($(date +%s%N) - started) / 1000000 ))
  ! grep -q "exit code" "$work/sleeper.log" || { echo "sleeping run failed"; cat "$work/sleeper.log"; exit 1; }
  line=$(grep -o 'Sleeper: .*' "$work/sleeper.log") || { echo "the sleeping script never woke"; cat "$work/sleeper.log"; exit 1; }
  echo "$line; $wall_ms ms on the wall clock; processor time $cpu"
  frames=$(echo "$line" | awk '{print $2}')
  cpu_ms=$(echo "$cpu" | awk '{ t = 0; for (i = 1; i <= NF; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] } print int(t * 1000) }')
}
sleeper 0
base_cpu_ms=$cpu_ms
sleeper 5
# The minimum frame time is 20 ms: 5 s allow 250 frames (one more for the
# frame that wakes the thread).
[ "$wall_ms" -ge 5000 ] || { echo "the run ended after $wall_ms ms, before the 5 s sleep could end"; exit 1; }
[ "$frames" -le 251 ] || { echo "$frames frames in 5 s: frames are not held to the minimum frame time"; exit 1; }
idle_ms=$((cpu_ms - base_cpu_ms))
[ "$idle_ms" -lt 2500 ] || { echo "the 5 s sleep added $idle_ms ms of processor time: the run does not idle"; exit 1; }

# Started with its standard output closed, the game writes its console
# nowhere: the lock file, opened before anything else, never takes its
# place (the quit save's line, written after the last look for a second
# start's request, would be left in it).
cd "$work/Sleeper0"
status=0
ENGINE_GFX=none "$game" >&- 2>"$work/closed.log" || status=$?
[ "$status" -eq 0 ] ||
  { echo "run with standard output closed: exit code $status"; tail -n 40 "$work/closed.log"; exit 1; }
for held in "$lock" "$XDG_CONFIG_HOME/$(basename "$game").lock"; do
  [ ! -s "$held" ] || { echo "run with standard output closed: its console went into \"$held\""; exit 1; }
done
echo "demo runs: ok"
