# Sourced by the game-window tests after isolated_env.sh: a virtual X display
# of their own (Xvfb, 1280x720x24 unless VIRTUAL_SCREEN names another). Xvfb
# picks a free display number itself and writes it once it accepts clients,
# so runs side by side never share a display. At exit the game ($game_pid,
# when set) and Xvfb are stopped and $work is removed. start_game_window
# starts the game.
# SDL's real video driver; the display's libraries keep memory of their own
# (engine_leaks.sh: each game run's leaks are checked with
# check_engine_leaks).
unset SDL_VIDEODRIVER
source "$(dirname "${BASH_SOURCE[0]}")/engine_leaks.sh"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb and xdotool are needed"; exit 1; }
# -noreset: without it the server starts over whenever its last client
# leaves, which the window search below does forty times a second until the
# game's window is up; the game's own connection then races the reset.
Xvfb -displayfd 1 -screen 0 "${VIRTUAL_SCREEN:-1280x720x24}" -nolisten tcp -noreset >"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  # A server a test stopped takes its end only once it goes on.
  kill "$xvfb" 2>/dev/null || true
  kill -CONT "$xvfb" 2>/dev/null || true
  wait "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
display=""
for _ in $(seq 400); do
  display=$(tr -dc '0-9' <"$work/display" 2>/dev/null || true)
  [ -n "$display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
[ -n "$display" ] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$display"
# The game is started only on a display that answers a client: one that
# cannot be opened leaves the game running without a window.
display_answers() { xdotool getdisplaygeometry >/dev/null 2>&1; }
for _ in $(seq 1200); do
  display_answers && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
display_answers || { echo "Xvfb on $DISPLAY does not answer"; cat "$work/xvfb.log"; exit 1; }

# Starts the game ($game, with engine_leak_env) in $work/demo with its
# console in $work/run.log (for check_engine_leaks once it has ended) and
# waits for its window (named in $window) as long as the game runs: a
# sanitized game on a busy machine may take a minute to open it (ctest's
# timeout ends a game that never does). The label prefixes the failure.
start_game_window() {
  local label=$1
  (cd "$work/demo" && exec env "${engine_leak_env[@]}" "$game") >"$work/run.log" 2>&1 &
  game_pid=$!
  window=""
  while kill -0 "$game_pid" 2>/dev/null; do
    window=$(xdotool search --name '^Quillory Games$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.025
  done
  if [ -z "$window" ]; then
    # A game that could not open the display runs without a window.
    if display_answers; then
      echo "$label: no window titled \"Quillory Games\" on $DISPLAY, which answers: the game ran without it"
    else
      echo "$label: no window titled \"Quillory Games\": $DISPLAY no longer answers"
    fi
    cat "$work/run.log" "$work/xvfb.log"
    exit 1
  fi
}

# Waits until the game's console ($work/run.log) has a line matching $1;
# fails the test when the game ends first.
wait_line() {
  while kill -0 "$game_pid" 2>/dev/null && ! grep -q "$1" "$work/run.log"; do
    sleep 0.05
  done
  grep -q "$1" "$work/run.log" || { cat "$work/run.log"; echo "the game ended before \"$1\""; exit 1; }
}
count() { grep -c "$1" "$work/run.log" || true; }
# Runs the xdotool command given (a click, a key) until the console has a
# line more matching $1: one that comes as the window opens may be lost.
until_more() {
  local line=$1 before
  shift
  before=$(count "$line")
  while kill -0 "$game_pid" 2>/dev/null && [ "$(count "$line")" -le "$before" ]; do
    xdotool "$@" 2>/dev/null || true
    sleep 0.5
  done
  [ "$(count "$line")" -gt "$before" ] || { cat "$work/run.log"; echo "the game ended before \"$line\""; exit 1; }
}
# The xdotool words of a click at ($1, $2) in the game's window.
click() { echo mousemove --window "$window" "$1" "$2" sleep 0.1 click 1; }

# Presses the key on the window $1 (focused first: no window manager gives
# the focus) until the game ($game_pid) has ended, then checks its exit
# status against $3 and the leaks in its console $4; $5 labels a failure.
end_game_by_key() {
  local target=$1 key=$2 expected=$3 log=$4 label=$5 status=0
  while kill -0 "$game_pid" 2>/dev/null; do
    xdotool windowfocus "$target" key "$key" 2>/dev/null || true
    sleep 0.3
  done
  wait "$game_pid" || status=$?
  game_pid=""
  [ "$status" -eq "$expected" ] || { cat "$log"; echo "$label: exit code $status, not $expected"; exit 1; }
  check_engine_leaks "$log" "$label"
}
