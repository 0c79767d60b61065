# Sourced by the game-window tests after isolated_env.sh: a virtual X display
# of their own (Xvfb, 1280x720). Xvfb picks a free display number itself and
# writes it once it accepts clients, so runs side by side never share a
# display. At exit the game ($game_pid, when set) and Xvfb are stopped and
# $work is removed. start_game_window starts the game.
# SDL's real video driver, and the display libraries' own leaks left out.
unset SDL_VIDEODRIVER
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/lsan_display_libraries.supp"
command -v Xvfb >/dev/null && command -v xdotool >/dev/null || { echo "Xvfb and xdotool are needed"; exit 1; }
Xvfb -displayfd 1 -screen 0 1280x720x24 -nolisten tcp >"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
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

# Starts the game ($game) in $work/demo with its console in $work/run.log and
# waits for its window (named in $window) as long as the game runs: a
# sanitized game on a busy machine may take a minute to open it (ctest's
# timeout ends a game that never does). The label prefixes the failure.
start_game_window() {
  local label=$1
  (cd "$work/demo" && exec "$game") >"$work/run.log" 2>&1 &
  game_pid=$!
  window=""
  while kill -0 "$game_pid" 2>/dev/null; do
    window=$(xdotool search --name '^Quillory Games$' 2>/dev/null | head -1 || true)
    [ -n "$window" ] && break
    sleep 0.025
  done
  [ -n "$window" ] || { echo "$label: no window titled \"Quillory Games\""; cat "$work/run.log"; exit 1; }
}
