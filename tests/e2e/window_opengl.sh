# Sourced by the game-window tests drawn on OpenGL, after isolated_env.sh
# (and VIRTUAL_SCREEN, when a test wants another screen): the real back end
# on a virtual display of their own (virtual_display.sh).
export ENGINE_GFX=opengl
unset ENGINE_GFX_PROFILE ENGINE_GFX_TRACE
source "$(dirname "${BASH_SOURCE[0]}")/virtual_display.sh"

# Copies the demo ($demo) to $work/demo without its launcher page, which
# would show first under a display. "adventure": the adventure is played
# (Demo\Adventure "play"), without the splash pictures.
copy_window_demo() {
  cp -r "$demo" "$work/demo"
  rm -rf "$work/demo/Pack/default/Launcher"
  if [ "${1:-}" = adventure ]; then
    set_demo_adventure play
    rm -f "$work/demo/Pack/default/Textures/qlw_splash"*
  fi
}
