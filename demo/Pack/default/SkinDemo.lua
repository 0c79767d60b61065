-- Skin demo: a skinned figure of ours stands in the yard, an agent of
-- figure.prop (the renderable and skeleton modules): its mesh,
-- Meshes/demo_figure.d3dmesh, is skinned to the arm skeleton
-- Animations/arm.skl, which plays the swing arm_swing.anm looping, so the
-- drawn arm bends as the joints turn (tests/e2e/run_skin_opengl.sh reads it
-- back through a camera of its own, and asks the figure about its joints).

-- The figure at its place, swinging; returns it and its controller.
function SkinDemoFigure(scene)
    local figure = AgentCreate("SkinFigure", "figure.prop", {x = 3, y = 0, z = 3}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(figure, "D3D Mesh", "demo_figure.d3dmesh")
    return figure, PlayAnimationLooping(figure, "arm_swing")
end

-- What the figure answers about its joints (named nodes are joints of its
-- skeleton): whether it has them, where the hand is in the world and the
-- elbow below the shoulder, and how the elbow is turned.
function SkinDemoJoints(figure)
    local hand = AgentGetWorldPos(figure, "hand")
    local elbow = AgentGetPos(figure, "elbow")
    local turn = AgentGetQuat(figure, "elbow")
    return string.format("joints shoulder %s, nowhere %s, hand at %.2f %.2f %.2f, elbow at %.2f %.2f %.2f turned %.2f",
                         tostring(AgentHasNode(figure, "shoulder")), tostring(AgentHasNode(figure, "nowhere")),
                         hand.x, hand.y, hand.z, elbow.x, elbow.y, elbow.z, turn.w)
end

function SkinDemo(scene)
    local figure, controller = SkinDemoFigure(scene)
    DemoPrint("Skin: " .. AgentGetName(figure) .. " swings, playing " .. tostring(ControllerIsPlaying(controller)))
    DemoPrint("Skin: " .. SkinDemoJoints(figure))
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
