-- The picture: every frame clears the screen to the "Background Color"
-- preference, the scenes drawn inside a picture letterboxed to 2:1. The colour steps through red, green and blue, fifteen frames each
-- (the first frames of a run may go undrawn while resources load), then goes
-- back to black.
-- The save demo restarts the game: it waits for pictureDemoDone, so a slow
-- machine still shows every colour.
pictureDemoDone = false
RenderForce_16_by_9_AspectRatio(true)
RenderSetAspectRatio(2)

ThreadStart(function()
    local colours = {
        {r = 1, g = 0, b = 0, a = 1},
        {r = 0, g = 1, b = 0, a = 1},
        {r = 0, g = 0, b = 1, a = 1},
        {r = 0, g = 0, b = 0, a = 1},
    }
    for _, colour in ipairs(colours) do
        PropertySet("prefs", "Background Color", colour)
        for frame = 1, 15 do
            Yield()
        end
    end
    pictureDemoDone = true
end)
