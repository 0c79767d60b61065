-- Mesh demo: two meshes of our own stand in the yard, a crate and a well
-- (Meshes/demo_crate.d3dmesh and demo_well.d3dmesh, flat orange and blue),
-- seen through a camera of this demo (tests/e2e/run_meshes_opengl.sh runs
-- it). Each is an agent whose property set derives from
-- module_renderable.prop, its "D3D Mesh" naming the mesh.

-- The two mesh agents; returns the crate and the well.
function MeshDemoAgents(scene)
    local crate = AgentCreate("Crate", "module_renderable.prop", {x = -1.5, y = 0.5, z = 0}, {x = 0, y = 30, z = 0}, scene)
    AgentSetProperty(crate, "D3D Mesh", "demo_crate.d3dmesh")
    local well = AgentCreate("WellMesh", "module_renderable.prop", {x = 1.5, y = 0, z = 1}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(well, "D3D Mesh", "demo_well.d3dmesh")
    return crate, well
end

-- The agents seen through a camera of their own, 5 units in front of them.
function MeshDemo(scene)
    local camera = AgentCreate("MeshCamera", "module_camera.prop", {x = 0, y = 1, z = -5}, {x = 0, y = 0, z = 0}, scene)
    local crate, well = MeshDemoAgents(scene)
    CameraPush(camera)
    return crate, well
end
