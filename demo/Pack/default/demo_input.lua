-- Input of the demo game: the mapper "demo_input.imap" (stored empty) gets
-- two mappings, the A key and a left click, each calling a function that
-- prints. Activated first, so that the object cache keeps it loaded.
local mapper = "demo_input.imap"

function DemoInputKeyA(event)
    print("Input: key A pressed")
end

function DemoInputLeftClick(event)
    print(string.format("Input: left click at %.2f %.2f", event.x, event.y))
end

InputMapperActivate(mapper)
InputMapperAddEvent(mapper, 65, 0, "DemoInputKeyA")
InputMapperAddEvent(mapper, 768, 0, "DemoInputLeftClick")
