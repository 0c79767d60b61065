#!/usr/bin/env bash
# End signals with the launcher window (Qt's offscreen platform): SIGTERM,
# SIGINT and SIGHUP at the launcher page before the game, at the page after
# it, and in play each end the program through its shutdown: within a
# bound, with the exit status 128 + the signal's number (0 for the run that
# ends by itself), no launcher page after the signal, and the start-up guard
# "initializationInProgress" left "false" in the registry store, so that no
# later start makes the preferences afresh. The page being up is told by its
# saved picture, the game running by its console line.
set -euo pipefail
game=$1
demo=$2
source "$(dirname "$0")/isolated_env.sh"
# The launcher's toolkit keeps memory of its own.
source "$(dirname "$0")/engine_leaks.sh"
export QT_QPA_PLATFORM=offscreen
# A new preference file is said among the console's details.
export ENGINE_CONSOLE_LEVEL=2
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
guard='Software\Quillory Games\qlw\initializationInProgress = '

# Two games: "demo" quits after three frames (then the page comes again),
# "playing" plays until something ends it.
copy_demo_quitting_after 3 'print("Signals test: the game runs")'
cp -r "$work/demo" "$work/playing"
printf '%s\n' 'print("Signals test: in play")' >"$work/playing/Pack/default/_boot.lua"

# The page's "Play" in the first launcher run only, "Quit" in every run.
play_first="if (%u == 1) document.getElementsByTagName('button')[0].click()"
quit="document.getElementsByTagName('button')[1].click()"

# Waits up to $2 seconds for the command $1 to succeed while the game runs;
# false when it did not (the game gone, or the time over).
wait_for() {
  local test=$1 seconds=$2 i
  for ((i = 0; i < seconds * 10; ++i)); do
    eval "$test" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}


# One start: the game in folder $2 with the page script $3; once $4 holds,
# the signal $5 (none: the run ends by itself). The run's console goes to
# $work/<label>.log, its pages to $work/<label>-<run>.ppm.
run_case() {
  local label=$1 folder=$2 script=$3 ready=$4 signal=$5 status=0 pages=0 expected
  export ENGINE_LAUNCHER_SAVE_WINDOW="$work/$label-%u.ppm" ENGINE_LAUNCHER_SCRIPT="$script"
  cd "$work/$folder"
  # A shell's background job ignores SIGINT; the player's game does not.
  "${with_plain_signals[@]}" env "${engine_leak_env[@]}" "$game" >"$work/$label.log" 2>&1 &
  pid=$!
  if [ -n "$signal" ]; then
    wait_for "$ready" 180 || { kill -9 "$pid" 2>/dev/null; cat "$work/$label.log"; echo "$label: never ready"; exit 1; }
    pages=$(find "$work" -maxdepth 1 -name "$label-*.ppm" | wc -l)
    kill -s "$signal" "$pid"
  fi
  # Bounded: a program that stays up is killed and fails the case.
  if ! wait_for_exit 30; then
    kill -9 "$pid"
    wait "$pid" || true
    cat "$work/$label.log"
    echo "$label: still running 30 s after $signal"
    exit 1
  fi
  wait "$pid" || status=$?
  expected=0
  [ -z "$signal" ] || expected=$((128 + $(kill -l "$signal")))
  [ "$status" -eq "$expected" ] || { cat "$work/$label.log"; echo "$label: exit code $status, not $expected"; exit 1; }
  check_engine_leaks "$work/$label.log" "$label"
  [ -z "$signal" ] || [ "$(find "$work" -maxdepth 1 -name "$label-*.ppm" | wc -l)" -eq "$pages" ] ||
    { echo "$label: a launcher page came after the signal"; exit 1; }
  grep -qxF "${guard}\"false\"" "$store" ||
    { grep -F "$guard" "$store" || true; echo "$label: the start-up guard is not cleared"; exit 1; }
  # Every start after the first finds the preferences the one before left.
  [ "$label" = first ] || ! grep -q 'Creating preferences!\|was in use by a start that did not end' "$work/$label.log" ||
    { cat "$work/$label.log"; echo "$label: the preferences were made afresh"; exit 1; }
}

# The first start makes the preferences.
run_case first demo "$quit" '' ''
grep -q 'Creating preferences!' "$work/first.log" || { cat "$work/first.log"; echo "first: no preferences made"; exit 1; }

for signal in TERM INT HUP; do
  run_case "$signal-first-page" demo '' "[ -f '$work/$signal-first-page-1.ppm' ]" "$signal"
  ! grep -q 'Signals test: the game runs' "$work/$signal-first-page.log" || { echo "$signal-first-page: the game ran"; exit 1; }

  run_case "$signal-page-after" demo "$play_first" "[ -f '$work/$signal-page-after-2.ppm' ]" "$signal"
  grep -q '^Signals test: the game runs$' "$work/$signal-page-after.log" ||
    { echo "$signal-page-after: the game did not run"; exit 1; }

  run_case "$signal-in-play" playing "$play_first" "grep -q '^Signals test: in play$' '$work/$signal-in-play.log'" "$signal"
done

echo "launcher signals: ok"
