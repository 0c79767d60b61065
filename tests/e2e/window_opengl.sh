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

# Adds to the adventure's script (after copy_window_demo adventure) what the
# window tests that click share: each walk asked of the figure printed with
# the format $1, given its x, its z and the frame number (a format may leave
# the last ones out); and WindowShow(name, position), for a thread once the
# yard is up, which prints "Window: <name> at <x> <y>", where the point is in
# the window (0 to 1 across and down), two frames after a mark is put there.
add_window_script_helpers() {
  local script="$work/demo/Pack/default/Adventure.lua"
  printf 'local windowWalkFormat = "%s"\n' "$1" >>"$script"
  cat >>"$script" <<'LUA'
local pathTo = PathAgentTo
function PathAgentTo(agent, position)
    print(string.format(windowWalkFormat, position.x, position.z, GetFrameNumber()))
    return pathTo(agent, position)
end
local windowMark
function WindowShow(name, position)
    if windowMark == nil then
        windowMark = AgentCreate("WindowMark", "module_null.prop", position, {x = 0, y = 0, z = 0}, AdventureScene)
    end
    AgentSetWorldPos(windowMark, position)
    Yield()
    Yield()
    local p = AgentGetScreenPos(windowMark)
    print(string.format("Window: %s at %.4f %.4f", name, p.x, p.y))
end
LUA
}
