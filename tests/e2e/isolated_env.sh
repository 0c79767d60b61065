# Sourced by the end-to-end scripts: a temporary home, so that a run never
# touches the user's real folders (documents, registry store, lock files),
# and SDL's dummy drivers, so that no display or sound card is needed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_STATE_HOME="$HOME/.local/state"
export XDG_CACHE_HOME="$HOME/.cache" XDG_RUNTIME_DIR="$work/run" XDG_DOCUMENTS_DIR="$HOME/Documents"
# Mesa's compiled shaders too, where the user's own setting names a folder.
export MESA_SHADER_CACHE_DIR="$XDG_CACHE_HOME"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/Quillory Games"
chmod 700 "$XDG_RUNTIME_DIR"
# The demo runs its per-subsystem demos instead of the adventure, each
# printing its detailed results, which the tests compare.
printf '%s\n' 'Software\Quillory Games\Demo\Details = "true"' 'Software\Quillory Games\Demo\Adventure = "off"' \
  >"$XDG_CONFIG_HOME/Quillory Games/registry.txt"
# An English session, whatever the desktop's language (its list of
# preferred languages, its locale): a test of another language names its
# own.
unset LANGUAGE LC_ALL LC_MESSAGES LANG
# No launcher window either, unless a test asks for it.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# OpenAL Soft renders into its null output: never a sound card (a test that
# listens sets its wave output after this).
export ALSOFT_DRIVERS=null ALSOFT_LOGLEVEL=0
# The recording render device, posing as a plain card whose display offers
# the demo's sizes.
export ENGINE_GFX=recording ENGINE_GFX_PROFILE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/fixtures/desktop.profile"

# A command's prefix that runs it with the signal state of a plain start
# from a terminal: the end signals and SIGPIPE at their default and none of
# them blocked, whatever the run's own state (nohup, a background job, a
# blocked signal). The command takes the prefix's process ("$!" is its).
with_plain_signals=(python3 -c 'import os, signal, sys
plain = {signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE}
for number in plain:
    signal.signal(number, signal.SIG_DFL)
signal.pthread_sigmask(signal.SIG_UNBLOCK, plain)
os.execvp(sys.argv[1], sys.argv[1:])')

# Sets the registry value Demo\Adventure: "play" (the adventure, played with
# the mouse and keys), "playthrough" (it plays itself through and quits) or
# "off" (the per-subsystem demos).
set_demo_adventure() {
  local store="$XDG_CONFIG_HOME/Quillory Games/registry.txt" kept
  kept=$(grep -vF 'Software\Quillory Games\Demo\Adventure =' "$store" 2>/dev/null || true)
  { [ -z "$kept" ] || printf '%s\n' "$kept"; printf 'Software\\Quillory Games\\Demo\\Adventure = "%s"\n' "$1"; } >"$store"
}

# Runs the game ($game) once in the current folder; the console goes to
# $work/run.log, and a failing exit ends the script.
run_game_once() {
  local status=0
  "$game" >"$work/run.log" 2>&1 || status=$?
  [ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
}

# As run_game_once, each console line prefixed with the wall time it arrived
# (milliseconds), read from the shell's own clock: a stamp must not wait for
# a new process on a busy machine. A check that compares the wall clock with
# the game's takes how far the game fell behind from these stamps.
run_game_once_stamped() {
  local status line us
  set +e
  "$game" 2>&1 | while IFS= read -r line; do
    us=${EPOCHREALTIME/./}
    printf '%s %s\n' "$((us / 1000))" "$line"
  done >"$work/run.log"
  status=${PIPESTATUS[0]}
  set -e
  [ "$status" -eq 0 ] || { cat "$work/run.log"; echo "exit code $status"; exit 1; }
}

# The run's lines that match an extended regular expression must be exactly
# the expected ones, in order.
expect_lines() {
  local pattern=$1 expected=$2 what=$3 printed
  printed=$(grep -oE "$pattern" "$work/run.log" || true)
  [ "$printed" = "$expected" ] || { echo "$what lines differ:"; echo "$printed"; exit 1; }
}

# The run's console as a player or a game author reads it (the lines of
# levels 0 and 1): every path with forward slashes, and no line twice but
# those matching the given extended regular expression, each repeated with a
# cause.
expect_readable_console() {
  local repeated=${1:-} shown twice
  shown=$(grep -vE '^([0-9]+ )?\[([A-Za-z]+:)?[2-9]\] ' "$work/run.log" || true)
  if printf '%s\n' "$shown" | grep -F '\'; then
    echo "console lines with a backslash"
    exit 1
  fi
  twice=$(printf '%s\n' "$shown" | LC_ALL=C sort | uniq -d | grep -vxE -e "${repeated:-}" || true)
  [ -z "$twice" ] || { echo "$twice"; echo "console lines repeated"; exit 1; }
}

# Copies the demo ($demo) to $work/demo with a boot script of its own: the
# given Lua text first, then a thread that quits after the given number of
# frames, however slowly they come.
copy_demo_quitting_after() {
  local frames=$1 text=${2:-}
  [ -d "$work/demo" ] || cp -r "$demo" "$work/demo"
  {
    [ -z "$text" ] || printf '%s\n' "$text"
    printf '%s\n' 'ThreadStart(function()' '    local first = GetFrameNumber()' \
      "    while GetFrameNumber() - first < $frames do" '        Yield()' '    end' '    EngineQuit()' 'end)'
  } >"$work/demo/Pack/default/_boot.lua"
}

# The shutdown's bound of the game in folder $work/$1: $2 seconds. The
# preferences hold no such key unless given one: created, not set.
set_shutdown_bound() {
  local boot="$work/$1/Pack/default/_boot.lua"
  { printf 'PropertyCreate(GetPreferences(), "Shutdown Seconds", "float", %s)\n' "$2"; cat "$boot"; } >"$boot.new"
  mv "$boot.new" "$boot"
}

# Copies the demo ($demo) to $work/demo with one splash picture and enters
# the copy: each splash picture holds a run for seconds before the boot
# script starts, and only the splash tests look at them. The first stays:
# the yard's meshes wear it.
enter_demo_with_short_splash() {
  cp -r "$demo" "$work/demo"
  rm -f "$work/demo/Pack/default/Textures/qlw_splash1.d3dtx"
  cd "$work/demo"
}

# Draws through the real OpenGL back end, headless, saving presents 1 to the
# given number as $work/frame<n>.ppm.
opengl_saving_frames() {
  export ENGINE_GFX=opengl
  unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
  export ENGINE_GFX_SAVE_FRAME="1-$1:$work/frame%u.ppm"
}

# Writes a voice of the demo ($demo), the file $2 of the localized folder
# $1, as its decoding in one piece gives it (16-bit samples) to $3, through
# the sound tests ($sound_tests).
decode_demo_voice() {
  local folder=$1 name=$2 out=$3
  DEMO_SOUNDS_PACK="$(printf '%s/Pack/default/Localized/%s/' "$demo" "$folder" | tr / '\\')" \
    DEMO_LINE_NAME=$name DEMO_LINE_PCM=$out \
    "$sound_tests" --gtest_also_run_disabled_tests --gtest_filter=DemoLineDecoding.DISABLED_Write >"$work/decode.log" 2>&1 ||
    { cat "$work/decode.log"; echo "the voice $name could not be decoded"; exit 1; }
}

# Waits up to $1 seconds for the process $pid to end; false when it still
# runs.
wait_for_exit() {
  local i
  for ((i = 0; i < $1 * 10; ++i)); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}
# Runs the rest of its command while it holds the game's lock, a record lock
# of the whole file, as a running game does.
hold_lock() {
  python3 -c 'import fcntl, os, subprocess, sys
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o600)
fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
sys.exit(subprocess.call(sys.argv[2:]))' "$@"
}

# The next start after a run ($game once more, without a display, in a copy
# of the demo ($demo) that quits at once): it must find the preferences the
# run left, neither made afresh nor kept aside as those of a start that did
# not end. $1 labels a failure.
expect_next_start_keeps_preferences() {
  local label=$1 status=0
  if [ ! -d "$work/next" ]; then
    cp -r "$demo" "$work/next"
    rm -rf "$work/next/Pack/default/Launcher"
    printf '%s\n' 'EngineQuit()' >"$work/next/Pack/default/_boot.lua"
  fi
  (cd "$work/next" && exec env -u DISPLAY -u WAYLAND_DISPLAY SDL_VIDEODRIVER=dummy ENGINE_GFX=none \
    ENGINE_CONSOLE_LEVEL=2 "$game") >"$work/next.log" 2>&1 </dev/null || status=$?
  [ "$status" -eq 0 ] || { cat "$work/next.log"; echo "$label: the next start's exit code $status"; exit 1; }
  ! grep -q 'Creating preferences!\|was in use by a start that did not end' "$work/next.log" ||
    { cat "$work/next.log"; echo "$label: the next start did not find the run's preferences"; exit 1; }
}

# Seconds (with a fraction) since the wall-clock mark $1 (an EPOCHREALTIME).
seconds_since() {
  awk -v from="$1" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.3f", to - from }'
}

# Fails ($2 labels it) when more than the shutdown's bound ($3 s, 5 unless
# given) and one second passed since the mark $1.
expect_within_the_bound() {
  local took bound=${3:-5}
  took=$(seconds_since "$1")
  awk -v took="$took" -v bound="$bound" 'BEGIN { exit !(took <= bound + 1) }' ||
    { echo "$2: ended $took s after, past the bound of $bound s and a second"; exit 1; }
}
