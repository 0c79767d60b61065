// The game window on SDL's dummy driver: events pushed into SDL's queue come
// out as window messages, and the window's handlers and the play mode turn
// them into the input events the Parts give, in order; the pad is SDL's
// virtual joystick. Also Alt+Enter, Alt+F4, closing, the end signals, and
// the coordinates.
#include "core/Thread.h"
#include "core/Vector.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/GameWindowModes.h"
#include "platform/GameWindowSDL.h"
#include "platform/InputMapper.h"
#include "platform/InputPC.h"
#include "platform/PlatformInputMapper.h"
#include "platform/os/OsEndSignals.h"

#include "support/ScopedSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

struct Event {
    int32_t mKey;
    int32_t mType;
    bool operator==(const Event&) const = default;
};

std::vector<WindowMessage> sMessages;
int sQuitCode = -1;
bool sQuitRequested = false;
PropertySet* spPrefs = nullptr;

class GameWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The window system catches the end signals only where they are
        // not ignored and not blocked; a run started in the background has
        // SIGINT ignored, one under nohup SIGHUP. The suite sets the state
        // the end signals' test needs, and gives the run's back at its end.
        sRunSignals.emplace(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP}, SIG_DFL, false);

        setenv("SDL_VIDEODRIVER", "dummy", 1);
        InitMainThread();
        ASSERT_TRUE(WindowSystem::Initialize());
        ASSERT_TRUE(WindowSystem::IsHeadless());
    }
    static void TearDownTestSuite()
    {
        WindowSystem::Shutdown();
        sRunSignals.reset();
    }

    void SetUp() override
    {
        sQuitCode = -1;
        sQuitRequested = false;
        spPrefs = nullptr;
        GameWindow::Hooks& hooks = GameWindow::GetHooks();
        hooks.mpGetPreferences = [] { return spPrefs; };
        hooks.mpPostQuitMessage = [](int32_t code) { sQuitCode = code; };
        hooks.mpRequestQuit = [] { sQuitRequested = true; };
        PlatformInputMapper::Initialize();
        mpWindow = new GameWindow_SDL();
        ASSERT_TRUE(mpWindow->HasSystemWindow());
        mpWindow->Show(1);
        Pump();
        InputMapper::SetGameInputEnabled(true);
        InputMapper::Update();
    }
    void TearDown() override
    {
        if (GameWindow::GetCurrent() == mpWindow)
            mpWindow->Destroy();
        delete mpWindow;
        InputMapper::SetGameInputEnabled(false);
        InputMapper::Update();
        GameWindow::GetHooks() = GameWindow::Hooks();
        PlatformInputMapper::Shutdown();
        OS::ForgetEndSignals();
        InputPC::EnableJoystick(true);
        if (!GameWindow_PC::IsWindowed())
            GameWindow_PC::SetWindowed(true);
    }

    // The loop's part: messages out of SDL, through the window procedure.
    void Pump()
    {
        sMessages.clear();
        WindowSystem::PollMessages([](const WindowMessage& message) { sMessages.push_back(message); });
        for (const WindowMessage& message : sMessages) {
            // The application drops held keys' repeats before dispatch.
            if ((message.mMessage == eWM_KeyDown || message.mMessage == eWM_SysKeyDown) &&
                (message.mLParam & kKeyPreviousStateBit) != 0)
                continue;
            int32_t result = 0;
            if (auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent()))
                window->ProcessMessage(message, result);
        }
    }

    static std::vector<Event> Queued()
    {
        std::vector<Event> events;
        for (const InputMapper::RawEvent& event : InputMapper::RawEventQueue())
            events.push_back({event.mKey, event.mType});
        InputMapper::Update();
        return events;
    }

    GameWindow_SDL* mpWindow = nullptr;
    static inline std::optional<TestSupport::ScopedSignals> sRunSignals;
};

TEST_F(GameWindowTest, TheWindowHasTheGamesTitleAndThePreferredSize)
{
    delete mpWindow;
    PropertySet prefs;
    spPrefs = &prefs;
    const Vector2 size(640.0f, 360.0f);
    prefs.SetKeyValue<Vector2>(Symbol("Window Size"), &size, true);
    const String name("Harbour");
    prefs.SetKeyValue<String>(Symbol("Game Window Name"), &name, true);
    mpWindow = new GameWindow_SDL();
    EXPECT_EQ(mpWindow->GetClientRect(), Rect(0, 0, 640, 360));
    EXPECT_EQ(mpWindow->GetDisplayRect(), Rect(0, 0, 640, 360));
    EXPECT_STREQ(GameWindow::GetWindowName().c_str(), "Harbour");

    float x = 0.0f;
    float y = 0.0f;
    GameWindow::ScreenToNormalized(320, 90, x, y);
    EXPECT_EQ(x, 0.5f);
    EXPECT_EQ(y, 0.25f);
    const GameWindow::Point point = GameWindow::NormalizedToScreen(0.999f, 0.999f);
    EXPECT_EQ(point.mX, 639);
    EXPECT_EQ(point.mY, 359);
}

TEST_F(GameWindowTest, KeysQueueOneBeginWhileHeldAndOneEnd)
{
    WindowSystem::PushKey('A', true);
    WindowSystem::PushKey('A', true, false, true);
    WindowSystem::PushKey('A', true, false, true);
    WindowSystem::PushKey('A', false);
    WindowSystem::PushKey(16, true);
    Pump();
    EXPECT_EQ(Queued(), (std::vector<Event>{{65, 0}, {65, 1}, {16, 0}}));
}

TEST_F(GameWindowTest, MouseButtonsDoubleClicksAndTheWheel)
{
    // Windows-style: the second press of a double click is the double-click
    // message; right and middle double clicks are not handled.
    for (int32_t clicks : {1, 2}) {
        WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, true, clicks, 10, 10);
        WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, false, clicks, 10, 10);
    }
    for (int32_t clicks : {1, 2}) {
        WindowSystem::PushMouseButton(WindowSystem::eButtonRight, true, clicks, 10, 10);
        WindowSystem::PushMouseButton(WindowSystem::eButtonRight, false, clicks, 10, 10);
    }
    WindowSystem::PushMouseWheel(1);
    WindowSystem::PushMouseWheel(-2);
    Pump();
    const std::vector<Event> expected = {
        {768, 0}, {768, 1}, {772, 1}, {768, 1}, {769, 0}, {769, 1}, {769, 1}, {801, 1}, {802, 1},
    };
    EXPECT_EQ(Queued(), expected);
}

// Two clicks read in one pump: each where its button went down, not where
// the mouse is once the messages are read.
TEST_F(GameWindowTest, ButtonsActWhereTheyWentDown)
{
    WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, true, 1, 80, 45);
    WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, false, 1, 80, 45);
    WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, true, 1, 720, 405);
    Pump();
    const DCArray<InputMapper::RawEvent>& queue = InputMapper::RawEventQueue();
    ASSERT_EQ(queue.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const float at = i < 2 ? 0.1f : 0.9f;
        EXPECT_EQ(queue[i].mKey, 768);
        EXPECT_NEAR(queue[i].mX, at, 1e-6f) << "normalized over the 800 x 450 window";
        EXPECT_NEAR(queue[i].mY, at, 1e-6f);
    }
    InputMapper::Update();
}

// With the joystick switched off the pad's left stick moves the virtual
// cursor, which is then the game's cursor: a click acts where it is, not
// where the mouse went down.
TEST_F(GameWindowTest, ButtonsActAtThePadsCursorWhenItIsTheCursor)
{
    InputPC::EnableJoystick(false);
    InputPC::SetVirtualCursorPos(720.0f, 405.0f);
    const GameWindow::Point cursor = mpWindow->GetCursorPos(0);
    EXPECT_EQ(cursor.mX, 720);
    EXPECT_EQ(cursor.mY, 405);
    WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, true, 1, 80, 45);
    WindowSystem::PushMouseButton(WindowSystem::eButtonLeft, false, 1, 80, 45);
    Pump();
    const DCArray<InputMapper::RawEvent>& queue = InputMapper::RawEventQueue();
    ASSERT_EQ(queue.GetSize(), 2);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queue[i].mKey, 768);
        EXPECT_NEAR(queue[i].mX, 0.9f, 1e-6f);
        EXPECT_NEAR(queue[i].mY, 0.9f, 1e-6f);
    }
    InputMapper::Update();
}

TEST_F(GameWindowTest, MovingAndLeavingTheWindow)
{
    WindowSystem::PushMouseMotion(400, 225);
    WindowSystem::PushWindowEvent(WindowSystem::eWindowLeave);
    Pump();
    const DCArray<InputMapper::RawEvent>& queue = InputMapper::RawEventQueue();
    ASSERT_EQ(queue.GetSize(), 2);
    EXPECT_EQ(queue[0].mKey, 784);
    EXPECT_EQ(queue[0].mType, 0);
    EXPECT_EQ(queue[0].mX, 0.5f) << "normalized over the 800 x 450 window";
    EXPECT_EQ(queue[0].mY, 0.5f);
    EXPECT_EQ(queue[1].mKey, 784);
    EXPECT_EQ(queue[1].mType, 1);
    EXPECT_EQ(mpWindow->GetSystemCursorFlag(), 1) << "leaving gives the cursor back to the system";
    InputMapper::Update();
}

TEST_F(GameWindowTest, AltEnterTogglesWindowedAndAltF4Quits)
{
    PropertySet prefs;
    spPrefs = &prefs;
    ASSERT_TRUE(GameWindow_PC::IsWindowed());
    WindowSystem::PushKey(13, true, true);
    Pump();
    EXPECT_FALSE(GameWindow_PC::IsWindowed());
    bool windowed = true;
    EXPECT_TRUE(prefs.GetKeyValue<bool>(Symbol("Windowed"), &windowed, false));
    EXPECT_FALSE(windowed) << "written back";
    WindowSystem::PushKey(13, true, true);
    WindowSystem::PushKey(115, true, true);
    Pump();
    EXPECT_TRUE(GameWindow_PC::IsWindowed());
    EXPECT_TRUE(prefs.GetKeyValue<bool>(Symbol("Windowed"), &windowed, false));
    EXPECT_TRUE(windowed);
    EXPECT_EQ(sQuitCode, 1);
    EXPECT_TRUE(Queued().empty()) << "system keys never reach the play mode";
}

TEST_F(GameWindowTest, WithoutADisplayNeitherPlaceNorSizeIsRemembered)
{
    // SDL's dummy driver resizes the window to its desktop on the switch to
    // full screen and reports the resize; no player chose that size.
    PropertySet prefs;
    spPrefs = &prefs;
    const Vector2 size(640.0f, 360.0f);
    prefs.SetKeyValue<Vector2>(Symbol("Window Size"), &size, true);
    GameWindow_PC::ToggleWindowed(false);
    Pump();
    EXPECT_TRUE(mpWindow->IsFullScreen());
    GameWindow_PC::ToggleWindowed(false);
    Pump();
    EXPECT_FALSE(mpWindow->IsFullScreen());
    Vector2 kept(0.0f, 0.0f);
    EXPECT_TRUE(prefs.GetKeyValue<Vector2>(Symbol("Window Size"), &kept, false));
    EXPECT_EQ(kept.x, 640.0f);
    EXPECT_EQ(kept.y, 360.0f);
    EXPECT_FALSE(prefs.ExistKey(Symbol("Game Window Position"), false));
}

TEST_F(GameWindowTest, AfterCloseNoMessageReachesAMode)
{
    WindowSystem::PushWindowEvent(WindowSystem::eWindowClose);
    Pump();
    EXPECT_TRUE(sQuitRequested);
    EXPECT_EQ(GameWindow::GetCurrent(), nullptr);
    EXPECT_EQ(mpWindow->GetMessageMap(), nullptr);
    int32_t result = 0;
    WindowMessage press;
    press.mMessage = eWM_LButtonDown;
    EXPECT_FALSE(mpWindow->ProcessMessage(press, result));
    EXPECT_TRUE(InputMapper::RawEventQueue().GetSize() == 0);
}

// The end signals are ours, not SDL's (whose handler would leave a hang-up
// to kill the process): each becomes one quit message that ends the loop
// through the normal shutdown, and the first is remembered for the launcher.
TEST_F(GameWindowTest, EndSignalsBecomeTheQuitMessage)
{
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        OS::ForgetEndSignals();
        ASSERT_EQ(std::raise(signal), 0);
        Pump();
        ASSERT_EQ(sMessages.size(), 1u);
        EXPECT_EQ(sMessages[0].mMessage, uint32_t(eWM_Quit));
        EXPECT_EQ(OS::EndSignalReceived(), signal);
        Pump();
        EXPECT_TRUE(sMessages.empty()) << "one quit message per signal";
    }
    EXPECT_EQ(GameWindow::GetCurrent(), mpWindow) << "the window stays for the shutdown";
}

TEST_F(GameWindowTest, SystemMessageModeHoldsInputBack)
{
    GameWindow_GameMode* mode = mpWindow->GetGameMode();
    ASSERT_NE(mode, nullptr);
    mode->SetMode(GameWindow_GameMode::eModeSystemMessage);
    EXPECT_FALSE(InputMapper::IsGameInputEnabled());
    EXPECT_EQ(mpWindow->GetSystemCursorFlag(), 1);
    WindowSystem::PushKey('A', false);
    Pump();
    EXPECT_TRUE(InputMapper::RawEventQueue().GetSize() == 0);
    mode->SetMode(GameWindow_GameMode::eModePlay);
    EXPECT_TRUE(InputMapper::IsGameInputEnabled());
}

// ---- The pad ----------------------------------------------------------------

class GamePadTest : public GameWindowTest {
protected:
    void TearDown() override
    {
        InputPC::DetachVirtualPads();
        GameWindowTest::TearDown();
    }
};

float sEngineTime = 0.0f;

TEST_F(GamePadTest, ButtonsHatAndSticksOfAVirtualGamepad)
{
    ASSERT_TRUE(InputPC::AttachVirtualPad("Virtual Gamepad", true));
    ASSERT_TRUE(InputPC::CreateGamePad());
    EXPECT_FALSE(InputPC::IsJoystickXbox());
    InputPC::SetTimeSource([] { return sEngineTime; });
    // At rest: the previous state starts all zero, so the first poll sees
    // the hat leave "up" and the trigger axis a hair off its centre.
    InputPC::PollGamePad();
    InputMapper::Update();

    InputPC::SetVirtualPadButton(1, true);
    InputPC::SetVirtualPadAxis(0, 32767);
    InputPC::PollGamePad();
    InputPC::SetVirtualPadButton(1, false);
    InputPC::SetVirtualPadHat(4500);
    InputPC::PollGamePad();
    const DCArray<InputMapper::RawEvent>& queue = InputMapper::RawEventQueue();
    std::vector<Event> events;
    for (const InputMapper::RawEvent& event : queue)
        events.push_back({event.mKey, event.mType});
    const std::vector<Event> expected = {
        {1024, 0},           // left stick fully right
        {513, 0}, {769, 0},  // "Xbox B" through the table: Button 1 and the right mouse button
        {513, 1}, {769, 1},
        {524, 0}, {526, 0},  // up-right: up and right pressed
    };
    EXPECT_EQ(events, expected);
    EXPECT_EQ(queue[0].mX, 1.0f);
    EXPECT_EQ(queue[0].mY, -0.0f);
    InputMapper::Update();

    // "Xbox A" twice within 0.35 s: the second press is a double click.
    for (float time : {1.0f, 1.2f}) {
        sEngineTime = time;
        InputPC::SetVirtualPadButton(0, true);
        InputPC::PollGamePad();
        InputPC::SetVirtualPadButton(0, false);
        InputPC::PollGamePad();
    }
    events.clear();
    for (const InputMapper::RawEvent& event : InputMapper::RawEventQueue())
        events.push_back({event.mKey, event.mType});
    EXPECT_EQ(events, (std::vector<Event>{{512, 0}, {768, 0}, {512, 1}, {768, 1}, {772, 1}, {512, 1}, {768, 1}}));
    InputMapper::Update();
}

TEST(GamePadNameTest, WhichPadsAreTakenAndWhichAreXbox)
{
    struct Case {
        const char* mName;
        bool mbGamepad;
        bool mbAccepted;
        bool mbXbox;
        bool mbLogitech;
    };
    const Case cases[] = {
        {"Controller (XBOX 360 For Windows)", true, true, true, false},
        {"xusb gamepad", true, true, true, false},
        {"Logitech Dual Action", false, true, false, true},
        {"Generic Stick", false, false, false, false},
        {"Generic Pad", true, true, false, false},
    };
    for (const Case& c : cases) {
        const InputPC::PadKind kind = InputPC::ClassifyPad(c.mName, c.mbGamepad);
        EXPECT_EQ(kind.mbAccepted, c.mbAccepted) << c.mName;
        EXPECT_EQ(kind.mbXbox, c.mbXbox) << c.mName;
        EXPECT_EQ(kind.mbLogitech, c.mbLogitech) << c.mName;
    }
}

} // namespace
