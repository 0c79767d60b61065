-- Put before the boot script of an end-to-end test that plays through a
-- script thread (cat'ed in front of the test's own text, so these stay local
-- to it).
-- Until(done): yields until done() answers true.
-- Hold(name): keeps what the window shows over the next frame whose number
-- is a multiple of 20 (the presents the test saves) and prints
-- "<HoldLabel> <name> <that frame's number>".
local function Until(done)
    while not done() do
        Yield()
    end
end
local function Hold(name)
    local held = math.ceil((GetFrameNumber() + 10) / 20) * 20
    print(HoldLabel .. " " .. name .. " " .. held)
    while GetFrameNumber() < held + 10 do
        Yield()
    end
end
