-- Viewport demo: a picture in the picture. A crate stands behind the yard's
-- camera, where only a second camera sees it; an agent of
-- module_viewport.prop shows that camera's view in a rectangle at the top
-- right of the screen (tests/e2e/run_viewport_opengl.sh runs it).

-- The main camera looking along +z from (0, 1, -5), the hidden crate at
-- (0, 1, -20), the second camera 5 units before it looking back along -z,
-- and the viewport: a fifth of the screen each way, from (0.7, 0.05).
function ViewportDemo(scene)
    local camera = AgentCreate("ViewportMainCamera", "module_camera.prop", {x = 0, y = 1, z = -5}, {x = 0, y = 0, z = 0}, scene)
    CameraPush(camera)
    local crate = AgentCreate("HiddenCrate", "module_renderable.prop", {x = 0, y = 1, z = -20}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(crate, "D3D Mesh", "demo_crate.d3dmesh")
    AgentCreate("PipCamera", "module_camera.prop", {x = 0, y = 1, z = -15}, {x = 0, y = 180, z = 0}, scene)
    local pip = AgentCreate("Pip", "module_viewport.prop", {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(pip, "Viewport Camera", "PipCamera")
    AgentSetProperty(pip, "Viewport Origin", {x = 0.7, y = 0.05})
    return pip
end

-- The viewport's view in depth, in a scene with after effects (whose main
-- items rely on the depth pre-pass): two more crates and two more wells
-- before the second camera, the left crate in front of its well, the right
-- well in front of its crate (tests/e2e/run_viewport_depth_opengl.sh).
function ViewportDemoDepth(scene)
    local pip = ViewportDemo(scene)
    local function Place(name, mesh, position)
        local agent = AgentCreate(name, "module_renderable.prop", position, {x = 0, y = 0, z = 0}, scene)
        AgentSetProperty(agent, "D3D Mesh", mesh)
    end
    Place("FrontCrate", "demo_crate.d3dmesh", {x = -1, y = 1, z = -20})
    Place("BackWell", "demo_well.d3dmesh", {x = -1, y = 0.6, z = -23})
    Place("FrontWell", "demo_well.d3dmesh", {x = 1, y = 0.6, z = -19})
    Place("BackCrate", "demo_crate.d3dmesh", {x = 1, y = 1, z = -22})
    PropertyCreate(AgentGetProperties(SceneGetSceneAgent(scene)), "After Effects Enabled", "bool", true)
    RenderAfterEffectsOnOff(false)
    PropertySet("prefs", "FX anti-aliasing", false)
    return pip
end
