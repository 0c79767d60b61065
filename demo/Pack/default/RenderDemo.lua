-- Render API demo: what scripts learn of the display and the renderer once
-- the first frame is drawn: the adapter's sizes (each once), the quality
-- levels the card offers and whether the current one is among them, the
-- anti-aliasing level, the screen size and the picture's aspect ratio (2:1
-- from the picture demo). The current quality level is left as it is:
-- setting one probes for effects the demo does not ship, and warns.
ThreadStart(function()
    Yield()
    local sizes = {}
    for i, size in ipairs(RenderGetDisplayResolutions() or {}) do
        sizes[i] = size.x .. "x" .. size.y
    end
    DemoPrint("Render API: resolutions " .. table.concat(sizes, " "))
    DemoPrint("Render API: offers 1280x720 " .. tostring(TestResolution(1280, 720)) ..
          ", 1000x700 " .. tostring(TestResolution(1000, 700)))
    local levels = {}
    local offered = false
    local current = RenderGetCurQualityLevel()
    for i, level in ipairs(RenderGetQualityLevels()) do
        levels[i] = level
        offered = offered or level == current
    end
    DemoPrint("Render API: quality levels " .. table.concat(levels, " "))
    DemoPrint("Render API: current quality level offered " .. tostring(offered))
    DemoPrint("Render API: anti-aliasing " .. RenderGetQualityLevel())
    local screen = RenderGetScreenResolution()
    print("Render API: screen " .. screen.x .. "x" .. screen.y)
    DemoPrint("Render API: aspect " .. string.format("%.4g", RenderGetAspectRatio()))
end)
