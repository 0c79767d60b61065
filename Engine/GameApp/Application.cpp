#include "GameApp/Application.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "platform/Platform.h"
#include "platform/os/OsThread.h"

bool Application::sbQuit = false;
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
    if (sbInitialized)
        return true;
    // The timer resolution, COM and the common controls of the original
    // system have no counterpart here: the clocks are exact and there is no
    // component model to start.
    if (Platform* platform = Platform::Get()) {
        if (!platform->Initialize())
            return false;
    }
    EngineHooks& hooks = EngineHooks::Get();
    if (hooks.mpInitializeWindowing != nullptr)
        hooks.mpInitializeWindowing();
    sbInitialized = true;
    sbShutDown = false;
    return true;
}

void Application::Run()
{
    EngineHooks& hooks = EngineHooks::Get();
    sbQuit = false;
    for (;;) {
        if (!GameEngine::IsSuspended()) {
            if (!GameEngine::Loop() || GameEngine::IsResetRequested())
                PostQuitMessage(1);
        }
        if (Platform* platform = Platform::Get())
            platform->PerPassUpdate();
        GameEngine::PollHardwareExits(false);

        const bool windowActive = hooks.mpIsGameWindowActive != nullptr && hooks.mpIsGameWindowActive();
        bool show = true;
        if (windowActive && hooks.mpWantsSystemCursor != nullptr)
            show = hooks.mpWantsSystemCursor();
        if (show != sbSystemCursorShown)
            SetSystemCursorVisible(show);

        if (!windowActive && !sbActive && hooks.mpWaitForMessage != nullptr && MessageQueue().empty())
            hooks.mpWaitForMessage();
        else
            OS::SleepMs(0);

        PumpMessages();
        for (IdleHandler* handler : GetIdleHandlers())
            handler->OnIdle();
        if (sbQuit)
            return;
    }
}

void Application::PumpMessages()
{
    EngineHooks& hooks = EngineHooks::Get();
    if (hooks.mpPollSystemMessages != nullptr)
        hooks.mpPollSystemMessages();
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
        if (!handled && spDispatcher != nullptr)
            spDispatcher(message);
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
    // On a reset the windowing library stays for the next cycle.
    EngineHooks& hooks = EngineHooks::Get();
    if (!GameEngine::IsResetRequested() && hooks.mpShutdownWindowing != nullptr)
        hooks.mpShutdownWindowing();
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

void SetSystemCursorVisible(bool visible)
{
    sbSystemCursorShown = visible;
    EngineHooks& hooks = EngineHooks::Get();
    if (hooks.mpShowSystemCursor == nullptr)
        return;
    // The system keeps a display count: show until it is 0 or more, hide
    // until it drops below 0. Bounded, so a system whose count does not move
    // cannot hang the loop.
    for (int i = 0; i < 64; ++i) {
        const int32_t count = hooks.mpShowSystemCursor(visible);
        if (visible ? count >= 0 : count < 0)
            break;
    }
}

bool IsSystemCursorVisible()
{
    return sbSystemCursorShown;
}
