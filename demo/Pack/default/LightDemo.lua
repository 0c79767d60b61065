-- Light demo: the yard's crate and well (MeshDemo.lua) lit by a lamp that
-- stands 10 units out along the normal of the crate's face that the mesh
-- demo's camera sees, close enough to light it fully (its light reaches
-- fully to 20 units and fades out by 30). The script dims and re-colours the
-- lamp, whose key callbacks print each change, and adds a sun whose type
-- casts shadows: the crate's shadow falls on the yard's ground towards the
-- camera (tests/e2e/run_lights_opengl.sh reads the lit crate back,
-- tests/e2e/run_shadows_opengl.sh the shadow).
dofile("MeshDemo.lua")

-- The crate stands at (-1.5, 0.5, 0) turned 30 degrees about y: its -z face
-- looks along (-0.5, 0, -0.866).
LightDemoLampPosition = {x = -6.5, y = 0.5, z = -8.660254}

local function Format(value)
    if type(value) == "table" then
        return string.format("%g %g %g %g", value.r, value.g, value.b, value.a)
    end
    return tostring(value)
end

-- The lamp at its place with the given intensity.
function LightDemoLamp(scene, intensity)
    local lamp = AgentCreate("YardLamp", "module_light.prop", LightDemoLampPosition, {x = 0, y = 0, z = 0}, scene)
    -- The far end first: the near distance is kept below it.
    AgentSetProperty(lamp, "Light Max Distance", 30)
    AgentSetProperty(lamp, "Light Min Distance", 20)
    AgentSetProperty(lamp, "Light Intensity", intensity)
    return lamp
end

-- The sun is turned 135 degrees about x: its light travels along
-- (0, -0.707, -0.707), down and towards the mesh demo's camera.
LightDemoSunAngles = {x = 135, y = 0, z = 0}

-- The yard's ground under the meshes and a sun that casts the crate's shadow
-- onto it; the ground's triangle set is of the lighting group "ground", which
-- the sun joins. Returns the sun and the ground.
function LightDemoSun(scene, crate)
    local ground = AgentCreate("YardGround", "module_renderable.prop", {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(ground, "D3D Mesh", "demo_ground.d3dmesh")
    AgentSetProperty(crate, "Cast Shadow", true)
    local sun = AgentCreate("YardSun", "module_light.prop", {x = 0, y = 10, z = 0}, LightDemoSunAngles, scene)
    AgentSetProperty(sun, "Light Type", "Directional casting shadows")
    LightAddGroup(sun, "ground")
    return sun, ground
end

-- The demo's preference for shadows: the best shadow quality. A game starts
-- without shadows (quality "none" at the first device start) until its
-- preferences ask for them.
function LightDemoShadowPreference()
    RenderSetFXShadowsRenderingQuality(2)
end

-- Shadows fall in scenes with after effects, once the preference asks for
-- them. The demo has no full-screen effects, so these stay off, the
-- anti-aliasing preference's too (which this changes for good: the demo's
-- own run does not call it).
function LightDemoShowShadows(scene)
    LightDemoShadowPreference()
    PropertyCreate(AgentGetProperties(SceneGetSceneAgent(scene)), "After Effects Enabled", "bool", true)
    RenderAfterEffectsOnOff(false)
    PropertySet("prefs", "FX anti-aliasing", false)
end

function LightDemo(scene)
    local crate = MeshDemoAgents(scene)
    local lamp = LightDemoLamp(scene, 0.6)
    local changes = 0
    local props = AgentGetProperties(lamp)
    for _, key in ipairs({"Light Dimmer", "Light Color"}) do
        PropertyAddKeyCallback(props, key, function(_, value)
            DemoPrint("Lights: YardLamp " .. key .. " " .. Format(value))
            changes = changes + 1
        end)
    end
    local function WaitForChanges(count)
        while changes < count do
            Yield()
        end
    end
    AgentSetProperty(lamp, "Light Dimmer", 0.5)
    WaitForChanges(1)
    AgentSetProperty(lamp, "Light Color", {r = 1, g = 0.5, b = 0.25, a = 1})
    WaitForChanges(2)
    local sun = LightDemoSun(scene, crate)
    print("Lights: lamp dimmed and re-coloured, sun casts shadows " ..
          tostring(AgentGetProperty(sun, "Light Type") ~= AgentGetProperty(lamp, "Light Type")))
end
