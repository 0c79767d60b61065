// Application: the thin application layer around the engine. Initialize
// prepares the process once per engine cycle, Run is the one loop of the
// program (a frame per pass unless the engine is suspended, then the hardware
// exits, the system cursor, the window messages and the idle handlers), and
// Shutdown undoes the preparation. Run has one exit only: the quit message
// taken from the queue.
//
// Window messages reach the queue through the windowing hooks (EngineHooks);
// without a window the queue holds only what the engine posts itself.
#pragma once

#include "core/List.h"

#include <cstdint>

// The exit status of a game that could not start (its script or its first
// scene failed), as of one started without its game data.
constexpr int32_t kNotStartedExitStatus = 1;

class Application {
public:
    // A window message in the system's form.
    struct Message {
        uint32_t mMessage = 0;
        uint64_t mWParam = 0;
        int64_t mLParam = 0;
    };

    enum : uint32_t {
        eMessageQuit = 0x0012,
        eMessageKeyDown = 0x0100,
        eMessageSysKeyDown = 0x0104,
    };
    // Bit 30 of a key message's second parameter: the key was already down.
    static constexpr int64_t kPreviousKeyState = int64_t(1) << 30;

    class MessageFilter {
    public:
        virtual ~MessageFilter() = default;
        // True: the message is handled and not dispatched.
        virtual bool PreTranslateMessage(Message& message) = 0;
    };

    class IdleHandler {
    public:
        virtual ~IdleHandler() = default;
        virtual void OnIdle() = 0;
    };

    // Receives the messages that no filter claims.
    using Dispatcher = void (*)(const Message& message);

    static bool Initialize(void* moduleHandle);
    static void Run();
    static void PumpMessages();
    static void Shutdown();

    static void PostMessage(const Message& message);
    static void PostQuitMessage(int32_t exitCode);
    // The program's exit status once the loop ends (0 unless set; each
    // engine cycle starts at 0): a game that could not start says so to
    // whoever started it.
    static void SetExitStatus(int32_t status);
    static int32_t GetExitStatus();

    // The lists must not shrink while they are walked.
    static List<MessageFilter*>& GetMessageFilters();
    static List<IdleHandler*>& GetIdleHandlers();
    static void SetDispatcher(Dispatcher dispatcher);

    static bool sbQuit;
    static int32_t sExitStatus;
    static bool sbInitialized;
    static bool sbShutDown;
    static bool sbActive;
};

// Records the wanted state and asks the system until it takes effect.
void SetSystemCursorVisible(bool visible);
bool IsSystemCursorVisible();
