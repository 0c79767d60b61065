#!/usr/bin/env bash
# A busy game ends on a terminal's signals. A boot script that loops for
# ever (SIGTERM), and one whose thread loops inside a pcall, which catches
# the stop (SIGINT): the signal stops it and ends the game through its
# shutdown (the start-up guard cleared), and the exit status is 128 + the
# signal's number. A game that saves in its shutdown callback: a second
# signal while that callback runs (a log-out's SIGTERM then SIGHUP, Ctrl+C
# twice) leaves it running, the save is written, and the status tells the
# first signal. A game that cannot end (its script waits on a read that
# never returns): the first SIGTERM leaves it running, and one sent a moment
# later ends it at once, by that signal. A closed output is no reason to
# end: a game whose console goes to a pipe with no reader left runs to its
# end. A shutdown callback that never returns ends at the shutdown's bound
# (5 s): the game says so once and ends by the signal; a second signal
# before the bound ends it at the bound, by that signal; "timeout 3" returns.
# Each game sets its own bound (the preferences carry it to the next start):
# where a row's signals must come before the bound, the bound is far longer
# than a busy machine takes to show the moment they are sent at.
# A shutdown held in a call that does not return (a fifo's open, a child's
# wait) ends at the bound by itself after one TERM, and under "timeout 3";
# a quit of the game's own whose shutdown callback loops ends at the bound
# too. Each of those ends within the bound and a second, and the next start
# finds the run's preferences.
# In a real bash loop, Ctrl+C to the loop's process group ends the game by
# SIGINT itself, so that bash stops the loop. Bounds only catch a hang:
# every wait is for the game's own line or its end.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
guard='Software\Quillory Games\qlw\initializationInProgress = '

cp -r "$demo" "$work/busy"
printf '%s\n' 'print("Signals test: busy")' 'local x = 0' 'while true do x = x + 1 end' \
  >"$work/busy/Pack/default/_boot.lua"
cp -r "$demo" "$work/busy-pcall"
printf '%s\n' 'print("Signals test: busy")' 'x = 0' \
  'ThreadStart(function() while true do pcall(function() while true do x = x + 1 end end) end end)' \
  >"$work/busy-pcall/Pack/default/_boot.lua"
# The shutdown callback waits (busy: the stop's check comes round) for the
# file "go", which the test makes once the second signal was taken, and
# saves after a stretch more of work.
cp -r "$demo" "$work/saving"
cat >"$work/saving/Pack/default/_boot.lua" <<LUA
function QuitSave()
    print("Signals test: shutting down")
    local x = 0
    while true do
        local go = io.open([[$work/go]])
        if go then
            go:close()
            break
        end
        x = x + 1
    end
    for i = 1, 1000000 do
        x = x + 1
    end
    print("Signals test: saved " .. tostring(SaveGame("Quit Save")))
end
RegisterShutdownCallback("QuitSave")
print("Signals test: saving")
LUA
cp -r "$demo" "$work/hanging"
cat >"$work/hanging/Pack/default/_boot.lua" <<LUA
function Hang()
    print("Signals test: hanging in the shutdown")
    local x = 0
    while true do
        x = x + 1
    end
end
RegisterShutdownCallback("Hang")
print("Signals test: hanging")
LUA
# Held in the shutdown: the open of a fifo that no one writes, and the wait
# for a child that waits on it.
never="$work/never"
mkfifo "$never"
for hold in fifo child; do
  cp -r "$demo" "$work/held-$hold"
  call="io.open([[$never]])"
  [ "$hold" = fifo ] || call="os.execute([[read line <'$never']])"
  cat >"$work/held-$hold/Pack/default/_boot.lua" <<LUA
function Hold()
    print("Signals test: held in the shutdown")
    $call
end
RegisterShutdownCallback("Hold")
print("Signals test: holding")
LUA
done
# A quit of the game's own, whose shutdown callback loops.
cp -r "$demo" "$work/quitting"
cat >"$work/quitting/Pack/default/_boot.lua" <<LUA
function Hang()
    print("Signals test: hanging in the shutdown")
    while true do
    end
end
RegisterShutdownCallback("Hang")
print("Signals test: quitting")
EngineQuit()
LUA
cp -r "$demo" "$work/idle"
printf '%s\n' 'print("Signals test: idle")' >"$work/idle/Pack/default/_boot.lua"
cp -r "$demo" "$work/stuck"
printf '%s\n' 'print("Signals test: stuck")' 'io.read()' >"$work/stuck/Pack/default/_boot.lua"
copy_demo_quitting_after 3 'print("Signals test: the game runs")'
# The second signal of a hanging shutdown must come before its bound.
cp -r "$work/hanging" "$work/hanging-long"
# The saving game's whole shutdown, its save included, comes before the
# bound: a bound reached first would end it by the second signal.
set_shutdown_bound saving 60
for folder in hanging held-fifo held-child quitting; do
  set_shutdown_bound "$folder" 5
done
long_bound=15
set_shutdown_bound hanging-long "$long_bound"

pid=""
stdin_pipe="$work/stdin"
mkfifo "$stdin_pipe"
# Held open for writing and never written: a read of it waits for ever.
exec {stdin_fd}<>"$stdin_pipe"
# A child left waiting on the fifo by a game the bound ended gets its end
# of file.
release_never() { local w; exec {w}<>"$never"; exec {w}>&-; }
cleanup_game() { [ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; release_never; rm -rf "$work"; }
trap cleanup_game EXIT

# Starts the game in folder $1, its console in $work/$2.log, and waits for
# the line $3.
start_until() {
  local folder=$1 label=$2 line=$3
  cd "$work/$folder"
  "${with_plain_signals[@]}" "$game" <&"$stdin_fd" >"$work/$label.log" 2>&1 &
  pid=$!
  wait_for_line "$label" "$line"
}

# Waits for the line $2 in the running game's console $work/$1.log.
wait_for_line() {
  local label=$1 line=$2 i
  for ((i = 0; i < 1800; ++i)); do
    grep -qxF "$line" "$work/$label.log" && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/$label.log"
  echo "$label: never printed \"$line\""
  exit 1
}

# Whether the signal $2 is still waiting to be taken by the process $1.
signal_waits() {
  local mask
  mask=$(awk '$1 == "ShdPnd:" { print $2 }' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$mask" ] && (((0x$mask >> ($(kill -l "$2") - 1)) & 1))
}

# The game's status on its end: $1 labels it, $2 is the signal it was
# ended by; the start-up guard must be cleared.
expect_end_by() {
  local label=$1 signal=$2 status=0
  wait_for_exit 120 || { cat "$work/$label.log"; echo "$label: still running 120 s after SIG$signal"; exit 1; }
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq $((128 + $(kill -l "$signal"))) ] ||
    { cat "$work/$label.log"; echo "$label: exit code $status, not 128 + SIG$signal's number"; exit 1; }
  grep -qxF "${guard}\"false\"" "$store" ||
    { grep -F "$guard" "$store" || true; echo "$label: the start-up guard is not cleared"; exit 1; }
}

for run in busy:TERM busy-pcall:INT; do
  folder=${run%:*} signal=${run#*:}
  label="$folder-$signal"
  start_until "$folder" "$label" "Signals test: busy"
  kill -s "$signal" "$pid"
  expect_end_by "$label" "$signal"
  grep -qF 'the script was stopped: the game is ending' "$work/$label.log" ||
    { cat "$work/$label.log"; echo "$label: no line on the stopped script"; exit 1; }
done

save="$HOME/Documents/Quillory Games/Pack/Quit Save.save"
for run in TERM:HUP INT:INT; do
  first=${run%:*} second=${run#*:}
  label="saving-$first-$second"
  rm -f "$work/go" "$save"
  start_until saving "$label" "Signals test: saving"
  kill -s "$first" "$pid"
  wait_for_line "$label" "Signals test: shutting down"
  kill -s "$second" "$pid"
  for ((i = 0; i < 1200; ++i)); do
    signal_waits "$pid" "$second" || break
    sleep 0.05
  done
  touch "$work/go"
  expect_end_by "$label" "$first"
  ! grep -qF 'the script was stopped' "$work/$label.log" ||
    { cat "$work/$label.log"; echo "$label: the shutdown's script was stopped"; exit 1; }
  grep -qxF 'Signals test: saved Quit Save.save' "$work/$label.log" && [ -f "$save" ] ||
    { cat "$work/$label.log"; echo "$label: the quit save was not written"; exit 1; }
done

overdue="The game did not end within 5 s: its shutdown's script was stopped, and the game ends with what it keeps."
for signal in TERM HUP INT; do
  label="hanging-$signal"
  start_until hanging "$label" "Signals test: hanging"
  kill -s "$signal" "$pid"
  wait_for_line "$label" "Signals test: hanging in the shutdown"
  expect_end_by "$label" "$signal"
  [ "$(grep -cxF "$overdue" "$work/$label.log")" -eq 1 ] ||
    { cat "$work/$label.log"; echo "$label: the shutdown's overrun not said once"; exit 1; }
done
# The second signal comes within the bound: the game ends at the bound, by
# it. A start whose second signal a stalled machine took past the bound
# shows nothing of that: it is started again.
label=hanging-HUP-TERM
for ((attempt = 1; ; ++attempt)); do
  start_until hanging-long "$label" "Signals test: hanging"
  mark=$EPOCHREALTIME
  kill -s HUP "$pid"
  wait_for_line "$label" "Signals test: hanging in the shutdown"
  # Past the moment in which two signals count as one (a log-out's): the
  # hang-up was noted before the line.
  sleep 2
  # Gone already, it was ended by the bound, as the look below tells.
  kill -s TERM "$pid" 2>/dev/null || true
  for ((i = 0; i < 1200; ++i)); do
    signal_waits "$pid" TERM || break
    sleep 0.05
  done
  # A second to spare for the handler's own look at the clock.
  awk -v took="$(seconds_since "$mark")" -v bound="$long_bound" 'BEGIN { exit !(took < bound - 1) }' && break
  [ "$attempt" -lt 3 ] || { cat "$work/$label.log"; echo "$label: the SIGTERM came past the bound in $attempt starts"; exit 1; }
  echo "$label: the SIGTERM came past the bound; started again"
  wait_for_exit 120 || true
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" || true
done
wait_for_exit 120 || { cat "$work/$label.log"; echo "$label: the second signal was lost"; exit 1; }
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq $((128 + 15)) ] || { cat "$work/$label.log"; echo "$label: exit code $status, not ended by SIGTERM"; exit 1; }
# timeout's one SIGTERM ends a game whose shutdown hangs.
cd "$work/hanging"
status=0
"${with_plain_signals[@]}" timeout 3 "$game" <&"$stdin_fd" >"$work/timeout.log" 2>&1 &
pid=$!
wait_for_exit 120 || { cat "$work/timeout.log"; echo "timeout 3: the game never returned"; exit 1; }
wait "$pid" || status=$?
pid=""
[ "$status" -eq 124 ] || { cat "$work/timeout.log"; echo "timeout 3: exit code $status"; exit 1; }

prefs="$HOME/Documents/Quillory Games/Pack/prefs.prop"
held="The game's shutdown is held past its bound of 5 s: the game ends now, with what it wrote before."
for hold in fifo child; do
  label="held-$hold-TERM"
  start_until "held-$hold" "$label" "Signals test: holding"
  # The start ended (its own write of the preferences came before): what
  # differs then is the shutdown's.
  for ((i = 0; i < 1200; ++i)); do
    grep -qxF "${guard}\"false\"" "$store" && break
    sleep 0.05
  done
  cp "$prefs" "$work/prefs-before"
  mark=$EPOCHREALTIME
  kill -s TERM "$pid"
  expect_end_by "$label" TERM
  expect_within_the_bound "$mark" "$label"
  release_never
  [ "$(grep -cxF "$held" "$work/$label.log")" -eq 1 ] || { cat "$work/$label.log"; echo "$label: the held shutdown not said once"; exit 1; }
  ! cmp -s "$prefs" "$work/prefs-before" ||
    { cat "$work/$label.log"; echo "$label: the preferences were not written before the shutdown's script"; exit 1; }
  expect_next_start_keeps_preferences "$label"
  # timeout's one SIGTERM, three seconds in.
  label="held-$hold-timeout"
  cd "$work/held-$hold"
  status=0
  "${with_plain_signals[@]}" timeout 3 "$game" <&"$stdin_fd" >"$work/$label.log" 2>&1 &
  pid=$!
  # From timeout's start: its signal comes three seconds later.
  while kill -0 "$pid" 2>/dev/null && ! tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q '^timeout '; do
    sleep 0.01
  done
  mark=$EPOCHREALTIME
  wait_for_exit 120 || { cat "$work/$label.log"; echo "$label: the game never returned"; exit 1; }
  wait "$pid" || status=$?
  pid=""
  release_never
  [ "$status" -eq 124 ] || { cat "$work/$label.log"; echo "$label: exit code $status"; exit 1; }
  expect_within_the_bound "$mark" "$label" 8
  expect_next_start_keeps_preferences "$label"
done
label=quitting
start_until quitting "$label" "Signals test: quitting"
mark=$EPOCHREALTIME
wait_for_exit 120 || { cat "$work/$label.log"; echo "$label: still running 120 s after its quit"; exit 1; }
status=0
wait "$pid" || status=$?
pid=""
expect_within_the_bound "$mark" "$label"
[ "$status" -eq 0 ] || { cat "$work/$label.log"; echo "$label: exit code $status"; exit 1; }
[ "$(grep -cxF "$overdue" "$work/$label.log")" -eq 1 ] ||
  { cat "$work/$label.log"; echo "$label: the shutdown's overrun not said once"; exit 1; }
expect_next_start_keeps_preferences "$label"

# A real bash loop over the game, in a process group of its own as a
# terminal's; Ctrl+C goes to the whole group.
cd "$work/idle"
"${with_plain_signals[@]}" setsid bash -c 'while :; do "$1" </dev/null; echo "started again"; done' loop "$game" \
  >"$work/loop.log" 2>&1 &
pid=$!
wait_for_line loop "Signals test: idle"
kill -s INT -- "-$pid"
wait_for_exit 120 || { cat "$work/loop.log"; kill -9 -- "-$pid" 2>/dev/null; echo "bash loop: it went on after Ctrl+C"; exit 1; }
status=0
wait "$pid" || status=$?
pid=""
! grep -qxF "started again" "$work/loop.log" || { cat "$work/loop.log"; echo "bash loop: the game was started again after Ctrl+C"; exit 1; }
[ "$status" -eq 130 ] || { cat "$work/loop.log"; echo "bash loop: bash's exit code $status, not ended by SIGINT"; exit 1; }

label=stuck
start_until stuck "$label" "Signals test: stuck"
kill -s TERM "$pid"
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$work/$label.log"; echo "$label: the first SIGTERM ended the game at once"; exit 1; }
# Signals that come together count as one: sent two seconds apart until
# one ends the game.
for ((i = 0; i < 30; ++i)); do
  kill -s TERM "$pid" 2>/dev/null || true
  wait_for_exit 2 && break
done
kill -0 "$pid" 2>/dev/null && { cat "$work/$label.log"; echo "$label: still running after a second SIGTERM"; exit 1; }
status=0
wait "$pid" || status=$?
pid=""
[ "$status" -eq $((128 + 15)) ] || { cat "$work/$label.log"; echo "$label: exit code $status, not ended by SIGTERM"; exit 1; }

# The console into a pipe whose reader has gone.
exec {closed}> >(exit 0)
wait $!
cd "$work/demo"
status=0
"${with_plain_signals[@]}" "$game" >&"$closed" 2>"$work/closed.log" || status=$?
exec {closed}>&-
[ "$status" -eq 0 ] || { cat "$work/closed.log"; echo "closed output: exit code $status"; exit 1; }
grep -qxF "${guard}\"false\"" "$store" || { echo "closed output: the start-up guard is not cleared"; exit 1; }

echo "busy signals: ok"
