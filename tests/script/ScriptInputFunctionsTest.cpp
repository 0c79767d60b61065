// The input module as scripts use it: events pushed into SDL's queue (dummy
// driver) and a virtual pad reach a script's handler table as event tables,
// in order; the mapper functions with their edge cases and index checks; the
// display-mode functions.
#include "core/Thread.h"
#include "meta/HandleObjectInfo.h"
#include "platform/GameWindowSDL.h"
#include "platform/InputMapper.h"
#include "platform/InputMapperDescription.h"
#include "platform/InputPC.h"
#include "platform/PlatformInputMapper.h"
#include "ScriptFolderFixture.h"
#include "ScriptTestSupport.h"
#include "meta/PropertySet.h"
#include "scene/Scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Game input on, with handlers run at once, not as threads, so that a test
// sees them; and off again after the script state is gone.
void StartInput()
{
    // Both switches are static, so what is set here outlasts the test; StopInput has to set them
    // back or later tests would run with input on and without threaded commands.
    ScriptManager::SetThreadedCommandMode(false);
    PlatformInputMapper::Initialize();
    InputMapper::SetGameInputEnabled(true);
}

// Undoes StartInput. Both fixtures call it last in TearDown, after the base fixture's own
// TearDown, so the update made here with input off has no script state left to call into.
void StopInput()
{
    InputMapper::SetGameInputEnabled(false);
    InputMapper::Update();
    PlatformInputMapper::Shutdown();
    ScriptManager::SetThreadedCommandMode(true);
}

// Keeps one empty mapper in the cache as "menu.imap", which the scripts name 'menu'. The script
// table `handler` holds no functions: its __index answers a missing name with a closure that logs
// that name and the event. A mapped function name therefore shows up in the log without being
// defined first.
class ScriptInputFunctionsTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before the cache and the script state are used.
        if (HasFatalFailure())
            return;
        StartInput();
        // The raw pointer is kept beside the handle so that tests can read the mapping array
        // directly. The object is handed to the cache, and nothing here deletes it.
        mpMapper = new InputMapper;
        mMapper = Handle<InputMapper>(mCache->AddCachedObject(String("menu.imap"), mpMapper));
        // A log of every event table a handler sees, one line each.
        Run("log = {}\n"
            "function Record(name, e)\n"
            "  log[#log + 1] = string.format('%s %d %d %.2f %.2f %d [%s] %s', name, e.code, e.type, e.x, e.y,\n"
            "                                e.controller, e.agentName, tostring(e.agent))\n"
            "end\n"
            "handler = {}\n"
            "setmetatable(handler, {__index = function(t, name) return function(self, e) Record(name, e) end end})\n");
    }
    // The mappers are deactivated while the script state still exists, because the handlers they
    // call are tables of that state. Input is stopped only after the state is gone.
    void TearDown() override
    {
        InputMapper::DeactivateAll();
        ScriptStateFixture::TearDown();
        StopInput();
    }
    // The handle is dropped through this hook of the base fixture and not in TearDown above. A
    // further handle member would have to be cleared here as well.
    void ReleaseHandles() override { mMapper.Clear(); }

    // Joins the recorded lines without a trailing newline, so an empty log gives an empty string.
    // The doubled backslash leaves \n for Lua to turn into the line break.
    std::string Log()
    {
        return Eval("table.concat(log, '\\n')");
    }

    InputMapper* mpMapper = nullptr;
    Handle<InputMapper> mMapper;
};

TEST_F(ScriptInputFunctionsTest, SystemEventsReachTheHandlerTableInOrder)
{
    // SDL picks its video driver when video is initialised, so the variable must be set before
    // WindowSystem::Initialize. The final 1 overwrites a value already in the environment.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    InitMainThread();
    ASSERT_TRUE(WindowSystem::Initialize());
    auto* window = new GameWindow_SDL();
    window->Show(1);
    ASSERT_TRUE(InputPC::AttachVirtualPad("Virtual Gamepad", true));
    ASSERT_TRUE(InputPC::CreateGamePad());
    // The pad is polled and the input updated once before a mapping or handler exists, so what
    // opening the window and the pad may have queued cannot reach the log.
    InputPC::PollGamePad();
    InputMapper::Update();

    // Each code is mapped for event 0 and event 1, and the function name repeats the code, so a
    // log line shows both which mapping fired and which event it was given. Adding the handler
    // also activates the mapper.
    Run("for _, code in ipairs({65, 768, 772, 801, 513, 1024}) do\n"
        "  InputMapperAddEvent('menu', code, 0, 'Down' .. code)\n"
        "  InputMapperAddEvent('menu', code, 1, 'Up' .. code)\n"
        "end\n"
        "InputMapperAddHandler('menu', handler)");
    // An activated mapper joins the active list only at the next update, so this one has to come
    // before the events are pushed.
    InputMapper::Update();

    WindowSystem::PushKey('A', true);
    WindowSystem::PushKey('A', false);
    // The second round sends a click count of 2. In the expected log its press appears as code 772
    // with event 1 instead of a second 768 press, while its release is an ordinary 768 with event
    // 1.
    for (int32_t clicks : {1, 2}) {
        WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, true, clicks, 200, 225);
        WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, false, clicks, 200, 225);
    }
    WindowSystem::PushMouseWheel(1);
    // The pushed events wait in SDL's queue until they are polled; each is then passed to the
    // current window, which turns it into input. The result value is required by the call and not
    // looked at.
    WindowSystem::PollMessages([](const WindowMessage& message) {
        int32_t result = 0;
        static_cast<GameWindow_PC*>(GameWindow::GetCurrent())->ProcessMessage(message, result);
    });
    InputPC::SetVirtualPadButton(1, true);
    // The lowest 16-bit value is full deflection and arrives as x = -1.00. The untouched y prints
    // as -0.00, a negative zero, so the expected text needs its sign. The axis line (1024) comes
    // before the button line (513), although the button is set first.
    InputPC::SetVirtualPadAxis(0, -32768);
    InputMapper::Update();

    // A click is where its button went down (200, 225: a quarter and a half
    // of the window as made), not where the system cursor is now; the key
    // carries no position.
    EXPECT_EQ(Log(), "Down65 65 0 0.00 0.00 -1 [] nil\n"
                     "Up65 65 1 0.00 0.00 -1 [] nil\n"
                     "Down768 768 0 0.25 0.50 -1 [] nil\n"
                     "Up768 768 1 0.25 0.50 -1 [] nil\n"
                     "Up772 772 1 0.25 0.50 -1 [] nil\n"
                     "Up768 768 1 0.25 0.50 -1 [] nil\n"
                     "Up801 801 1 0.00 0.00 -1 [] nil\n"
                     "Down1024 1024 0 -1.00 -0.00 -1 [] nil\n"
                     "Down513 513 0 0.00 0.00 -1 [] nil");

    // The order runs from the inside out: pads first, then the window, and the window system they
    // both depend on last.
    InputPC::DetachVirtualPads();
    window->Destroy();
    delete window;
    WindowSystem::Shutdown();
}

TEST_F(ScriptInputFunctionsTest, ActivationHandlersAndTheActiveList)
{
    // Two views of activation are compared here: InputMapperIsActive answers true at once, while
    // the list of names is still empty until an update has run.
    Run("InputMapperActivate('menu')");
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "true");
    EXPECT_EQ(Eval("#InputMapperGetActiveMapperNames()"), "0") << "listed from the next update";
    InputMapper::Update();
    EXPECT_EQ(Eval("InputMapperGetActiveMapperNames()[1]"), "menu.imap");
    Run("InputMapperActivate('menu', false)");
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "false");
    EXPECT_EQ(Eval("InputMapperIsActive('missing')"), "false");

    capture.Clear();
    Run("InputMapperAddHandler('menu', nil)");
    EXPECT_EQ(capture.Count("Invalid table or input mapper"), 1);
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "false");
    Run("InputMapperAddHandler('menu', handler)");
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "true") << "the first handler activates";
    // Handlers are matched by table identity, so a new empty table removes nothing. Taking away
    // the only real handler then deactivates the mapper.
    Run("InputMapperRemoveHandler('menu', {})");
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "true") << "another table is not the handler";
    Run("InputMapperRemoveHandler('menu', handler)");
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "false");

    // Deactivating all takes the active list only and gives its arguments back.
    Run("InputMapperActivate('menu')");
    // The mapper has been activated but not yet updated, so it is not on the active list and this
    // call misses it. After the update below, the same call does deactivate it.
    EXPECT_EQ(Eval("select('#', InputMapperDeactivateAll(1, 2))"), "2");
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "true") << "still pending";
    InputMapper::Update();
    Run("InputMapperDeactivateAll()");
    EXPECT_EQ(Eval("InputMapperIsActive('menu')"), "false");
}

TEST_F(ScriptInputFunctionsTest, EditingMappings)
{
    struct Case {
        const char* mCall;
        int32_t mCode;
        int32_t mEvent;
        const char* mFunction;
        int32_t mController;
    };
    // A mapping is added even when the arguments are unusable: with one argument, or with six, it
    // keeps the defaults 0, 0, an empty name and -1. A fractional code is cut, 65.9 to 65, and a
    // function name given here keeps its brackets.
    const Case cases[] = {
        {"InputMapperAddEvent('menu')", 0, 0, "", -1},
        {"InputMapperAddEvent('menu', 65, 1, 'OnA', 2, 'extra')", 0, 0, "", -1},
        {"InputMapperAddEvent('menu', 65.9)", 65, 0, "", -1},
        {"InputMapperAddEvent('menu', 66, 1, 'OnB(x)', 3)", 66, 1, "OnB(x)", 3},
    };
    for (const Case& c : cases) {
        Run(c.mCall);
        // New mappings go to the end, so the last one belongs to the call just made. The reference
        // is taken anew each round because adding to the array may move its elements.
        const InputMapper::EventMapping& mapping = mpMapper->mMappedEvents[mpMapper->mMappedEvents.GetSize() - 1];
        EXPECT_EQ(mapping.mInputCode, c.mCode) << c.mCall;
        EXPECT_EQ(mapping.mEvent, c.mEvent) << c.mCall;
        EXPECT_STREQ(mapping.mScriptFunction.c_str(), c.mFunction) << c.mCall;
        EXPECT_EQ(mapping.mControllerIndexOverride, c.mController) << c.mCall;
    }
    // Script indices start at 0 here, unlike Lua arrays. Setting a callback cuts the name at the
    // bracket, so 'OnF(self, event)' is stored as "OnF", and a controller of -5 is stored as -1.
    Run("InputMapperSetInput('menu', 0, 70)\n"
        "InputMapperSetEvent('menu', 0, 1)\n"
        "InputMapperSetCallback('menu', 0, 'OnF(self, event)')\n"
        "InputMapperSetControllerOverride('menu', 0, -5)");
    const InputMapper::EventMapping& first = mpMapper->mMappedEvents[0];
    EXPECT_EQ(first.mInputCode, 70);
    EXPECT_EQ(first.mEvent, 1);
    EXPECT_STREQ(first.mScriptFunction.c_str(), "OnF");
    EXPECT_EQ(first.mControllerIndexOverride, -1);

    // An index outside the mappings is reported and writes nothing.
    capture.Clear();
    // Four mappings exist, so index 4 is the first one past the end. The six calls must give six
    // reports, one each.
    Run("InputMapperSetInput('menu', 4, 1)\n"
        "InputMapperSetEvent('menu', -1, 1)\n"
        "InputMapperSetCallback('menu', 100000, 'X')\n"
        "InputMapperSetControllerOverride('menu', 4, 1)\n"
        "InputMapperDeleteEvent('menu', -1)\n"
        "InputMapperSetInput('menu', 1e30, 1)");
    EXPECT_EQ(capture.Count("no mapping"), 6) << "a number no int holds is no index, not the first";
    EXPECT_EQ(mpMapper->mMappedEvents[0].mInputCode, 70);
    EXPECT_EQ(mpMapper->mMappedEvents.GetSize(), 4);

    // Deleting is more lenient than the setters: only a negative index is refused. With four
    // mappings, 99 removes the last, the one for code 66, which leaves 65 at index 2.
    Run("InputMapperDeleteEvent('menu', 99)");
    ASSERT_EQ(mpMapper->mMappedEvents.GetSize(), 3);
    EXPECT_EQ(mpMapper->mMappedEvents[2].mInputCode, 65) << "past the end removes the last";
    Run("InputMapperClear('menu')");
    EXPECT_EQ(mpMapper->mMappedEvents.GetSize(), 0);
    capture.Clear();
    Run("InputMapperDeleteEvent('menu', 0)");
    EXPECT_EQ(capture.Count("no mapping"), 0) << "nothing to delete is no fault";
}

TEST_F(ScriptInputFunctionsTest, ScriptsQueueEventsOfTheirOwn)
{
    // With no handler table added, the mapped names are looked up as global functions, which
    // receive the event alone and no self.
    Run("InputMapperAddEvent('menu', 65, 0, 'OnKey')\n"
        "InputMapperAddEvent('menu', 1280, 0, 'OnTap')\n"
        "function OnKey(e) Record('OnKey', e) end\n"
        "function OnTap(e) Record('OnTap', e) end\n"
        "InputMapperActivate('menu')");
    // Code 0 and code 1280 are both refused, the latter although it has a mapping, so only OnKey
    // for 65 is left to run.
    Run("InputMapperQueueEvent(0, 0) InputMapperQueueEvent(1280, 0) InputMapperQueueEvent(65, 0)");
    InputMapper::Update();
    EXPECT_EQ(Log(), "OnKey 65 0 0.00 0.00 4 [] nil") << "codes 1 to 1026 only, controller 4";
}

TEST_F(ScriptInputFunctionsTest, NamesAndKeys)
{
    EXPECT_EQ(Eval("InputGetInputCodeName(4352)"), " - UNKNOWN - ");
    EXPECT_EQ(Eval("InputGetInputCodeName(513)"), "Button 1 (Xbox B, PS3 Circle)");
    EXPECT_EQ(Eval("InputPCIsVKeyPressed(91)"), "false");
    EXPECT_EQ(Eval("InputPCMouseButtonsAreSwapped()"), "false");
    EXPECT_EQ(Eval("IsJoystickXbox()"), "false");
    EXPECT_EQ(Eval("DeveloperKeyPressed()"), "false");
}

TEST_F(ScriptInputFunctionsTest, FullScreenSwitchesOnlyWhenAsked)
{
    ASSERT_EQ(Eval("IsFullScreen()"), "false");
    // The argument names the wanted state and is no toggle: false while windowed and true while
    // full screen change nothing. The last call also leaves the display windowed for the tests
    // that follow.
    Run("FullScreen(false)");
    EXPECT_EQ(Eval("IsFullScreen()"), "false");
    Run("FullScreen()");
    EXPECT_EQ(Eval("IsFullScreen()"), "true");
    Run("FullScreen(true)");
    EXPECT_EQ(Eval("IsFullScreen()"), "true");
    Run("FullScreen(false)");
    EXPECT_EQ(Eval("IsFullScreen()"), "false");
}

// A scene's agent named by a queued event reaches the mapped function both
// as the agent's script object and by name.
class ScriptInputAgentTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptInputAgentTest() : ScriptFolderFixture("script_input_agent") {}
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        if (HasFatalFailure())
            return;
        Mount();
        StartInput();
        // The scene and the agent made below both name thing.prop, so it has to be in the cache
        // before either is created.
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        mMapper = Handle<InputMapper>(mCache->AddCachedObject(String("menu.imap"), new InputMapper));
        Run("assert(SceneCreate('Yard.scene', 'thing.prop'))");
        Run("SceneOpen('Yard')");
        // SceneOpen only files a request, and the scene is opened when the requests are processed.
        // The agent is created after that, once there is an open scene to hold it.
        Scene::ProcessSceneRequests();
        ASSERT_TRUE(Scene::IsOpen("yard.scene"));
        Run("box = AgentCreate('Box', 'thing.prop')");
    }
    void TearDown() override
    {
        // Mappers, scenes and outstanding requests are cleared before the base TearDown, while the
        // script state that their agents and handlers refer to is still there.
        InputMapper::DeactivateAll();
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
        StopInput();
    }
    void ReleaseHandles() override { mMapper.Clear(); }

    Handle<InputMapper> mMapper;
};

TEST_F(ScriptInputAgentTest, AQueuedEventCarriesItsAgent)
{
    // rawequal skips metamethods, so it is true only if the event carries the very object held in
    // `box` and not another one for the same agent.
    Run("seen = {}\n"
        "function OnKey(e) seen[#seen + 1] = e.agentName .. ' ' .. tostring(rawequal(e.agent, box)) end\n"
        "InputMapperAddEvent('menu', 65, 0, 'OnKey')\n"
        "InputMapperActivate('menu')");
    Run("InputMapperQueueEvent(65, 0, 'Box') InputMapperQueueEvent(65, 0, box, 7) InputMapperQueueEvent(65, 0)");
    InputMapper::Update();
    // The agent may be given by name or as an object. The third event has none: its name is empty
    // and its agent is not box, hence the two spaces before the last false.
    EXPECT_EQ(Eval("table.concat(seen, ', ')"), "Box true, Box true,  false");
}

} // namespace
