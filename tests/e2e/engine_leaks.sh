# Sourced by the end-to-end scripts whose game loads outside libraries that
# keep memory of their own: under a display (SDL's X11 driver, the desktop
# bus, GLX and the display's GL driver) and with the launcher's toolkit (Qt).
# The sanitizer's leak check at exit stays on and checks every allocation the
# engine's own code makes; a leaked block that outside code allocated is
# listed but does not fail the run.
#
# Why: a library loaded and unloaded during the run takes its globals with it
# (Mesa's DRI driver goes when SDL closes the display, before the check at
# exit), so a buffer it kept there is reported as a leak whose frames belong
# to no module. No suppression can name such a frame, and which libraries
# leave what changes with the installed packages, so a list of suppressions
# by library name only grows; preloading the libraries to keep them needs
# their paths on each machine, and keeping them loaded from the engine would
# still leave their real leaks (the desktop bus's buffer, Qt's objects) to
# name. What stays exact is the code that called the allocator: the
# sanitizer's allocator and the engine's operator new keep frame pointers, so
# the frame after them is the true caller even where the outside code has
# none (the frames past it may be made up). A leak is the
# engine's when that caller lies in a module of this tree (the game, the
# engine's libraries, with the standard library's templates built into
# them); every other leak is an outside library's. An allocation an outside
# library makes on the engine's behalf (a string it returns) is not checked
# here: the runs without a display or launcher window, which load none of
# these libraries (the headless OpenGL runs keep their driver loaded to the
# end), keep the plain check, which fails on any leak.
#
# The game runs with the environment engine_leak_env adds (env
# "${engine_leak_env[@]}" "$game"): its leak report ends no run (exitcode=0,
# so the run's own exit status stays), every other sanitizer error still
# aborts it (abort_on_error=1), and frames name their module ([path]). Each
# such run's console then goes through check_engine_leaks: the exit status no
# longer says whether the engine leaked. Other programs of the engine (the
# tools) keep the plain check.
engine_leak_env=("ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}abort_on_error=1"
                 "LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}exitcode=0:stack_trace_format=\"    #%n %p %F %L [%m]\"")
engine_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

# Fails the script when the leak report in the log (a game run's console)
# has a leak allocated by the engine's code, and shows those leaks; the
# outside libraries' leaks are counted in one line. The label prefixes both.
check_engine_leaks() {
  local log=$1 label=$2 verdict engine count bytes
  # The engine's leak records (and any whose caller names no module), then a
  # line: the count and bytes of the others.
  verdict=$(awk -v root="$engine_root/" '
    function flush() {
      if (record == "")
        return
      if (caller == "" || caller !~ /\]$/ || index(caller, "[" root) > 0)
        printf "%s", record
      else {
        outside++
        bytes += size
      }
      record = ""
    }
    / leak of [0-9]+ byte\(s\) in [0-9]+ object\(s\) allocated from:/ {
      flush()
      record = $0 "\n"
      caller = ""
      size = $0
      sub(/.* leak of /, "", size)
      size += 0
      next
    }
    record != "" && / #[0-9]+ 0x[0-9a-f]+ / {
      record = record $0 "\n"
      # Frame 0 is the sanitizer allocator; then the engine operator new
      # (with the plain path of the global heap inlined into it).
      # Known by their place in the tree, not by the root: a compiler
      # cache may name them from the build folder (build/x/../../Engine).
      if (caller == "" && $0 !~ / #0 0x/ && index($0, "/Engine/core/GlobalHeap.cpp:") == 0 &&
          index($0, "/Engine/core/GlobalHeapPlain.h:") == 0 && index($0, "/Engine/core/GlobalNew.cpp:") == 0)
        caller = $0
      next
    }
    { flush() }
    END {
      flush()
      printf "%d %d\n", outside, bytes
    }
  ' "$log")
  read -r count bytes < <(tail -n 1 <<<"$verdict")
  engine=$(sed '$d' <<<"$verdict")
  [ "$count" -eq 0 ] || echo "$label: $count leak(s) of outside libraries ($bytes bytes), not the engine's, left at exit"
  [ -z "$engine" ] || { printf '%s\n' "$engine"; echo "$label: the engine leaked (the leaks above were allocated by its code)"; exit 1; }
}
