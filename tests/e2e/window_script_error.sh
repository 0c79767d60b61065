#!/usr/bin/env bash
# A game that cannot start says so and can be left, in a copy of the demo:
# its boot script does not load (one stray "end)" after the last line of
# Adventure.lua), or it loads and the entry of its first scene fails (the
# yard's calls a function nobody defined). Without a display the console
# says what and where (the script host's file, line and reason) and the game
# ends at once with status 1. In a game window (on a virtual X display of its
# own, drawn on OpenGL, no window manager) a message box over the window says
# the same, the same line is on the console, once, in English and in a
# German session in German, and the game ends as a quit game does (the
# start-up guard cleared) with status 1 once the box is ended: by Esc on the
# box, by the window system's close (WM_DELETE_WINDOW, as a window manager's
# close button sends it) of the box or of the game's window, by Esc pressed
# with the pointer over the game's window (keys go to the window under the
# pointer without a window manager), or by SIGTERM (then the game ends by
# that signal). The box shows its words: letters that stand out from its
# face. A mistake that does not stop the start, in a thread the yard's entry
# starts (as it starts or a frame later) or in a callback the engine calls as the yard opens, is said on the
# console with the file, the line and the reason, once, and the game goes on:
# the yard drawn in its window, Esc quits it (status 0).
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
source "$here/window_opengl.sh"
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
guard='Software\Quillory Games\qlw\initializationInProgress = '
script="$work/demo/Pack/default/Adventure.lua"

# A fresh copy of the demo with the mistake $1 (load or entry); sets the
# script host's reason and the player's line in the language $2 (en or de).
make_mistake() {
  local at
  rm -rf "$work/demo"
  copy_window_demo adventure
  case "$1" in
    load)
      printf 'end)\n' >>"$script"
      at=$(wc -l <"$script")
      reason="[string \"Adventure.lua\"]:$at: '<eof>' expected near 'end'"
      if [ "$2" = de ]; then
        expected="Quillory Games: Das Spiel kann nicht laufen: Sein Skript \"_boot.lua\" ließ sich nicht laden: $reason"
      else
        expected="Quillory Games: The game cannot run: its script \"_boot.lua\" did not load: $reason"
      fi
      ;;
    entry)
      sed -i 's/^    local scene = AdventureScene$/&\n    AdventureStartMusic(scene)/' "$script"
      at=$(grep -n '^    AdventureStartMusic(scene)$' "$script" | cut -d: -f1)
      [ -n "$at" ] || { echo "the yard's entry is not where the test looks"; exit 1; }
      reason="[string \"Adventure.lua\"]:$at: attempt to call global 'AdventureStartMusic' (a nil value)"
      if [ "$2" = de ]; then
        expected="Quillory Games: Das Spiel kann nicht laufen: Der Einstieg \"AdventureYard()\" seiner ersten Szene schlug fehl: $reason"
      else
        expected="Quillory Games: The game cannot run: its first scene's entry \"AdventureYard()\" failed: $reason"
      fi
      ;;
    thread | thread-later)
      # The thread fails as it starts, inside the entry, or in a later frame.
      local wait=""
      [ "$1" = thread ] || wait="Yield() "
      sed -i "s/^    AdventureEvents.ready = true\$/    ThreadStart(function() ${wait}AdventureStartMusic() end)\n&/" "$script"
      at=$(grep -n 'AdventureStartMusic() end)$' "$script" | cut -d: -f1)
      [ -n "$at" ] || { echo "the yard's entry is not where the test looks"; exit 1; }
      reason="[string \"Adventure.lua\"]:$at: attempt to call global 'AdventureStartMusic' (a nil value)"
      ;;
    callback)
      printf 'function EngineOnSceneOpenFinished(scene)\n    AdventureStartMusic(scene)\nend\n' >>"$script"
      at=$(($(wc -l <"$script") - 1))
      reason="[string \"Adventure.lua\"]:$at: attempt to call global 'AdventureStartMusic' (a nil value)"
      ;;
  esac

}
# The session's language: German for de, else English.
set_language() {
  if [ "$1" = de ]; then export LANGUAGE=de LANG=de_DE.UTF-8; else unset LANGUAGE LANG; fi
}
# The console ($work/run.log) has the player's line once and a line of the
# script host's with the reason; the start-up guard is cleared. $1 labels.
check_said() {
  [ "$(grep -cxF "$expected" "$work/run.log")" -eq 1 ] ||
    { cat "$work/run.log"; echo "$1: not the one line: $expected"; exit 1; }
  grep -vxF "$expected" "$work/run.log" | grep -qF "$reason" ||
    { cat "$work/run.log"; echo "$1: no line of the script host's: $reason"; exit 1; }
  grep -qxF "${guard}\"false\"" "$store" ||
    { grep -F "$guard" "$store" || true; echo "$1: the start-up guard is not cleared"; exit 1; }
}

# Sends the window $1 the window system's close, as a window manager does.
close_window() {
  python3 - "$1" <<'PY'
import ctypes, sys
x = ctypes.CDLL("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
x.XCloseDisplay.argtypes = [ctypes.c_void_p]

class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

class Event(ctypes.Union):
    _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

display = x.XOpenDisplay(None)
if not display:
    sys.exit("close_window: no display")
event = Event()
event.xclient.type = 33  # ClientMessage
event.xclient.window = int(sys.argv[1], 16)
event.xclient.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
event.xclient.format = 32
event.xclient.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
event.xclient.data[1] = 0  # CurrentTime
x.XSendEvent(display, event.xclient.window, 0, 0, ctypes.byref(event))
x.XFlush(display)
x.XCloseDisplay(display)
PY
}

# Without a display: said, and the game ends at once, as one that did not
# start.
for mistake in load entry; do
  make_mistake "$mistake" en
  status=0
  (cd "$work/demo" && unset DISPLAY && exec "$game") >"$work/run.log" 2>&1 || status=$?
  [ "$status" -eq 1 ] || { cat "$work/run.log"; echo "headless $mistake: exit code $status, not 1"; exit 1; }
  check_said "headless $mistake"
done

# In a game window: mistake:end of the box:language.
for row in load:Escape:en load:Escape:de entry:Escape:en entry:Escape:de entry:close:en entry:close-game:en \
           entry:pointer-Escape:en entry:TERM:en; do
  IFS=: read -r mistake way language <<<"$row"
  make_mistake "$mistake" "$language"
  set_language "$language"
  start_game_window "$row"
  # The box: a second window of that name (xdotool's search does not read
  # the box's name; xwininfo lists it).
  box=""
  while kill -0 "$game_pid" 2>/dev/null && [ -z "$box" ]; do
    box=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillory Games".*/\1/p' |
      while read -r id; do [ "$((id))" -eq "$((window))" ] || echo "$id"; done | head -1)
    sleep 0.05
  done
  [ -n "$box" ] || { cat "$work/run.log"; echo "$row: no message box on the display"; exit 1; }
  sleep 0.5
  import -window "$box" -depth 8 "ppm:$work/box.ppm"
  python3 - "$work/box.ppm" "$row" <<'PY'
import collections, sys
data = open(sys.argv[1], "rb").read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4][: width * height * 3]
levels = collections.Counter((pixels[i] + pixels[i + 1] + pixels[i + 2]) // 3 for i in range(0, len(pixels), 3))
face, count = levels.most_common(1)[0]
letters = sum(n for level, n in levels.items() if abs(level - face) >= 100)
total = width * height
if count * 2 < total or letters * 200 < total:
    sys.exit("%s: the box shows no words (%dx%d, face %d on %d pixels, %d that stand out)"
             % (sys.argv[2], width, height, face, count, letters))
PY
  expected_status=1
  case "$way" in
    Escape)
      while kill -0 "$game_pid" 2>/dev/null; do
        xdotool windowfocus "$box" key Escape 2>/dev/null || true
        sleep 0.3
      done
      ;;
    pointer-Escape)
      # The game window's corner lies outside the box, which stands in the
      # middle of the screen; no window is given the focus.
      xdotool mousemove --window "$window" 5 5
      while kill -0 "$game_pid" 2>/dev/null; do
        xdotool key Escape 2>/dev/null || true
        sleep 0.3
      done
      ;;
    close | close-game)
      target=$box
      [ "$way" = close ] || target=$window
      while kill -0 "$game_pid" 2>/dev/null; do
        close_window "$(printf '%x' "$((target))")" 2>/dev/null || true
        sleep 0.3
      done
      ;;
    TERM)
      expected_status=$((128 + 15))
      kill -TERM "$game_pid"
      ;;
  esac
  status=0
  wait "$game_pid" || status=$?
  game_pid=""
  [ "$status" -eq "$expected_status" ] || { cat "$work/run.log"; echo "$row: exit code $status, not $expected_status"; exit 1; }
  check_engine_leaks "$work/run.log" "$row"
  check_said "$row"
done

# A mistake the start survives: mistake:language.
for row in thread:en thread:de thread-later:en callback:en callback:de; do
  IFS=: read -r mistake language <<<"$row"
  make_mistake "$mistake" "$language"
  set_language "$language"
  # Every 5th picture presented; the one before the last written is whole.
  rm -f "$work"/present*.ppm
  export ENGINE_GFX_SAVE_FRAME="1-100000/5:$work/present%u.ppm"
  start_game_window "$row"
  unset ENGINE_GFX_SAVE_FRAME
  wait_line '^Adventure: the yard, figure at'
  # Two pictures more once the yard is up (the game presents slowly while
  # it starts).
  ready=$(ls "$work"/present*.ppm 2>/dev/null | wc -l)
  while kill -0 "$game_pid" 2>/dev/null && [ "$(ls "$work"/present*.ppm | wc -l)" -lt $((ready + 2)) ]; do
    sleep 0.1
  done
  picture=$(ls -t "$work"/present*.ppm | sed -n 2p)
  [ -n "$picture" ] || { cat "$work/run.log"; echo "$row: no picture presented"; exit 1; }
  cp "$picture" "$work/window.ppm"
  rm -f "$work"/present*.ppm
  python3 - "$work/window.ppm" "$row" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
parts = data.split(maxsplit=4)
width, height = int(parts[1]), int(parts[2])
pixels = parts[4][: width * height * 3]
lit = sum(1 for i in range(0, len(pixels), 3 * 7) if pixels[i] + pixels[i + 1] + pixels[i + 2] > 60)
if lit * 7 * 3 < width * height:
    sys.exit("%s: the yard is not drawn (%d of %d pixels sampled lit)" % (sys.argv[2], lit, width * height // 7))
PY
  end_game_by_key "$window" Escape 0 "$work/run.log" "$row"
  [ "$(grep -cxF "$reason" "$work/run.log")" -eq 1 ] ||
    { cat "$work/run.log"; echo "$row: not the one line: $reason"; exit 1; }
done
set_language en
echo "window script error: ok"
