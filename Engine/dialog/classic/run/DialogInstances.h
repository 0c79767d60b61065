// The run-time instances of dialogs, branches and items. A dialog instance
// keeps a stack of branch instances (a jump pushes, an ended branch pops);
// a branch plays one enter item, offers its items as choices until one ends
// the branch, jumps or ends the dialog, then plays one exit item; an item
// instance plays one exchange per visit, chosen by the item's playback
// mode, as a chore or as timed text.
//
// What must outlive an instance (an item's current exchange, whether it is
// still shown, which exchanges were used) is kept in a nested property set
// of "runtime_dialog_logic.prop" keyed by the element's UID, whose parent is
// the kind's default set. Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "dialog/classic/DialogResource.h"
#include "meta/Handle.h"

#include <cstdint>

class Chore;
class DialogBase;
class DialogBranch;
class DialogDialog;
class DialogExchange;
class DialogInstance;
class DialogItem;
class PlaybackController;
class PropertySet;
class Z4Texture;

class DialogBaseInstanceCommon {
public:
    DialogBaseInstanceCommon(DialogBase* element, const String& name, int instanceID, int priority);
    DialogBaseInstanceCommon(const DialogBaseInstanceCommon&) = delete;
    DialogBaseInstanceCommon& operator=(const DialogBaseInstanceCommon&) = delete;
    virtual ~DialogBaseInstanceCommon();
    virtual void Suspend() {}
    virtual void Resume() {}

    PropertySet* GetRuntimeProps();
    bool HasRuntimeProps() const;
    DialogInstance* GetDialogInstance() const;
    const String& GetStateName() const { return mName; }
    int GetPriority() const { return mPriority; }

protected:
    bool BeginBGChore();
    void EndBGChore();

    DialogBase* mpBase;
    String mName;
    int mInstanceID;
    bool mbBGChoreBegun = false;
    bool mbSuspended = false;
    int mPriority;
    bool mbStartedBGChore = false;
};

template <class T>
class DialogBaseInstance : public DialogBaseInstanceCommon {
public:
    DialogBaseInstance(T* element, const String& name, int instanceID, int priority)
        : DialogBaseInstanceCommon(element, name, instanceID, priority),
          mpElement(element)
    {
    }
    T* GetElement() const { return mpElement; }

protected:
    T* mpElement;
};

class DialogItemInstance : public DialogBaseInstance<DialogItem> {
public:
    DialogItemInstance(DialogItem* item, const String& name, int instanceID, int priority);
    ~DialogItemInstance() override;

    void Start();
    void Update();
    bool IsFinished(String& branchJump) const;
    bool IsFinished() const { return mbFinished; }
    int GetExitValue() const { return mExitValue; }
    void OnExchangeDone(bool done);
    void RequestAdvanceLine() { mbAdvanceLineRequested = true; }
    bool IsVisible();
    void ResetToFirstExchange();
    String GetDisplayText();
    String GetFirstLineText();
    Handle<Z4Texture> GetTexture();
    PlaybackController* GetExchangeController() const { return mpExchangeController.Get(); }

    int GetCurrentExchangeIndex();
    void SetCurrentExchangeIndex(int index);
    void SetVisible(bool visible);
    bool IsExchangeUsed(int index);
    void SetExchangeUsed(int index, bool used);
    void CollectUnusedExchanges(int first, int last, DCArray<int>& out);
    int CountPlayableExchanges() const;
    DialogExchange* GetCurrentExchange();
    bool AdvanceToNextExchange();
    void ResetExchanges(int exclude);

    // The chore controller's completion.
    void OnControllerCompleted();

private:
    void Finish();
    bool EnsurePlayableExchange();
    bool ExchangePlayable(int index) const;
    int PickRandom(const DCArray<int>& candidates) const;

    bool mbExchangeDone = false;
    bool mbFinished = false;
    bool mbAdvanceLineRequested = false;
    bool mbExchangeStarted = false;
    bool mbExchangeBegun = false;
    String mBranchJump;
    Ptr<PlaybackController> mpExchangeController;
    int mExitValue = 0;
};

class DialogBranchInstance : public DialogBaseInstance<DialogBranch> {
public:
    DialogBranchInstance(DialogBranch* branch, const String& name, int instanceID, int priority);
    ~DialogBranchInstance() override;

    void Step();
    void Update();
    void SelectChoice(int index);
    void Suspend() override;
    void Resume() override;
    void LeaveForJump();

    int GetNumChoices() const { return mChoices.GetSize(); }
    String GetChoiceDispText(int index);
    String GetChoiceFirstLine(int index);
    String GetChoiceName(int index) const;
    Handle<Z4Texture> GetChoiceTexture(int index);
    DialogItem* GetChoice(int index) const { return mChoices[index]; }
    DialogItemInstance* GetItemInstance() const { return mpItemInstance; }
    void SetPendingJump(const String& branch) { mPendingJump = branch; }

    int mStatus = 0;
    int mExitResult = 0;
    String mJumpTarget;

private:
    DialogItem* FindEnterItem() const;
    DialogItem* FindFallbackEnterItem() const;
    DialogItem* FindExitItem() const;
    DialogItem* FindFallbackExitItem() const;
    bool FallbackHolds(int input) const;
    void StartItem(DialogItem* item, int mode);
    void RunExitItem();

    bool mbPrepared = false;
    bool mbBegun = false;
    bool mbExitScriptRun = false;
    bool mbEnterPhaseDone = false;
    bool mbExitPhaseDone = false;
    int mExitTrigger = 0;
    int mItemMode = 0;
    DialogItemInstance* mpItemInstance = nullptr;
    DCArray<DialogItem*> mChoices;
    String mPendingJump;
};

class DialogDialogInstance : public DialogBaseInstance<DialogDialog> {
public:
    DialogDialogInstance(DialogDialog* dialog, const String& name, int instanceID, int priority,
                         const String& startBranch);
    ~DialogDialogInstance() override;

    DialogBranchInstance* GetCurrentBranchInstance() const;
    void Step();
    void Update();
    void SetBranch(const String& name);
    void OnTimedTextDone();
    bool IsFinished() const { return mbFinished; }
    void Suspend() override;
    void Resume() override;
    int GetStackSize() const { return mBranchStack.GetSize(); }

private:
    void Finish();
    void Pop();
    void Push(DialogBranch* branch);
    void DeleteBranches();

    DCArray<DialogBranchInstance*> mBranchStack;
    bool mbFinished = false;
};
