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
