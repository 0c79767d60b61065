-- The adventure: the demo as a small game in the yard. The crate and the
-- well stand lit by the lamp, the sun casts the crate's shadow, the title is
-- shown, the chime plays as the yard's music and a hum as its ambience. The player's figure (the
-- skinned figure, "Figure") walks on the yard's walk boxes where the ground
-- is clicked; clicked, the sign makes it walk to the sign and read it aloud
-- (Chores/figure_speaks.chore, subtitled); clicked, the keeper (a second
-- figure) makes it walk to him and talk: the graph dialog demo_talk.dlog,
-- whose answers are picked with the number keys. Each line's lip sync nods
-- its speaker's head. F5 saves, F9 loads the save (under the title a short
-- notice tells what became of either), Esc quits. A click while the figure
-- walks sends it elsewhere; one on the dark around the yard does nothing.
--
-- Input reaches the game through the input mapper only: the window's mouse
-- and keys, or the scripted playthrough (AdventurePlaythrough.lua), which
-- queues the same events.
--
-- The figure leans from side to side while it walks (figure_walk.anm), and
-- its footsteps sound (walker.prop: the hand stands in for a foot); while it
-- stands, its style module's base idle waves its hand (adventure_figure.prop).
-- It walks where the yard's camera shows it whole (adventure.wbox).
--
-- With the graph dialog system switched off ("dialog_system_info.prop"),
-- the keeper talks through the classic dialog "Greeter" of
-- demo_dialogs.dlg instead, its choices picked with the same keys.
--
-- While the figure walks, a navigation camera standing where the yard's
-- camera stands turns to keep it in the middle of the picture; once it
-- stands, the yard's camera shows the yard again.
dofile("LightDemo.lua")
dofile("DemoText.lua")

AdventureScene = "SceneDemoYard"
local talk = "demo_talk"
local mapper = "demo_input.imap"
local saveName = "Adventure"
-- Carried by saves: the conversation's progress.
local stateName = "adventure_state.prop"

local kClick, kOne, kTwo, kSave, kLoad, kQuit = 768, 49, 50, 116, 120, 27

-- The camera looks along +z from (0, 1, -5) (as the mesh demo's does); the
-- texts stand 2 units in front of it, over the horizon. Its eye is as high
-- as the crate's top: whoever stands behind the crate or the well, seen from
-- it, has its feet hidden. The figure starts beside the well, the crate
-- stands behind the sign; the figure reads the sign standing beside it. The
-- answers are offered low in the picture, over the ground in front, where
-- nobody walks.
AdventureCameraPos = {x = 0, y = 1, z = -5}
AdventureFigureStart = {x = 3.8, y = 0, z = 4}
AdventureSignPos = {x = 0, y = 2, z = 0}
AdventureCratePos = {x = 0, y = 0.5, z = 2.5}
AdventureReadSpot = {x = -0.9, y = 0, z = 0.8}
AdventureKeeperPos = {x = -3, y = 0, z = 4}
AdventureTalkSpot = {x = -2, y = 0, z = 3.5}
AdventureTitlePos = {x = 0, y = 1.677, z = -3}
AdventureChoicesPos = {x = 0, y = 0.36, z = -3}
AdventureSubtitlePos = {x = 0, y = 1.397, z = -3}
AdventureNoticePos = {x = 0, y = 1.59, z = -3}

-- What the playthrough and the tests watch (the notice shown among it).
AdventureEvents = {arrived = 0, read = 0, subtitles = 0, offered = 0, picked = 0, talks = 0, ready = false,
                   walks = {}}

local figure, walk, subtitleText, choicesText, noticeText, follower
local busy = false
local offer

function AdventurePrint(...)
    print("Adventure: " .. table.concat({...}))
end

local function Round1(v)
    local r = math.floor(v * 10 + 0.5) / 10
    if r == 0 then
        r = 0
    end
    return string.format("%.1f", r)
end

local function Where(agent)
    local p = AgentGetWorldPos(agent)
    return Round1(p.x) .. " " .. Round1(p.z)
end

local function State()
    return SaveLoadGetRuntimeProperties(stateName)
end

local function Text(name, position, colour, scale)
    local text = AgentCreate(name, "module_text.prop", position, {x = 0, y = 0, z = 0}, AdventureScene)
    TextSetFont(text, "demo_sans.font")
    TextSetColor(text, colour)
    TextSetScale(text, scale)
    TextSet(text, "")
    return text
end

local walks, walking = 0, false

-- Once a walk has ended and no other has taken its place: the yard's camera
-- back, the figure posed as at the start and idling.
local function Stand()
    if walking then
        walking = false
        CameraPop(follower)
        ControllerPause(walk)
        ControllerSetTime(walk, 0)
        AgentSetProperty(figure, "Style Idles On", true)
    end
end

-- Walks the figure to a point of the walk boxes and waits; true once it
-- stands there (also when it stood there already, and no walk started),
-- false when no path leads there or a later walk took this one's place.
local function WalkTo(position, what)
    walks = walks + 1
    local mine = walks
    if not PathAgentTo(figure, position) then
        -- A new walk ends the one in progress, found or not.
        Stand()
        local at = AgentGetWorldPos(figure)
        if math.abs(at.x - position.x) < 0.05 and math.abs(at.z - position.z) < 0.05 then
            AdventurePrint("Figure stands at ", what, " at ", Where(figure))
            AdventureEvents.arrived = AdventureEvents.arrived + 1
            return true
        end
        AdventurePrint("no way to ", what)
        return false
    end
    local started = GetTotalTime()
    if not walking then
        walking = true
        -- The idle fades out under the walk.
        AgentSetProperty(figure, "Style Idles On", false)
        ControllerPlay(walk)
        CameraPush(follower)
    end
    PathAgentWait(figure)
    if walks ~= mine then
        return false
    end
    Stand()
    AdventurePrint("Figure walked to ", what, " at ", Where(figure))
    table.insert(AdventureEvents.walks, {started, GetTotalTime()})
    AdventureEvents.arrived = AdventureEvents.arrived + 1
    return true
end

-- An action runs in a thread of its own. While the figure only walks, a
-- click starts another action, whose walk takes the place of the one in
-- progress; while it reads or talks (busy), clicks wait for the end.
local function Act(action)
    if busy then
        return
    end
    ThreadStart(action)
end

-- ---- Reading the sign -------------------------------------------------------

function AdventureSubtitleShows(id)
    TextSet(subtitleText, SubtitleGetText(id))
    SubtitleBindDisplayAgent(id, subtitleText)
    AdventurePrint("subtitle ", SubtitleGetText(id))
    AdventureEvents.subtitles = AdventureEvents.subtitles + 1
    AdventureEvents.subtitle = id
end

function AdventureSubtitleGoes(id)
    if AdventureEvents.subtitle == id then
        TextSet(subtitleText, "")
        AdventureEvents.subtitle = nil
    end
end

function AdventureRolledOn(agent)
    AdventurePrint("cursor over ", AgentGetName(agent))
end

local function ReadSign()
    if not WalkTo(AdventureReadSpot, "the sign") then
        return
    end
    busy = true
    AdventureEvents.reading = ChorePlay("figure_speaks")
    ControllerWait(AdventureEvents.reading)
    AdventureEvents.reading = nil
    PropertySet(State(), "Sign Read", true)
    AdventurePrint("Figure read the sign")
    AdventureEvents.read = AdventureEvents.read + 1
    busy = false
end

-- ---- Talking to the keeper --------------------------------------------------

function AdventureChoicesOffered(instance)
    local choices = DlgGetChoices(instance)
    local labels = {}
    for i, choice in ipairs(choices) do
        local line = choice["First Line"]
        labels[i] = i .. ": " .. ((line and line ~= "") and line or ("answer " .. i))
    end
    offer = {instance = instance, choices = choices}
    TextSet(choicesText, table.concat(labels, "   "))
    AdventurePrint("choose ", table.concat(labels, ", "))
    AdventureEvents.offered = AdventureEvents.offered + 1
end

local function Choose(number)
    if offer == nil or offer.choices[number] == nil then
        return
    end
    local chosen, classic = offer.choices[number], offer.classic
    if classic then
        DialogSelectChoice(offer.instance, number)
    else
        DlgSelectChoice(offer.instance, chosen["Choice ID"])
    end
    offer = nil
    TextSet(choicesText, "")
    -- The talk's first answer is the kind one.
    if number == 1 and not classic then
        PropertySet(State(), "Kind Answers", PropertyGet(State(), "Kind Answers") + 1)
    end
    AdventurePrint("picked ", number, ", kind answers ", PropertyGet(State(), "Kind Answers"))
    AdventureEvents.picked = AdventureEvents.picked + 1
end

-- The talk from its start, or from the keeper's question when a save made
-- in the middle of it is restored (a save keeps no running dialog).
local function Talk(node)
    busy = true
    PropertySet(State(), "Talking", true)
    DlgRunAndWait(talk, node)
    PropertySet(State(), "Talking", false)
    offer = nil
    TextSet(choicesText, "")
    AdventurePrint("talk ended")
    AdventureEvents.talks = AdventureEvents.talks + 1
    busy = false
end

-- The classic dialog's choices, by name.
function AdventureClassicChoicesOffered(id)
    local choices, labels = {}, {}
    for i = 1, DialogGetNumChoices(id) do
        choices[i] = true
        labels[i] = i .. ": " .. DialogGetChoiceName(id, i)
    end
    offer = {instance = id, choices = choices, classic = true}
    TextSet(choicesText, table.concat(labels, "   "))
    AdventurePrint("choose ", table.concat(labels, ", "))
    AdventureEvents.offered = AdventureEvents.offered + 1
end

-- The talk on the classic dialog system.
local function ClassicTalk()
    busy = true
    local id = DialogRun("demo_dialogs", "Greeter")
    AdventurePrint("classic talk running ", tostring(DialogIsRunning(id)))
    DialogWait(id)
    offer = nil
    TextSet(choicesText, "")
    AdventurePrint("talk ended")
    AdventureEvents.talks = AdventureEvents.talks + 1
    busy = false
end

-- ---- Saving and loading ---------------------------------------------------------

-- What became of a save or a load is told in the window, under the title,
-- for a few seconds: light red when it did not happen.
local kNoticeColours = {done = {r = 0.6, g = 1, b = 0.6, a = 1}, failed = {r = 1, g = 0.65, b = 0.65, a = 1}}
local function Notice(text, kind)
    TextSetColor(noticeText, kNoticeColours[kind])
    TextSet(noticeText, text)
    AdventureEvents.notice = text
    ThreadStart(function()
        Sleep(4)
        if AdventureEvents.notice == text then
            TextSet(noticeText, "")
            AdventureEvents.notice = nil
        end
    end)
end

-- A load that is taken ends this game (and this thread) in the frame that
-- restores the save; a game still running after it was refused the load.
local function WatchLoad()
    ThreadStart(function()
        local first = GetFrameNumber()
        while GetFrameNumber() - first < 2 do
            Yield()
        end
        Notice(DemoText("notLoaded"), "failed")
    end)
end

-- ---- Input ----------------------------------------------------------------------

-- Whether the cursor points at the yard's ground: its ray goes down and
-- meets the ground's square (demo_ground.d3dmesh, 10 units wide around the
-- origin), not the dark around it. (The walk boxes' point under the cursor
-- is the nearest one to wherever the ray ends, the sky's too.)
local kGroundHalfWidth = 5
local function OnGround()
    local from, along = CursorGet3DOrigin(), CursorGet3DDirection()
    if from == nil or along == nil or along.y >= 0 then
        return false
    end
    local t = -from.y / along.y
    local x, z = from.x + along.x * t, from.z + along.z * t
    return math.abs(x) <= kGroundHalfWidth and math.abs(z) <= kGroundHalfWidth
end

function AdventureClick(event)
    local agent = AgentAtScreenPos({x = event.x, y = event.y})
    local name = agent and AgentGetName(agent) or ""
    if name == "Sign" then
        Act(ReadSign)
    elseif name == "Keeper" then
        Act(function()
            if not WalkTo(AdventureTalkSpot, "the keeper") then
                return
            end
            if DlgIs20SystemEnabled() then
                Talk("Begin")
            else
                ClassicTalk()
            end
        end)
    elseif OnGround() then
        local target = WalkBoxesGetClickPos()
        if target then
            Act(function() WalkTo(target, "the clicked point") end)
        end
    end
end

function AdventureKey(event)
    if event.code == kOne or event.code == kTwo then
        Choose(event.code - kOne + 1)
    elseif event.code == kSave then
        -- Agents made by scripts are not placed by the save: the figure's
        -- place and the way it faces go with the conversation's state.
        local place = AgentGetWorldPos(figure)
        PropertySet(State(), "Figure X", place.x)
        PropertySet(State(), "Figure Z", place.z)
        -- It walks on level ground: it turns about its up axis only.
        local turn = AgentGetQuat(figure)
        PropertySet(State(), "Figure Turn", math.deg(2 * math.atan2(turn.y, turn.w)))
        local saved = SaveGame(saveName)
        AdventurePrint("saved ", tostring(saved), ", figure at ", Where(figure),
                       ", kind answers ", PropertyGet(State(), "Kind Answers"))
        if saved then
            Notice(DemoText("saved"), "done")
        else
            Notice(DemoText("notSaved"), "failed")
        end
    elseif event.code == kLoad then
        if not FileExists(saveName .. ".save") then
            AdventurePrint("no saved game")
            Notice(DemoText("noSave"), "failed")
            return
        end
        AdventurePrint("loading")
        LoadGame(saveName)
        WatchLoad()
    elseif event.code == kQuit then
        AdventurePrint("quit")
        quitting = true
        EngineQuit()
    end
end

local function BindInput()
    InputMapperActivate(mapper)
    InputMapperAddEvent(mapper, kClick, 0, "AdventureClick")
    for _, code in ipairs({kOne, kTwo, kSave, kLoad, kQuit}) do
        InputMapperAddEvent(mapper, code, 0, "AdventureKey")
    end
end

-- The navigation camera that follows the figure while it walks: from the
-- yard camera's place, looking at the figure's middle.
function AdventureFollow(camera, agent)
    follower = AgentCreate("AdventureFollower", "nav_camera.prop", AgentGetWorldPos(camera), {x = 0, y = 0, z = 0},
                           AdventureScene)
    CameraSetNavTarget(follower, agent)
    CameraSetNavTargetOffset(follower, 0, 1.5, 0)
end

-- ---- The yard ---------------------------------------------------------------------

-- A figure's body, from its feet on the ground up to its shoulder, where its
-- skinned arm begins: an agent of its own that goes wherever the figure goes.
local function Body(agent)
    local body = AgentCreate(AgentGetName(agent) .. "Body", "module_renderable.prop", {x = 0, y = 0, z = 0},
                             {x = 0, y = 0, z = 0}, AdventureScene)
    AgentSetProperty(body, "D3D Mesh", "demo_figure_body.d3dmesh")
    AgentAttach(body, agent, false)
    return body
end

function AdventureYard()
    local scene = AdventureScene
    -- The sign's words are records of the game language database; with the
    -- graph dialog system on, nothing chooses one at start-up: the one of
    -- the current language serves.
    if LanguageGetCurLanguage() == "" then
        LanguageSetDatabase(LangGetCurLanguage())
    end
    local camera = AgentCreate("AdventureCamera", "module_camera.prop", AdventureCameraPos, {x = 0, y = 0, z = 0}, scene)
    CameraPush(camera)
    SceneSetWalkBoxes(scene, "adventure.wbox")
    local crate = MeshDemoAgents(scene)
    -- The crate stands in the walk boxes' hole behind the sign, so that the
    -- walks go around it and it hides nobody's feet.
    AgentSetWorldPos(crate, AdventureCratePos)
    LightDemoLamp(scene, 0.6)
    LightDemoSun(scene, crate)
    LightDemoShowShadows(scene)

    AgentCreate("Sign", "cursor_sign.prop", AdventureSignPos, {x = 0, y = 0, z = 0}, scene)
    -- What the player sees of it: a board on a post (the sign itself is only
    -- the box the cursor picks).
    local board = AgentCreate("SignBoard", "module_renderable.prop", AdventureSignPos, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(board, "D3D Mesh", "demo_sign.d3dmesh")
    RolloverSetRolledOnCallback("AdventureRolledOn")
    figure = AgentCreate("Figure", "adventure_figure.prop", AdventureFigureStart, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(figure, "D3D Mesh", "demo_figure.d3dmesh")
    AgentSetProperty(figure, "Style Base Idle", "arm_wave.anm")
    AgentSetProperty(figure, "Style Idles On", true)
    PathAgentSetSpeedScale(figure, 2.5)
    local keeper = AgentCreate("Keeper", "keeper.prop", AdventureKeeperPos, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(keeper, "D3D Mesh", "demo_figure.d3dmesh")
    Body(figure)
    Body(keeper)
    -- Both stand posed at the start of the swing (the figure's walk starts
    -- upright, as it); the figure's idle waves its hand over that pose.
    walk = PlayAnimationLooping(figure, "figure_walk")
    ControllerPause(walk)
    ControllerPause(PlayAnimationLooping(keeper, "arm_swing"))
    AgentSetProperty(keeper, "Extents Min", {x = -0.3, y = 0, z = -0.3})
    AgentSetProperty(keeper, "Extents Max", {x = 0.3, y = 3.1, z = 0.3})
    AdventureFollow(camera, figure)

    local title = Text("AdventureTitle", AdventureTitlePos, {r = 1, g = 1, b = 0, a = 1}, 2)
    TextSet(title, DemoText("title"))
    -- The subtitles, the answers and the notices, read over whatever stands
    -- behind them (the sign's light board among others): large, with a
    -- shadow, on a dark box.
    subtitleText = Text("AdventureSubtitle", AdventureSubtitlePos, {r = 1, g = 1, b = 1, a = 1}, 2)
    choicesText = Text("AdventureChoices", AdventureChoicesPos, {r = 1, g = 0.75, b = 1, a = 1}, 2)
    noticeText = Text("AdventureNotice", AdventureNoticePos, kNoticeColours.failed, 2)
    for _, text in ipairs({subtitleText, choicesText, noticeText}) do
        AgentSetProperty(text, "Text Shadow Height", 2)
        AgentSetProperty(text, "Text Background", true)
        AgentSetProperty(text, "Text Background Color", {r = 0, g = 0, b = 0, a = 0.7})
        AgentSetProperty(text, "Text Extrude X", 4)
        AgentSetProperty(text, "Text Extrude Y", 1)
    end
    SubtitleSetCreateCallback("AdventureSubtitleShows")
    SubtitleSetDestroyCallback("AdventureSubtitleGoes")
    DlgAddCallbackChoicesAvailable("AdventureChoicesOffered")
    DialogUISetNewChoiceCallback("AdventureClassicChoicesOffered")
    CursorHide(false)
    BindInput()

    local state = State()
    if loaded then
        AgentSetWorldPos(figure, {x = PropertyGet(state, "Figure X"), y = 0, z = PropertyGet(state, "Figure Z")})
        AgentSetRot(figure, {x = 0, y = PropertyGet(state, "Figure Turn"), z = 0})
        ThreadStart(function()
            AdventurePrint("restored, figure at ", Where(figure), ", kind answers ",
                           PropertyGet(state, "Kind Answers"), ", sign read ",
                           tostring(PropertyGet(state, "Sign Read")), ", talking ",
                           tostring(PropertyGet(state, "Talking")))
            AdventureEvents.ready = true
            if PropertyGet(state, "Talking") then
                Act(function() Talk("Question") end)
            end
        end)
        return
    end
    PropertyCreate(state, "Kind Answers", "int", 0)
    PropertyCreate(state, "Sign Read", "bool", false)
    PropertyCreate(state, "Talking", "bool", false)
    PropertyCreate(state, "Figure X", "float", AdventureFigureStart.x)
    PropertyCreate(state, "Figure Z", "float", AdventureFigureStart.z)
    PropertyCreate(state, "Figure Turn", "float", 0)
    -- The yard's music, and its ambience: a quiet hum that loops.
    AdventureEvents.music = AudioPlay("demo_chime")
    AdventureEvents.musicAt = GetTotalTime()
    ControllerSetMusic(AdventureEvents.music, true)
    AdventureEvents.ambience = AudioPlay("demo_ambience")
    ControllerSetLooping(AdventureEvents.ambience, true)
    ControllerSetAmbient(AdventureEvents.ambience, true)
    AdventurePrint("the yard, figure at ", Where(figure), ", music ", tostring(AdventureEvents.music ~= nil))
    AdventureEvents.ready = true
end

if DemoAdventure == "playthrough" then
    dofile("AdventurePlaythrough.lua")
end
SceneOpen(AdventureScene, "AdventureYard")
