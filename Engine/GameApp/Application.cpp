#include "GameApp/Application.h"

#include "GameApp/GameEngine.h"
#include "platform/GameWindowSDL.h"
#include "platform/Platform.h"
#include "core/Console.h"
#include "platform/os/OsPlayerTexts.h"
#include "platform/os/OsSingleInstance.h"
#include "platform/os/OsThread.h"
#include "platform/os/OsTime.h"

bool Application::sbQuit = false;
int32_t Application::sExitStatus = 0;
bool Application::sbInitialized = false;
bool Application::sbShutDown = false;
bool Application::sbActive = false;

namespace {

// Mirrors what the loop last asked the system for.
bool sbSystemCursorShown = true;
Application::Dispatcher spDispatcher = nullptr;

List<Application::Message>& MessageQueue()
{
    static List<Application::Message> sQueue;
    return sQueue;
}

bool IsRepeatedKeyDown(const Application::Message& message)
{
    return (message.mMessage == Application::eMessageKeyDown || message.mMessage == Application::eMessageSysKeyDown) &&
           (message.mLParam & Application::kPreviousKeyState) != 0;
}

// A window that is not active lets the loop wait this long for a message;
// bounded, so that a window that never gets the focus cannot stop the game.
constexpr int32_t kMessageWaitMs = 100;

void PostWindowMessage(const WindowMessage& message)
{
    Application::Message posted;
    posted.mMessage = message.mMessage;
    posted.mWParam = message.mWParam;
    posted.mLParam = message.mLParam;
    Application::PostMessage(posted);
}

// The window procedure: the game window's handlers and its mode; a close
// that they leave destroys the system window, as the default procedure does.
void DispatchToGameWindow(const Application::Message& message)
{
    auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent());
    if (window == nullptr)
        return;
    WindowMessage windowMessage;
    windowMessage.mMessage = message.mMessage;
    windowMessage.mWParam = message.mWParam;
    windowMessage.mLParam = message.mLParam;
    int32_t result = 0;
    if (!window->ProcessMessage(windowMessage, result) && message.mMessage == eWM_Close)
        window->Destroy();
}

// The system cursor over the window: cursor 0 inside the viewport and the
// window asking for it.
bool WantsSystemCursor(const GameWindow& window)
{
    float x = 0.0f;
    float y = 0.0f;
    GameWindow::GetCursorPosNormalized(0, x, y);
    const bool inside = x >= 0.0f && x <= 1.0f && y >= 0.0f && y <= 1.0f;
    return inside && window.GetSystemCursorFlag() != 0;
}

// A second start of the game asks for the window through the instance lock;
// looked for a few times a second.
constexpr uint32_t kForwardRequestPollMs = 250;

void ComeForwardOnRequest()
{
    static uint32_t sLastPoll = 0;
    const uint32_t now = OS::GetMilliseconds();
    if (now - sLastPoll < kForwardRequestPollMs)
        return;
    sLastPoll = now;
    if (!OS::TakeSingleInstanceRequest())
        return;
    auto* window = static_cast<GameWindow_PC*>(GameWindow::GetCurrent());
    if (window == nullptr || !window->HasSystemWindow() || window->IsHeadless()) {
        ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextStartedAgainNoWindow).c_str() << "\n";
        return;
    }
    ConsoleLog(0) << OS::GetPlayerText(OS::ePlayerTextStartedAgainWindow).c_str() << "\n";
    window->Show(1);
    window->SetFocus();
}

} // namespace

List<Application::MessageFilter*>& Application::GetMessageFilters()
{
    static List<MessageFilter*> sFilters;
    return sFilters;
}

List<Application::IdleHandler*>& Application::GetIdleHandlers()
{
    static List<IdleHandler*> sHandlers;
    return sHandlers;
}

void Application::SetDispatcher(Dispatcher dispatcher)
{
    spDispatcher = dispatcher;
}

bool Application::Initialize(void* /*moduleHandle*/)
{
    sbQuit = false;
    sExitStatus = 0;
    if (sbInitialized)
        return true;
    // The timer resolution, COM and the common controls of the original
    // system have no counterpart here: the clocks are exact and there is no
    // component model to start.
    if (Platform* platform = Platform::Get()) {
        if (!platform->Initialize())
            return false;
    }
    WindowSystem::Initialize();
    sbInitialized = true;
    sbShutDown = false;
    return true;
}

void Application::Run()
{
    sbQuit = false;
    for (;;) {
        if (!GameEngine::IsSuspended()) {
            if (!GameEngine::Loop() || GameEngine::IsResetRequested())
                PostQuitMessage(1);
        }
        if (Platform* platform = Platform::Get())
            platform->PerPassUpdate();
        GameEngine::PollHardwareExits(false);

        GameWindow* window = GameWindow::GetCurrent();
        const bool windowActive = window != nullptr && window->IsActive();
        bool show = true;
        if (windowActive)
            show = WantsSystemCursor(*window);
        if (show != sbSystemCursorShown)
            SetSystemCursorVisible(show);

        if (!windowActive && !sbActive && MessageQueue().empty())
            WindowSystem::WaitForMessage(kMessageWaitMs);
        else
            OS::SleepMs(0);

        PumpMessages();
        ComeForwardOnRequest();
        for (IdleHandler* handler : GetIdleHandlers())
            handler->OnIdle();
        if (sbQuit)
            return;
    }
}

void Application::PumpMessages()
{
    WindowSystem::PollMessages(&PostWindowMessage);
    List<Message>& queue = MessageQueue();
    while (!queue.empty()) {
        Message message = queue.front();
        queue.pop_front();
        // A held key gives one key-down, not a stream.
        if (IsRepeatedKeyDown(message))
            continue;
        bool handled = false;
        List<MessageFilter*>& filters = GetMessageFilters();
        for (auto it = filters.rbegin(); it != filters.rend() && !handled; ++it)
            handled = (*it)->PreTranslateMessage(message);
        if (!handled)
            (spDispatcher != nullptr ? spDispatcher : &DispatchToGameWindow)(message);
        if (message.mMessage == eMessageQuit) {
            sbQuit = true;
            return;
        }
    }
}

void Application::Shutdown()
{
    if (sbShutDown)
        return;
    // The window system stays until the game window has gone (engine
    // shutdown), and for the next cycle on a reset.
    sbInitialized = false;
    sbShutDown = true;
}

void Application::PostMessage(const Message& message)
{
    MessageQueue().push_back(message);
}

void Application::PostQuitMessage(int32_t exitCode)
{
    Message message;
    message.mMessage = eMessageQuit;
    message.mWParam = static_cast<uint64_t>(static_cast<int64_t>(exitCode));
    PostMessage(message);
}

void Application::SetExitStatus(int32_t status)
{
    sExitStatus = status;
}

int32_t Application::GetExitStatus()
{
    return sExitStatus;
}

void SetSystemCursorVisible(bool visible)
{
    sbSystemCursorShown = visible;
    // The system keeps a display count: show until it is 0 or more, hide
    // until it drops below 0. Bounded, so a system whose count does not move
    // cannot hang the loop.
    for (int i = 0; i < 64; ++i) {
        const int32_t count = WindowSystem::ShowSystemCursor(visible);
        if (visible ? count >= 0 : count < 0)
            break;
    }
}

bool IsSystemCursorVisible()
{
    return sbSystemCursorShown;
}
