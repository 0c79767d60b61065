// Sleep handlers: work outside the script that a sleeping script thread waits
// for. The thread owns its handler; the host polls it once per frame and,
// once it is done, pushes its results to the thread and wakes it.
//
// A handler is ended with Destroy, never with delete: a threaded handler
// whose worker still runs hands itself to the worker, which deletes it when
// Run has returned, so a killed thread or a host shutdown never frees the
// handler under its worker.
#pragma once

#include "core/EventWin32.h"
#include "core/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>

struct lua_State;

class ScriptSleepHandler {
public:
    ScriptSleepHandler() = default;
    ScriptSleepHandler(const ScriptSleepHandler&) = delete;
    ScriptSleepHandler& operator=(const ScriptSleepHandler&) = delete;

    // Once per frame while the thread sleeps; answers whether the work is
    // done. The base does nothing.
    virtual bool Update() { return false; }
    // Pushes the values the woken thread receives; the base pushes none.
    virtual void PushResults(lua_State* L) {}
    // Ends the handler (main thread).
    virtual void Destroy() { delete this; }

    bool IsDone() const { return mbDone; }

protected:
    virtual ~ScriptSleepHandler() = default;

    bool mbDone = false;
};

struct ScriptSleepHandlerDeleter {
    void operator()(ScriptSleepHandler* handler) const
    {
        if (handler != nullptr)
            handler->Destroy();
    }
};
using ScriptSleepHandlerPtr = std::unique_ptr<ScriptSleepHandler, ScriptSleepHandlerDeleter>;

// Runs its work (Run, of the derived class) on a worker thread of its own.
// Run writes only the handler's own result fields; the main thread reads them
// only after Update has seen the completion event set.
class ScriptSleepHandlerThreaded : public ScriptSleepHandler {
public:
    ScriptSleepHandlerThreaded();

    // Starts the worker once the fields Run reads are set. False when started
    // before or when no thread can be made; the event is then never set.
    bool Start();
    // Sets the done flag once the event is set.
    bool Update() override;
    void Destroy() override;

protected:
    ~ScriptSleepHandlerThreaded() override;
    // Worker thread.
    virtual void Run() = 0;

private:
    static int ThreadEntry(void* handler);
    // Drops one owner; the last one deletes the handler.
    void Release();

    Thread mThread;
    EventWin32 mEvent;
    // The main thread's hold plus the worker's while it runs.
    std::atomic<int32_t> mOwners{1};
};
