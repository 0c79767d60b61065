#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs it on the demo game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" release game
# No display on a server: SDL's dummy drivers keep a headless run working,
# and OpenAL Soft plays into its null output instead of looking for a sound
# card (whose absence its back ends report line by line).
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
  export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
fi
cd "$root/demo"
exec "$root/build/release/bin/game" "$@"
