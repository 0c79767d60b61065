// The dialog manager: the one top-level executor of the graph dialog system,
// present only while that system is enabled. It is stepped once per frame
// from the Periodic list, keeps every dialog that scripts start, defers
// stops asked for while it updates, runs the manager-wide callbacks (dialog
// begin and end, node begin and end, choices available and changed), cleans
// up after a dialog ends, and hands out the instance ids of new runs.
//
// Main thread only.
#pragma once

#include "core/Map.h"
#include "core/Periodic.h"
#include "core/String.h"
#include "core/UID.h"
#include "dialog/graph/DlgExecutor.h"

#include <cstdint>
#include <functional>
#include <vector>

class FunctionBase;

class DlgManager : public DlgExecutor, public UID::Generator, public Periodic {
public:
    // Node callback key that stands for every node kind.
    static constexpr int32_t kAllNodeTypes = 20;
    // mBehaviorFlags.
    enum : uint32_t { eAllowEndlessLangAliasChain = 1 };

    struct StopCommand {
        int32_t mInstanceID;
        bool mbRemoveNow;
        bool mbNotifyEnd;
    };

    // Null while the graph dialog system is off.
    static DlgManager* Get();
    // Engine start-up: creates the manager when the graph dialog system is
    // enabled and none exists, and registers the kinds.
    static void Initialize();
    // Engine shutdown: empties the callbacks, removes every instance, clears
    // the kind tables and destroys the manager.
    static void Shutdown();

    void Update() override;
    void StopInstance(int32_t instanceID, bool removeNow, bool notifyEnd) override;
    void OnInstanceAdded(const Ptr<DlgInstance>& instance) override;
    void OnInstanceRemoved(const Ptr<DlgInstance>& instance) override;

    // Scene teardown and save-game restore: every dialog ends at once.
    void StopAllDialogs();
    // Forgets every execution count and other state of "all_dlg_state.prop".
    static void ClearRuntimeState();

    // The callback lists own what they are given; each is called with the
    // instance id (an int), in the order added.
    void AddDialogBeginCallback(FunctionBase* callback) { mDialogBegin.push_back(callback); }
    void AddDialogEndCallback(FunctionBase* callback) { mDialogEnd.push_back(callback); }
    void AddChoicesAvailableCallback(FunctionBase* callback) { mChoicesAvailable.push_back(callback); }
    void AddChoicesChangedCallback(FunctionBase* callback) { mChoicesChanged.push_back(callback); }
    void CallChoicesAvailableCallbacks(int32_t instanceID) { CallAll(mChoicesAvailable, instanceID); }
    void CallChoicesChangedCallbacks(int32_t instanceID) { CallAll(mChoicesChanged, instanceID); }
    void SetNodeBeginCallback(int32_t nodeTypeID, const String& functionName);
    void SetNodeEndCallback(int32_t nodeTypeID, const String& functionName);
    void NotifyNodeBegin(int32_t nodeTypeID, const Handle<Dlg>& dlg, const DlgObjID& nodeID, int32_t instanceID,
                         int32_t executionCount);
    void NotifyNodeEnd(int32_t nodeTypeID, const Handle<Dlg>& dlg, const DlgObjID& nodeID, int32_t instanceID,
                       int32_t executionCount);

    // Runs the work at once, or right after the update pass when called
    // inside it (script threads woken by a dialog's end resume there).
    void RunAfterUpdate(std::function<void()> work);
    bool IsUpdating() const { return mbUpdating; }
    // Lets language-line lookups follow alias chains of any length; nothing
    // clears it while the manager lives.
    void AllowEndlessLangAliasChain();

    bool mbInitialized = false;
    int32_t mChoreOwnerId = -1;
    uint32_t mBehaviorFlags = 0;

private:
    DlgManager();
    ~DlgManager() override;

    static void CallAll(const std::vector<FunctionBase*>& callbacks, int32_t instanceID);
    static void ClearList(std::vector<FunctionBase*>& callbacks);
    static void RunNodeCallback(const Map<int, String>& callbacks, int32_t nodeTypeID, const Handle<Dlg>& dlg,
                                const DlgObjID& nodeID, int32_t instanceID, int32_t executionCount);

    bool mbUpdating = false;
    DCArray<StopCommand> mStopCommands;
    std::vector<std::function<void()>> mAfterUpdate;

    std::vector<FunctionBase*> mDialogBegin;
    std::vector<FunctionBase*> mDialogEnd;
    std::vector<FunctionBase*> mChoicesAvailable;
    std::vector<FunctionBase*> mChoicesChanged;
    Map<int, String> mNodeBegin;
    Map<int, String> mNodeEnd;
};
