// The classic dialog run time's entry point. Scripts ask the one manager to
// run a dialog or a solo item of a dialog resource and get an instance id at
// once; the run starts at the manager's next per-frame update, is updated
// every frame, and is removed (and its end reported) in the update after it
// has ended. Each run is a DialogInstance, which plays either interactive
// dialogs (one DialogDialogInstance per dialog it has entered) or one solo
// item, owns the run's background chores and tells its waiters when it ends.
//
// Nothing here runs while the graph dialog system is selected. Main thread
// only.
#pragma once

#include "core/Callback.h"
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "lang/DialogInstanceID.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class DialogDialogInstance;
class DialogItem;
class DialogItemInstance;
class DialogResource;
class PlaybackController;
class PropertySet;
class Symbol;
class Z4Texture;

class DialogInstance {
public:
    // Tags the playback controllers created for a run (object data named
    // "dialog_instance").
    using InstanceID = DialogInstanceID;
    struct BGChoreState {
        DArray<int> mPriorityStack;
        Ptr<PlaybackController> mChorePBC;
    };

    DialogInstance(const Handle<DialogResource>& resource, FunctionBase* newChoicesCallback);
    DialogInstance(const DialogInstance&) = delete;
    DialogInstance& operator=(const DialogInstance&) = delete;
    ~DialogInstance();

    void RunDialog(const String& name, const String& branchName);
    void RunSoloItem(const String& name);
    void Update();
    void End();
    void Release();

    void SetActiveBranch(const String& dialogName, const String& branchName);
    DialogDialogInstance* GetActiveDialogInstance() const;
    DialogDialogInstance* FindDialogInstance(const String& dialogName) const;
    DialogItemInstance* GetCurrentItemInstance() const;
    DialogItemInstance* GetSoloItemInstance() const { return mpSoloItemInstance; }
    bool GetNotifyDialogUI() const { return mbNotifyDialogUI; }
    void SetNotifyDialogUI(bool notify) { mbNotifyDialogUI = notify; }
    bool IsFinished() const { return mbFinished; }
    const String& GetActiveDialogName() const { return mActiveDialogName; }
    DialogResource* GetResource() const;
    const Handle<DialogResource>& GetResourceHandle() const { return mhDialogResource; }
    void NotifyNewChoices();
    void OnTimedTextDone();

    bool HasBGChore(const String& choreName) const { return mBGChores.find(choreName) != mBGChores.end(); }
    int PlayBGChore(const String& choreName, int priority);
    void StopBGChore(const String& choreName);
    void RemoveAllBGChores();
    const Map<String, BGChoreState>& GetBGChores() const { return mBGChores; }

    int GetNumChoices() const;
    String GetChoiceDispText(int index) const;
    String GetChoiceFirstLine(int index) const;
    String GetChoiceName(int index) const;
    Handle<Z4Texture> GetChoiceTexture(int index) const;
    bool GetChoiceUserdata(int index, Symbol& out) const;
    void SelectChoice(int index);

    // Called with the id when the run ends; the list owns its callbacks.
    void AddEndCallback(FunctionBase* callback) { mEndCallbacks.Insert(nullptr, callback); }
    bool RemoveEndCallback(const FunctionBase& like);

    int32_t mID = -1;

private:
    DialogDialogInstance* CreateDialogInstance(const String& name, const String& branchName);
    void DeleteDialogInstances();
    class DialogBranchInstance* CurrentBranch() const;

    bool mbNotifyDialogUI = true;
    bool mbFinished = false;
    Handle<DialogResource> mhDialogResource;
    FunctionBase* mpNewChoicesCallback = nullptr;
    LinkedList<FunctionBase, 0> mEndCallbacks;
    Map<String, DialogDialogInstance*> mDialogInstances;
    String mActiveDialogName;
    DialogItemInstance* mpSoloItemInstance = nullptr;
    Map<String, BGChoreState> mBGChores;
    bool mbReleased = false;
};

// Described with its two members; the map of a run's chores is described
// too.
META_STRUCT_NAME(DialogInstance::BGChoreState);
META_DECLARE_BUILDER(DialogInstance::BGChoreState);

class DialogManager {
public:
    struct Pending {
        DialogInstance* mpInstance = nullptr;
        String mName;
        String mBranchName;
    };

    enum BehaviorFlags : int32_t {
        eBCEnterItemBehavior = 1,
        eBCItemExecuteBehavior = 2,
        eBGChoreBehaviorVersion2 = 4,
        eAllowDispTextForEmptyExchanges = 8,
    };
    // Exchange chores play at this priority.
    static constexpr int32_t kExchangeChorePriority = 9900;
    // Background chores of a dialog instance.
    static constexpr int32_t kDialogBGChorePriority = -998;

    static DialogManager& Get();

    DialogManager() = default;
    DialogManager(const DialogManager&) = delete;
    DialogManager& operator=(const DialogManager&) = delete;
    ~DialogManager();

    int RunDialog(const Handle<DialogResource>& resource, const String& name, const String& branchName);
    int RunDialog(const String& resourceName, const String& name, const String& branchName);
    bool ContinueDialog(int id, const String& dialogName, const String& branchName);
    bool Stop(int id);
    void StopAll();
    void Update();
    void Reset();
    void Initialize();
    void Shutdown();
    void ClearRuntimeState();

    DialogInstance* GetDialogInstance(int id) const;
    int GetInstanceID(const DialogInstance* instance) const;
    bool IsAnyRunning() const;
    DialogInstance* GetCurrentInstance() const;
    int GetCurrentOrSoloItemID() const;
    void GetSoloItemInstanceIDs(DArray<int>& out) const;
    int CountSoloItemInstances() const;
    bool IsSoloItemPending(int id) const { return mPending.find(id) != mPending.end(); }
    DialogItem* GetPendingSoloItem(int id) const;
    void AdvanceLine(int id);
    void AdvanceAllLines();

    void QueueRuntimeStateCleanup(const String& key);
    void SetExchangeRepeatedCallback(const String& functionName) { mExchangeRepeatedCallback = functionName; }
    void CallExchangeRepeatedCallback(int exchangeID);
    void SetChoreAgentRemap(const Map<String, String>& remap);
    static Handle<PropertySet> GetRuntimeStateHandle();
    // Ids stay unique across Reset in a game; tests start each case from 1.
    void ResetInstanceIDsForTests() { mNextID = 1; }

    bool HasBehavior(int32_t bit) const { return (mBehaviorFlags & bit) != 0; }
    void SetBehavior(int32_t bit) { mBehaviorFlags |= bit; }

    int32_t mBehaviorFlags = 0;
    int32_t mCurrentID = -1;
    int32_t mCreatingForInstanceID = -1;
    Map<String, String> mChoreAgentRemap;
    String mExchangeRepeatedCallback;

    // Runs a script command (the script host fills it in); null runs nothing.
    static inline void (*spExecuteCommand)(const String& text) = nullptr;
    static void ExecuteScript(const String& text);

private:
    int NextInstanceID();
    void StartPending();
    static void FreeInstance(DialogInstance* instance);
    void DropPendingDialog();

    Map<int, DialogInstance*> mInstances;
    Map<int, Pending> mPending;
    DCArray<String> mRuntimeStateCleanup;
    int32_t mPendingDialogID = -1;
    Pending mPendingDialog;
    int32_t mbPendingIsContinue = 0;
    int32_t mNextID = 1;
};

// A waiting run is described with no members, so that the manager's maps of
// waiting and running runs can be listed like any other container.
META_STRUCT_NAME(DialogManager::Pending);
META_DECLARE_BUILDER(DialogManager::Pending);
META_CLASS_NAME(DialogInstance);
