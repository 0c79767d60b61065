-- Skin demo: a skinned figure of ours stands in the yard, an agent of
-- figure.prop (the renderable and skeleton modules): its mesh,
-- Meshes/demo_figure.d3dmesh, is skinned to the arm skeleton
-- Animations/arm.skl, which plays the swing arm_swing.anm looping, so the
-- drawn arm bends as the joints turn (tests/e2e/run_skin_opengl.sh reads it
-- back through a camera of its own).

-- The figure at its place, swinging; returns it and its controller.
function SkinDemoFigure(scene)
    local figure = AgentCreate("SkinFigure", "figure.prop", {x = 3, y = 0, z = 3}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(figure, "D3D Mesh", "demo_figure.d3dmesh")
    return figure, PlayAnimationLooping(figure, "arm_swing")
end

function SkinDemo(scene)
    local figure, controller = SkinDemoFigure(scene)
    DemoPrint("Skin: " .. AgentGetName(figure) .. " swings, playing " .. tostring(ControllerIsPlaying(controller)))
end

-- The figure posed by the arm under a root joint, whose animation walks the
-- root 6 units along -x from the agent's place: the figure is drawn where
-- its root is, and casts its shadow there (tests/e2e/run_skin_root_opengl.sh).
-- Returns it and its controller.
function SkinDemoRootFigure(scene, position)
    local figure = AgentCreate("RootFigure", "root_figure.prop", position, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(figure, "D3D Mesh", "demo_figure.d3dmesh")
    AgentSetProperty(figure, "Cast Shadow", true)
    return figure, PlayAnimationLooping(figure, "arm_root_away")
end
