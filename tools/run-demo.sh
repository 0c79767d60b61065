#!/usr/bin/env bash
# Installs what is missing, builds the engine and runs it on the demo game.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/build.sh" release game
# No display on a server: SDL's dummy drivers keep a headless run working.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-dummy} SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
fi
cd "$root/demo"
exec "$root/build/release/bin/game" "$@"
