#!/usr/bin/env bash
# A game whose boot script does not load says so and can be left: a copy of
# the demo with one stray "end)" after the last line of Adventure.lua, played
# in a game window (on a virtual X display of its own, drawn on OpenGL).
# Twice: each time a message box over the window names the script that did
# not load and the file and line of the mistake, with the script host's
# reason, the same line is on the console, and the game ends as a quit game
# does (status 0, the start-up guard cleared) once the box is closed: by Esc,
# then by the window system's close (WM_DELETE_WINDOW, as a window manager's
# close button sends it). The box shows its words: letters that stand out
# from its face.
set -euo pipefail
game=$1
demo=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/isolated_env.sh"
source "$here/window_opengl.sh"
copy_window_demo adventure
script="$work/demo/Pack/default/Adventure.lua"
printf 'end)\n' >>"$script"
mistake=$(wc -l <"$script")
store="$XDG_CONFIG_HOME/Quillory Games/registry.txt"
guard='Software\Quillory Games\qlw\initializationInProgress = '
expected="Quillory Games: The game cannot run: its script \"_boot.lua\" did not load: [string \"Adventure.lua\"]:$mistake: '<eof>' expected near 'end'"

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

for way in Escape close; do
  start_game_window "$way"
  # The box: a second window of that name (xdotool's search does not read
  # the box's name; xwininfo lists it).
  box=""
  while kill -0 "$game_pid" 2>/dev/null && [ -z "$box" ]; do
    box=$(xwininfo -root -tree 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) "Quillory Games".*/\1/p' |
      while read -r id; do [ "$((id))" -eq "$((window))" ] || echo "$id"; done | head -1)
    sleep 0.05
  done
  [ -n "$box" ] || { cat "$work/run.log"; echo "$way: no message box on the display"; exit 1; }
  sleep 0.5
  import -window "$box" -depth 8 "ppm:$work/box.ppm"
  python3 - "$work/box.ppm" "$way" <<'PY'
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
  if [ "$way" = Escape ]; then
    end_game_by_key "$box" Escape 0 "$work/run.log" "$way"
  else
    while kill -0 "$game_pid" 2>/dev/null; do
      close_window "$box" 2>/dev/null || true
      sleep 0.3
    done
    status=0
    wait "$game_pid" || status=$?
    game_pid=""
    [ "$status" -eq 0 ] || { cat "$work/run.log"; echo "$way: exit code $status, not 0"; exit 1; }
    check_engine_leaks "$work/run.log" "$way"
  fi
  [ "$(grep -cxF "$expected" "$work/run.log")" -eq 1 ] ||
    { cat "$work/run.log"; echo "$way: not the one line: $expected"; exit 1; }
  grep -qxF "${guard}\"false\"" "$store" ||
    { grep -F "$guard" "$store" || true; echo "$way: the start-up guard is not cleared"; exit 1; }
done
echo "window script error: ok"
