-- Look demo: the skinned figure of SkinDemo.lua looks at an agent that moves
-- about. The chore Chores/figure_looks.chore (written by our chore tool)
-- holds a procedural look-at that turns the figure's shoulder, and with it
-- the whole arm, toward the agent LookTarget, within the look-at module's
-- default constraint; played looping, it follows the agent wherever it goes
-- (tests/e2e/run_look_opengl.sh reads the arm's place back).

-- The target at its first place and the look started on the figure; returns
-- the target and the chore's controller.
function LookDemoStart(scene, at)
    local target = AgentCreate("LookTarget", "module_null.prop", at, {x = 0, y = 0, z = 0}, scene)
    local controller = ChorePlay("figure_looks")
    ControllerSetLooping(controller, true)
    return target, controller
end

function LookDemo(scene)
    local target, controller = LookDemoStart(scene, {x = 7, y = 1, z = 3})
    AgentSetPos(target, {x = 3, y = 4, z = 8})
    DemoPrint("Look: " .. tostring(ResourceGetName(ControllerGetChore(controller))) .. " on SkinFigure, looking at " ..
              AgentGetName(target) .. ", playing " .. tostring(ControllerIsPlaying(controller)))
end
