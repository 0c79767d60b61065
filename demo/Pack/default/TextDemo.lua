-- Text demo: a title over the yard and a line revealed letter by letter, in
-- the demo's font (Fonts/demo_sans.font, drawn by tools/fontmake), seen
-- through a camera of this demo (tests/e2e/run_text_opengl.sh runs it).
-- Each is an agent whose property set derives from module_text.prop.

-- The title, yellow and twice the font's size, centred on (0, 1, 0); the
-- line, cyan, centred on (0, 0, 0), revealed by a playback controller over
-- its length less 0.75 seconds. Returns both agents and the controller.
function TextDemoAgents(scene)
    local title = AgentCreate("Title", "module_text.prop", {x = 0, y = 1, z = 0}, {x = 0, y = 0, z = 0}, scene)
    TextSetFont(title, "demo_sans.font")
    TextSetColor(title, {r = 1, g = 1, b = 0, a = 1})
    TextSetScale(title, 2)
    TextSet(title, "The Yard")
    local line = AgentCreate("RevealedLine", "module_text.prop", {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, scene)
    TextSetFont(line, "demo_sans.font")
    TextSetColor(line, {r = 0, g = 1, b = 1, a = 1})
    AgentSetProperty(line, "Text Playback Speed", 1)
    TextSet(line, "Every letter in its turn")
    local controller = TextCreatePlaybackController(line)
    ControllerSetLength(controller, 1.75)
    ControllerPlay(controller)
    return title, line, controller
end

-- The agents seen through a camera 5 units in front of them.
function TextDemo(scene)
    local camera = AgentCreate("TextCamera", "module_camera.prop", {x = 0, y = 1, z = -5}, {x = 0, y = 0, z = 0}, scene)
    CameraPush(camera)
    return TextDemoAgents(scene)
end
