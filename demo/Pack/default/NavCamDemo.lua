-- Navigation-camera demo: the skinned figure walks across the yard, an agent
-- of walker.prop (figure.prop with footsteps: its swinging hand stands in
-- for a foot, and each time it comes down the chime sounds as a step),
-- while a camera of nav_camera.prop (a camera with the navigation camera
-- module) looks at it from where it stands, turning to keep the figure in
-- the middle of the picture (tests/e2e/run_navcam_opengl.sh reads it back
-- and listens to the steps).

-- The camera and the figure; the figure walks along +x a little each frame.
function NavCamDemo(scene, pace)
    local camera = AgentCreate("NavCamera", "nav_camera.prop", {x = 3, y = 2, z = -2}, {x = 0, y = 0, z = 0}, scene)
    local figure = AgentCreate("Walker", "walker.prop", {x = 3, y = 0, z = 3}, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(figure, "D3D Mesh", "demo_figure.d3dmesh")
    PlayAnimationLooping(figure, "arm_swing")
    CameraSetNavTarget(camera, figure)
    CameraSetNavTargetOffset(camera, 0, 1.5, 0)
    CameraPush(camera)
    ThreadStart(function()
        local start = AgentGetWorldPos(figure)
        local frames = 0
        while true do
            Yield()
            frames = frames + 1
            AgentSetPos(figure, {x = start.x + pace * frames, y = start.y, z = start.z})
        end
    end)
    return camera, figure
end
