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
-- The figure leans from side to side while it walks (figure_walk.anm, which
-- its walk animator fades in as it sets off and out as it comes to rest),
-- and its footsteps sound (walker.prop: the hand stands in for a foot);
-- while it stands, its style module's base idle waves its hand
-- (adventure_figure.prop). It walks where the yard's camera shows it whole
-- (adventure.wbox): the ground that camera shows, from the picture's bottom
-- to the yard's back, so the view never moves, around the sign, the well,
-- the crate and the keeper, which the walk boxes leave out.
--
-- With the graph dialog system switched off ("dialog_system_info.prop"),
-- the keeper talks through the classic dialog "Greeter" of
-- demo_dialogs.dlg instead, its choices picked with the same keys.
dofile("LightDemo.lua")
dofile("DemoText.lua")

AdventureScene = "SceneDemoYard"
local talk = "demo_talk"
local mapper = "demo_input.imap"
local saveName = "Adventure"
-- Carried by saves: the conversation's progress.
local stateName = "adventure_state.prop"

local kClick, kOne, kTwo, kSave, kLoad, kQuit = 768, 49, 50, 116, 120, 27

-- The camera stands 2.5 above the ground at (0, 2.5, -5), looking along +z
-- tilted 10 degrees down: high enough that a figure standing on the ground
-- at the picture's bottom shows whole, so all the ground it shows can be
-- walked. The texts stand 2 units in front of it (their heights are above
-- the picture's middle there). The figure starts beside the well, the crate
-- stands behind the sign; the figure reads the sign standing beside it. The
-- answers are offered low in the picture, over the ground in front, away
-- from the keeper, where the talk is.
-- The things' places and the spots beside them are those of the walk
-- boxes' description (demo/walkboxes/walkboxes.txt), whose cut-outs go with
-- them; the heights are the agents' own (the sign's board, the crate's
-- middle).
AdventureCameraPos = {x = 0, y = 2.5, z = -5}
AdventureCameraPitch = 10
AdventureFigureStart = {x = 3.8, y = 0, z = 4}
dofile("WalkBoxThings.lua")
local things = WalkBoxThings["adventure.wbox"]
local function Place(at, y)
    return {x = at.x, y = y, z = at.z}
end
AdventureSignPos = Place(things.Sign, 2)
AdventureReadSpot = Place(things.Sign.read, 0)
AdventureWellPos = Place(things.Well, 0)
AdventureCratePos = Place(things.Crate, 0.5)
AdventureKeeperPos = Place(things.Keeper, 0)
AdventureTalkSpot = Place(things.Keeper.talk, 0)

-- The point 2 units in front of the camera and up above the picture's
-- middle, in the yard.
function AdventureInFront(up)
    local pitch = math.rad(AdventureCameraPitch)
    local c, s = math.cos(pitch), math.sin(pitch)
    return {x = AdventureCameraPos.x, y = AdventureCameraPos.y + up * c - 2 * s,
            z = AdventureCameraPos.z + up * s + 2 * c}
end
AdventureTitlePos = AdventureInFront(0.677)
AdventureChoicesPos = AdventureInFront(-0.64)
AdventureSubtitlePos = AdventureInFront(0.397)
AdventureNoticePos = AdventureInFront(0.59)

-- What the playthrough and the tests watch (the notice shown among it).
AdventureEvents = {arrived = 0, read = 0, subtitles = 0, offered = 0, picked = 0, talks = 0, ready = false,
                   walks = {}}

local figure, subtitleText, choicesText, noticeText, camera
-- The action that reads or talks (its thread), while it does; and whether it
-- talks.
local busy, talking = nil, false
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

-- Once a walk has ended and no other has taken its place: the figure
-- idling (its walk animator brings it upright as it comes to rest).
local function Stand()
    if walking then
        walking = false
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

-- (With the saving and loading below.)
local Notice

-- While the figure talks, what the talk waits for, on screen: an answer
-- picked with a key, or the keeper's question before the answers.
local function SayWhatTheTalkWaitsFor()
    if talking then
        Notice(DemoText(offer and "pickAnswer" or "waitQuestion"), "failed")
    end
end

-- Whether an action reads or talks: an action that a run-time error ended
-- midway frees the figure with its thread's end.
local function Busy()
    if busy ~= nil and busy.thread ~= nil and not ThreadIsRunning(busy.thread) then
        busy, talking, offer = nil, false, nil
        TextSet(choicesText, "")
    end
    return busy ~= nil
end

-- An action runs in a thread of its own, and is given hold(on): on while
-- it reads or talks, off after. While the figure only walks, a click
-- starts another action, whose walk takes the place of the one in
-- progress; while it reads or talks, clicks wait for the end.
local function Act(action)
    if Busy() then
        SayWhatTheTalkWaitsFor()
        return
    end
    local started = {}
    started.thread = ThreadStart(function()
        action(function(on)
            busy = on and started or nil
        end)
    end)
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

local function ReadSign(hold)
    if not WalkTo(AdventureReadSpot, "the sign") then
        return
    end
    hold(true)
    AdventureEvents.reading = ChorePlay("figure_speaks")
    ControllerWait(AdventureEvents.reading)
    AdventureEvents.reading = nil
    PropertySet(State(), "Sign Read", true)
    AdventurePrint("Figure read the sign")
    AdventureEvents.read = AdventureEvents.read + 1
    hold(false)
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
    if offer == nil then
        SayWhatTheTalkWaitsFor()
        return
    end
    if offer.choices[number] == nil then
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
local function Talk(node, hold)
    hold(true)
    talking = true
    PropertySet(State(), "Talking", true)
    DlgRunAndWait(talk, node)
    PropertySet(State(), "Talking", false)
    offer = nil
    TextSet(choicesText, "")
    AdventurePrint("talk ended")
    AdventureEvents.talks = AdventureEvents.talks + 1
    talking = false
    hold(false)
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
local function ClassicTalk(hold)
    hold(true)
    talking = true
    local id = DialogRun("demo_dialogs", "Greeter")
    AdventurePrint("classic talk running ", tostring(DialogIsRunning(id)))
    DialogWait(id)
    offer = nil
    TextSet(choicesText, "")
    AdventurePrint("talk ended")
    AdventureEvents.talks = AdventureEvents.talks + 1
    talking = false
    hold(false)
end

-- ---- Saving and loading ---------------------------------------------------------

-- What became of a save or a load, or what a talk waits for, is told in
-- the window, under the title, for a few seconds: light red when it did not
-- happen.
local kNoticeColours = {done = {r = 0.6, g = 1, b = 0.6, a = 1}, failed = {r = 1, g = 0.65, b = 0.65, a = 1}}
Notice = function(text, kind)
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

-- The point of the yard's ground under a click, or nil: its ray, through
-- where the click was (the cursor may have moved on since), goes down and
-- meets the ground's square (demo_ground.d3dmesh, 10 units wide around the
-- origin), not the dark around it.
local kGroundHalfWidth = 5
local function GroundAt(event)
    local from = AgentGetWorldPos(camera)
    local along = ScreenPosToWorldDir({x = event.x, y = event.y}, AdventureScene)
    if along.y >= 0 then
        return nil
    end
    local t = -from.y / along.y
    local x, z = from.x + along.x * t, from.z + along.z * t
    if math.abs(x) > kGroundHalfWidth or math.abs(z) > kGroundHalfWidth then
        return nil
    end
    return {x = x, y = 0, z = z}
end

-- Whether the figure standing at a point of the ground shows whole in the
-- picture, whatever its shape: each corner of the figure's box (a quarter
-- unit around its feet, 3.2 high with its hand) inside the four planes
-- through the camera and the picture's edges.
local kFigureRadius, kFigureHeight = 0.25, 3.2
local function Cross(a, b)
    return {x = a.y * b.z - a.z * b.y, y = a.z * b.x - a.x * b.z, z = a.x * b.y - a.y * b.x}
end
local function Dot(a, b)
    return a.x * b.x + a.y * b.y + a.z * b.z
end
local function ShowsWhole(p)
    local function Ray(x, y)
        return ScreenPosToWorldDir({x = x, y = y}, AdventureScene)
    end
    local corners, middle = {Ray(0, 0), Ray(1, 0), Ray(1, 1), Ray(0, 1)}, Ray(0.5, 0.5)
    local eye = AgentGetWorldPos(camera)
    for i = 1, 4 do
        local inward = Cross(corners[i], corners[i % 4 + 1])
        if Dot(inward, middle) < 0 then
            inward = {x = -inward.x, y = -inward.y, z = -inward.z}
        end
        for _, dx in ipairs({-kFigureRadius, kFigureRadius}) do
            for _, dz in ipairs({-kFigureRadius, kFigureRadius}) do
                for _, y in ipairs({0, kFigureHeight}) do
                    local corner = {x = p.x + dx - eye.x, y = y - eye.y, z = p.z + dz - eye.z}
                    if Dot(inward, corner) < 0 then
                        return false
                    end
                end
            end
        end
    end
    return true
end

-- Where a click on the ground walks the figure: the point clicked when the
-- walk boxes hold it and the figure shows whole there; else the walk
-- boxes' nearest point, drawn toward the yard's middle (walkable, between
-- the sign and the crate, seen in any picture) as far as the figure needs
-- to show whole: within half a figure of the picture's sides in a narrow
-- picture.
local kYardMiddle = {x = 0, y = 0, z = 1}
local function WalkTarget(point)
    local target = WalkBoxesPosOnWalkBoxes(point, 0)
    if ShowsWhole(target) then
        return target
    end
    local near, far = 1, 0
    for _ = 1, 12 do
        local t = (near + far) / 2
        local p = {x = target.x + (kYardMiddle.x - target.x) * t, y = 0, z = target.z + (kYardMiddle.z - target.z) * t}
        if ShowsWhole(p) then
            near = t
        else
            far = t
        end
    end
    return WalkBoxesPosOnWalkBoxes({x = target.x + (kYardMiddle.x - target.x) * near, y = 0,
                                    z = target.z + (kYardMiddle.z - target.z) * near}, 0)
end

function AdventureClick(event)
    local agent = AgentAtScreenPos({x = event.x, y = event.y})
    local name = agent and AgentGetName(agent) or ""
    if name == "Sign" or name == "SignPost" then
        Act(ReadSign)
    elseif name == "Keeper" then
        Act(function(hold)
            if not WalkTo(AdventureTalkSpot, "the keeper") then
                return
            end
            if DlgIs20SystemEnabled() then
                Talk("Begin", hold)
            else
                ClassicTalk(hold)
            end
        end)
    else
        local point = GroundAt(event)
        if point then
            local target = WalkTarget(point)
            local what = "the clicked point"
            if math.abs(target.x - point.x) > 0.05 or math.abs(target.z - point.z) > 0.05 then
                what = "a point near the click"
            end
            Act(function() WalkTo(target, what) end)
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
    camera = AgentCreate("AdventureCamera", "module_camera.prop", AdventureCameraPos,
                         {x = AdventureCameraPitch, y = 0, z = 0}, scene)
    CameraPush(camera)
    SceneSetWalkBoxes(scene, "adventure.wbox")
    local crate, well = MeshDemoAgents(scene)
    -- The crate stands in the walk boxes' hole behind the sign, so that the
    -- walks go around it and it hides nobody's feet.
    AgentSetWorldPos(crate, AdventureCratePos)
    AgentSetWorldPos(well, AdventureWellPos)
    LightDemoLamp(scene, 0.6)
    LightDemoSun(scene, crate)
    LightDemoShowShadows(scene)

    -- What the cursor picks: the board and, a box of its own, the post under
    -- it (one box around both would take clicks on the ground beside the
    -- post); both read the sign.
    local sign = AgentCreate("Sign", "cursor_sign.prop", AdventureSignPos, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(sign, "Extents Min", {x = -0.6, y = -0.3, z = -0.04})
    AgentSetProperty(sign, "Extents Max", {x = 0.6, y = 0.3, z = 0.04})
    local post = AgentCreate("SignPost", "cursor_sign.prop", AdventureSignPos, {x = 0, y = 0, z = 0}, scene)
    AgentSetProperty(post, "Extents Min", {x = -0.05, y = -2, z = -0.05})
    AgentSetProperty(post, "Extents Max", {x = 0.05, y = -0.3, z = 0.05})
    -- What the player sees of it: a board on a post.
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
    -- The figure's walk animator plays its walk while it moves, fading it in
    -- as it sets off and out as it comes to rest, over the walk's first
    -- pose, upright, held below it (a joint nothing poses keeps its last
    -- pose: without the hold the figure would stay leaning); standing, its
    -- idle waves its hand. The keeper stands posed at the start of the
    -- swing, upright as well.
    ControllerPause(PlayAnimation(figure, "figure_walk", -1000))
    AgentSetProperty(figure, "Walk Animation - Forward", "figure_walk.anm")
    ControllerPause(PlayAnimationLooping(keeper, "arm_swing"))
    AgentSetProperty(keeper, "Extents Min", {x = -0.3, y = 0, z = -0.3})
    AgentSetProperty(keeper, "Extents Max", {x = 0.3, y = 3.1, z = 0.3})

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
                Act(function(hold) Talk("Question", hold) end)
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
