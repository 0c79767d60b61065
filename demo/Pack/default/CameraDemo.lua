-- Camera demo: two camera agents in the yard. Pushing a camera makes the
-- scene look through it and tells the scene's camera-change callback;
-- popping the top one turns the scene back to the camera below. A point
-- straight ahead of a camera lands in the middle of the screen.

function DemoCameraChanged(name)
    DemoPrint("Cameras: looking through " .. name .. ", field of view " .. CameraGetFOV(name))
end

function CameraDemo(scene)
    local gate = AgentCreate("GateCamera", "module_camera.prop", {x = 0, y = 2, z = -6}, {x = 0, y = 0, z = 0}, scene)
    local tower = AgentCreate("TowerCamera", "module_camera.prop", {x = 0, y = 8, z = 0}, {x = 90, y = 0, z = 0}, scene)
    SceneAddOnCameraChangeCallback(scene, "DemoCameraChanged")
    CameraSetFOV(gate, 45)
    CameraPush(gate)
    -- Already on top: nothing changes and the callback stays quiet.
    CameraPush(gate)
    CameraPush(tower)
    CameraPop(tower)
    -- The navigation keys keep their own types on the camera agent.
    CameraSetNavMode(gate, "eOrbit")
    DemoPrint("Cameras: gate navigation mode held as " .. TypeName(AgentGetProperty(gate, "NavCam - Mode")))
    local p = CameraGetScreenPosFromWorldPos(gate, {x = 0, y = 2, z = -2})
    print("Cameras: ahead of the gate camera at " .. p.x .. " " .. p.y .. ", depth " .. p.z)
    CameraPush(AgentFind("Well"))
end
