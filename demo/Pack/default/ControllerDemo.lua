-- Controller demo: the chime's playback controller is paused and moved, then
-- played, faded and waited on; each step prints what the controller shows in
-- the frames after it. The save demo waits for controllerDemoDone.

controllerDemoDone = false
ThreadStart(function()
    local c = SoundPlay("demo_chime")
    ControllerPause(c)
    ControllerSetTime(c, 0.25)
    local times = {}
    for frame = 1, 3 do
        Yield()
        times[frame] = string.format("%.2f", ControllerGetTime(c))
    end
    DemoPrint("Controller: paused " .. tostring(ControllerIsPaused(c)) .. ", times " .. table.concat(times, " "))

    -- Play leaves the first frame where it was; the time moves on after it.
    ControllerPlay(c)
    local before = ControllerGetTime(c)
    Yield()
    local unmoved = ControllerGetTime(c) == before
    local last, rising = ControllerGetTime(c), true
    for frame = 1, 2 do
        Yield()
        local now = ControllerGetTime(c)
        rising = rising and now > last
        last = now
    end
    DemoPrint("Controller: playing " .. tostring(ControllerIsPlaying(c)) .. ", first frame unmoved "
        .. tostring(unmoved) .. ", then rising " .. tostring(rising))

    ControllerFadeTo(c, 0, 0.5, true)
    DemoPrint(string.format("Controller: faded to %.2f, paused %s", ControllerGetContribution(c),
        tostring(ControllerIsPaused(c))))

    ControllerPlay(c)
    ControllerWait(c)
    print("Controller: waited to the end, playing " .. tostring(ControllerIsPlaying(c)))
    controllerDemoDone = true
end)
