-- Boot script of the demo game: two script threads take turns over frames,
-- one sleeping for a time and one woken by the other; then the game quits.
print("Demo game: boot script running")

local waiter

local function Sleeper()
    print("Demo thread A: start")
    Sleep(0.2)
    print("Demo thread A: slept")
    ThreadWake(waiter)
    Sleep(0.2)
    print("Demo thread A: done")
end

local function Waiter()
    print("Demo thread B: start")
    ThreadSleep(GetCurrentThread())
    Yield()
    print("Demo thread B: woken")
    Sleep(0.5)
    print("Demo thread B: done")
    quitting = true
    EngineQuit()
end

waiter = ThreadStart(Waiter)
ThreadStart(Sleeper)
print("Demo game: threads started")

-- Once EngineQuit is asked for, the run must end within a few frames.
ThreadStart(function()
    local frames = 0
    while true do
        Yield()
        if quitting then
            frames = frames + 1
            if frames == 100 then
                print("Demo game: quit ignored")
            end
        end
    end
end)
