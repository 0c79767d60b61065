// Script threads waiting on dialogs: a thread sleeps until a classic dialog
// instance or a dialog-graph instance ends. The end callback stays on the
// instance (which owns it) and shares one small state with the thread's
// sleep handler, so either side may go first.
#include "script/ScriptManager.h"

#include "core/Callback.h"
#include "dialog/classic/run/DialogInstances.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "script/ScriptThread.h"
#include "script/SleepHandler.h"

#include <memory>

namespace {

struct DialogWaitState {
    bool mbEnded = false;
    bool mbHandlerGone = false;
};

// With wakeOnPoll the host's poll wakes the thread once the dialog has
// ended; without, the end callback wakes it.
class DialogWaitHandler : public ScriptSleepHandler {
public:
    explicit DialogWaitHandler(bool wakeOnPoll)
        : mpState(std::make_shared<DialogWaitState>()), mbWakeOnPoll(wakeOnPoll)
    {
    }
    bool Update() override
    {
        if (mbWakeOnPoll)
            mbDone = mpState->mbEnded;
        return mpState->mbEnded;
    }

    std::shared_ptr<DialogWaitState> mpState;
    const bool mbWakeOnPoll;

protected:
    ~DialogWaitHandler() override { mpState->mbHandlerGone = true; }
};

// A classic dialog's end: the host wakes the thread at its next update.
class DialogEndedCallback : public FunctionBase {
public:
    explicit DialogEndedCallback(std::shared_ptr<DialogWaitState> state) : mpState(std::move(state)) {}
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { OnDialogEnded(); }

private:
    void OnDialogEnded() { mpState->mbEnded = true; }

    std::shared_ptr<DialogWaitState> mpState;
};

// A dialog graph's end: the thread resumes right after the dialog manager's
// pass (at once outside it), so a script waiting on a dialog goes on in the
// frame the dialog ends. The thread is held by plain pointer: while the
// handler lives, its thread (which owns it) lives too.
class DlgEndedCallback : public FunctionBase {
public:
    DlgEndedCallback(ScriptThread* thread, std::shared_ptr<DialogWaitState> state)
        : mpThread(thread), mpState(std::move(state))
    {
    }
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void*, MetaClassDescription*) override { OnDlgEnded(); }

private:
    void OnDlgEnded()
    {
        if (mpState->mbHandlerGone || mpState->mbEnded)
            return;
        mpState->mbEnded = true;
        ScriptThread* thread = mpThread;
        std::shared_ptr<DialogWaitState> state = mpState;
        auto wake = [thread, state] {
            if (!state->mbHandlerGone)
                ScriptManager::WakeThread(thread, 0);
        };
        if (DlgManager* manager = DlgManager::Get())
            manager->RunAfterUpdate(wake);
    }

    ScriptThread* mpThread;
    std::shared_ptr<DialogWaitState> mpState;
};

} // namespace

bool ScriptManager::WaitForDialogInstance(ScriptThread* thread, int32_t instanceID)
{
    DialogInstance* instance = thread != nullptr ? DialogManager::Get().GetDialogInstance(instanceID) : nullptr;
    if (instance == nullptr)
        return false;
    auto* handler = new DialogWaitHandler(true);
    instance->AddEndCallback(new DialogEndedCallback(handler->mpState));
    WaitForSleepHandler(thread, handler);
    return true;
}

bool ScriptManager::WaitForDlgInstance(ScriptThread* thread, int32_t instanceID)
{
    DlgManager* manager = DlgManager::Get();
    if (thread == nullptr || manager == nullptr || instanceID == -1)
        return false;
    Ptr<DlgInstance> instance = manager->FindInstance(instanceID);
    if (!instance)
        return false;
    auto* handler = new DialogWaitHandler(false);
    instance->AddEndCallback(new DlgEndedCallback(thread, handler->mpState));
    WaitForSleepHandler(thread, handler);
    return true;
}
