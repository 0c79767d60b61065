/*
 * Runs classic dialogs as nested instances: a dialog holds a stack of branches, and each branch
 * holds at most one item instance, which plays one exchange. Updates pass down from dialog to
 * item, and finished flags, exit values and jump targets are read on the way back up. Progress
 * that must outlast an instance, such as the current exchange and visibility, is kept in the
 * manager's runtime state under the element's key, so temporary instances of an element share it
 * with the running one. Pushing a branch does not start it; a Step call must follow.
 */
#include "dialog/classic/run/DialogInstances.h"

#include "dialog/classic/DialogDescriptions.h"
#include "lang/LanguageDescriptions.h"
#include "anim/ChoreDescriptions.h"
#include "anim/Chore.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "dialog/Rule.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/run/DialogManager.h"
#include "dialog/classic/run/DialogUI.h"
#include "lang/Subtitle.h"
#include "meta/PropertySet.h"
#include "render/Z4Texture.h"
#include "scene/ChoreInst.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

ConsoleBase& Log()
{
    return ConsoleLog(0, DialogNames::kChannel);
}

DialogManager& Manager()
{
    return DialogManager::Get();
}

DialogUI& UI()
{
    return DialogUI::Get();
}

// Calls OnControllerCompleted of its item instance.
class ExchangeDoneCallback : public FunctionBase {
public:
    explicit ExchangeDoneCallback(DialogItemInstance* item) : mpItem(item) {}
    void* GetObject() const override { return mpItem; }
    // Equality goes by item, which lets a callback made on the stack identify the registered one
    // for removal.
    bool IsEqual(const FunctionBase* other) const override
    {
        auto* same = dynamic_cast<const ExchangeDoneCallback*>(other);
        return same != nullptr && same->mpItem == mpItem;
    }
    void Call(void*, MetaClassDescription*) override { mpItem->OnControllerCompleted(); }

private:
    DialogItemInstance* mpItem;
};

} // namespace

// ---- Common base ---------------------------------------------------------------------------

DialogBaseInstanceCommon::DialogBaseInstanceCommon(DialogBase* element, const String& name, int instanceID,
                                                   int priority)
    : mpBase(element), mName(name), mInstanceID(instanceID), mPriority(priority)
{
    // The name is the key into the runtime state. Falling back to the element's unique ID gives
    // unnamed instances of the same element one shared property set.
    if (mName.empty())
        mName = String(static_cast<uint32_t>(element->mUID));
    // A removal still pending from an earlier instance is taken back.
    if (PropertySet* state = DialogManager::GetRuntimeStateHandle().Get())
        state->RestoreKey(Symbol(mName));
}

DialogBaseInstanceCommon::~DialogBaseInstanceCommon()
{
    PropertySet* state = DialogManager::GetRuntimeStateHandle().Get();
    if (state == nullptr || !HasRuntimeProps())
        return;
    const Symbol key(mName);
    PropertySet* own = state->GetKeyValuePtr<PropertySet>(key, false);
    if (own == nullptr)
        return;
    // An empty set is removed at once. Otherwise values equal to the parents' are dropped and the
    // entry is queued for the manager, which leaves time for a new instance of the element to take
    // the removal back.
    if (own->mKeyMap.begin() == own->mKeyMap.end()) {
        state->RemoveKey(key);
        return;
    }
    own->RemoveKeysMatchingParents();
    Manager().QueueRuntimeStateCleanup(mName);
}

bool DialogBaseInstanceCommon::HasRuntimeProps() const
{
    PropertySet* state = DialogManager::GetRuntimeStateHandle().Get();
    return state != nullptr && state->ExistKey(Symbol(mName), false);
}

// Returns the element's own property set and creates it on first use, so even a plain read through
// this method makes HasRuntimeProps true afterwards. The element's defaults become the parent of
// the new set, so lookups that include parents find them until a value is set here.
PropertySet* DialogBaseInstanceCommon::GetRuntimeProps()
{
    PropertySet* state = DialogManager::GetRuntimeStateHandle().Get();
    if (state == nullptr)
        return nullptr;
    const Symbol key(mName);
    if (PropertySet* own = state->GetKeyValuePtr<PropertySet>(key, false))
        return own;
    state->AddKey(key, MetaClassDescriptionStore<PropertySet>::Get());
    PropertySet* own = state->GetKeyValuePtr<PropertySet>(key, false);
    if (own != nullptr) {
        Handle<PropertySet> defaults = mpBase->GetDefaultProps();
        if (!defaults.IsEmpty())
            own->AddParent(defaults, false);
    }
    return own;
}

DialogInstance* DialogBaseInstanceCommon::GetDialogInstance() const
{
    return Manager().GetDialogInstance(mInstanceID);
}

// Returns true only on the call that moves this instance into the begun state. Begun and started
// are separate: when the dialog already has a chore of that name, the instance counts as begun but
// has started nothing, unless the version 2 behavior is on, which plays it regardless.
bool DialogBaseInstanceCommon::BeginBGChore()
{
    if (mbBGChoreBegun)
        return false;
    const Handle<Chore> own = mpBase->GetBackgroundChore(false);
    if (own.IsEmpty())
        return false;
    DialogInstance* instance = GetDialogInstance();
    const String& name = own.GetObjectName();
    if (instance != nullptr &&
        (Manager().HasBehavior(DialogManager::eBGChoreBehaviorVersion2) || !instance->HasBGChore(name))) {
        instance->PlayBGChore(name, mPriority);
        mbStartedBGChore = true;
    }
    mbBGChoreBegun = true;
    return true;
}

// Stops the chore only if this instance started it, so one begun by another level keeps running.
// The begun flag stays set, and a caller that wants the chore to start again later must clear it,
// as Suspend and LeaveForJump do.
void DialogBaseInstanceCommon::EndBGChore()
{
    if (!mbStartedBGChore)
        return;
    if (DialogInstance* instance = GetDialogInstance())
        instance->StopBGChore(mpBase->GetBackgroundChore(false).GetObjectName());
    mbStartedBGChore = false;
}

// ---- Dialog instance -----------------------------------------------------------------------

DialogDialogInstance::DialogDialogInstance(DialogDialog* dialog, const String& name, int instanceID, int priority,
                                           const String& startBranch)
    : DialogBaseInstance<DialogDialog>(dialog, name, instanceID, priority)
{
    // An empty name selects the dialog's own start branch. If no branch is found the stack stays
    // empty, and the first Step then finishes the dialog.
    DialogBranch* branch = startBranch.empty() ? dialog->GetStartBranch() : dialog->FindBranch(startBranch);
    if (branch != nullptr)
        Push(branch);
    else if (!startBranch.empty())
        Log() << "Error in DialogDialogInstance, unable to locate start branch " << startBranch;
}

DialogDialogInstance::~DialogDialogInstance()
{
    EndBGChore();
    DeleteBranches();
}

void DialogDialogInstance::DeleteBranches()
{
    while (mBranchStack.GetSize() > 0) {
        const int last = mBranchStack.GetSize() - 1;
        DialogBranchInstance* branch = mBranchStack[last];
        // The entry leaves the stack before the branch is deleted, so anything that asks for the
        // current branch during the deletion does not get the dying one.
        mBranchStack.RemoveElement(last);
        delete branch;
    }
}

void DialogDialogInstance::Push(DialogBranch* branch)
{
    // Steps of 20 leave room for the items, which run 10 above their branch. With a dialog
    // priority of 0 the first branch gets 20 and its items 30, and a branch stacked on it gets 40
    // and 50.
    const int priority = mPriority + 20 * (mBranchStack.GetSize() + 1);
    mBranchStack.Add(new DialogBranchInstance(branch, String(), mInstanceID, priority));
}

DialogBranchInstance* DialogDialogInstance::GetCurrentBranchInstance() const
{
    const int size = mBranchStack.GetSize();
    return size > 0 ? mBranchStack[size - 1] : nullptr;
}

void DialogDialogInstance::Finish()
{
    EndBGChore();
    DeleteBranches();
    mbFinished = true;
}

// Starts or continues the top branch. An empty stack means there is nothing left to run, which is
// how the dialog ends after its last branch has been popped.
void DialogDialogInstance::Step()
{
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    if (branch == nullptr) {
        Finish();
        return;
    }
    BeginBGChore();
    branch->Step();
}

void DialogDialogInstance::Pop()
{
    if (mBranchStack.GetSize() == 0) {
        Finish();
        return;
    }
    const int last = mBranchStack.GetSize() - 1;
    DialogBranchInstance* branch = mBranchStack[last];
    mBranchStack.RemoveElement(last);
    delete branch;
    // Stepping the branch underneath resets its jump status and offers its choices again. When the
    // stack is now empty, the same call finishes the dialog.
    Step();
}

// Lets the top branch run and then acts on its outcome. An exit result of 2 ends the dialog and 1
// drops the branch; with 0 the status decides, where 1 means the branch is done and 2 means it
// wants to jump.
void DialogDialogInstance::Update()
{
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    if (branch == nullptr)
        return;
    branch->Update();
    // Fetched again because scripts and rules run during the update can change the stack, for
    // instance through SetBranch.
    branch = GetCurrentBranchInstance();
    if (branch == nullptr)
        return;
    if (branch->mExitResult == 2) {
        Finish();
    } else if (branch->mExitResult == 1 || (branch->mExitResult == 0 && branch->mStatus == 1)) {
        Pop();
    } else if (branch->mExitResult == 0 && branch->mStatus == 2) {
        const String target = branch->mJumpTarget;
        if (DialogBranch* found = mpElement->FindBranch(target)) {
            // The jumping branch stays on the stack below its target, so the dialog returns to it
            // when the target is popped.
            branch->LeaveForJump();
            Push(found);
            Step();
        } else {
            Log() << "Error, attempt to jump to branch " << target << " failed, unable to find branch\n";
            Pop();
        }
    }
}

// Replaces the whole stack, unlike a jump, so there is no branch to return to. The new branch
// begins at the next Step, which is left to the caller.
void DialogDialogInstance::SetBranch(const String& name)
{
    DeleteBranches();
    // A name the dialog does not have leaves the stack empty: the dialog
    // finishes at its next step.
    if (DialogBranch* branch = mpElement->FindBranch(name))
        Push(branch);
}

// Ends an exchange that is shown as timed text. Having no chore, it has no controller whose
// completion would end it.
void DialogDialogInstance::OnTimedTextDone()
{
    DialogBranchInstance* branch = GetCurrentBranchInstance();
    if (branch != nullptr && branch->GetItemInstance() != nullptr)
        branch->GetItemInstance()->OnExchangeDone(true);
}

void DialogDialogInstance::Suspend()
{
    if (mbSuspended)
        return;
    mbSuspended = true;
    EndBGChore();
    // Cleared so that BeginBGChore in Resume starts the chore again instead of returning early.
    mbBGChoreBegun = false;
    for (DialogBranchInstance* branch : mBranchStack)
        branch->Suspend();
}

void DialogDialogInstance::Resume()
{
    if (!mbSuspended)
        return;
    BeginBGChore();
    for (DialogBranchInstance* branch : mBranchStack)
        branch->Resume();
    mbSuspended = false;
}

// ---- Branch instance -----------------------------------------------------------------------

DialogBranchInstance::DialogBranchInstance(DialogBranch* branch, const String& name, int instanceID, int priority)
    : DialogBaseInstance<DialogBranch>(branch, name, instanceID, priority)
{
}

DialogBranchInstance::~DialogBranchInstance()
{
    EndBGChore();
    mChoices.ClearElements();
    // The branch owns its item instance, whose destructor also stops an exchange chore that is
    // still playing.
    delete mpItemInstance;
    mpItemInstance = nullptr;
}

namespace {

DialogItem* ListItem(const DialogBranch* branch, DialogBranch::ListKind kind, int index)
{
    return branch->GetListItem(kind, index);
}

} // namespace

// Returns the first regular enter item that is playable. With the enter item behavior on, the
// first item in the list is taken without testing whether it is playable or a fallback.
DialogItem* DialogBranchInstance::FindEnterItem() const
{
    const DArray<int>& list = mpElement->mEnterItems;
    for (int i = 0; i < list.GetSize(); ++i) {
        DialogItem* item = ListItem(mpElement, DialogBranch::eEnterItems, i);
        if (item == nullptr)
            continue;
        if (Manager().HasBehavior(DialogManager::eBCEnterItemBehavior))
            return item;
        if (item->IsPlayable() && !item->mbFallbackModeOn)
            return item;
    }
    return nullptr;
}

DialogItem* DialogBranchInstance::FindExitItem() const
{
    const DArray<int>& list = mpElement->mExitItems;
    for (int i = 0; i < list.GetSize(); ++i) {
        DialogItem* item = ListItem(mpElement, DialogBranch::eExitItems, i);
        if (item != nullptr && item->IsPlayable() && !item->mbFallbackModeOn)
            return item;
    }
    return nullptr;
}

// Tells whether the regular items of a group have nothing to offer: 1 stands for the enter items,
// 2 for the choices and 3 for the exit items. Fallback items do not count as regular, so one
// fallback cannot hold back another.
bool DialogBranchInstance::FallbackHolds(int input) const
{
    switch (input) {
    case 1:
        return FindEnterItem() == nullptr;
    case 2:
        for (int i = 0; i < mpElement->mItems.GetSize(); ++i) {
            DialogItem* item = ListItem(mpElement, DialogBranch::eItems, i);
            if (item != nullptr && item->IsPlayable() && !item->mbFallbackModeOn)
                return false;
        }
        return true;
    case 3:
        return FindExitItem() == nullptr;
    default:
        return false;
    }
}

DialogItem* DialogBranchInstance::FindFallbackEnterItem() const
{
    const DArray<int>& list = mpElement->mEnterItems;
    for (int i = 0; i < list.GetSize(); ++i) {
        DialogItem* item = ListItem(mpElement, DialogBranch::eEnterItems, i);
        // A fallback input of 0 means the item's own group, here 1. Other values tie the item to
        // another group: with 3 it plays on entry only while no regular exit item is playable.
        if (item != nullptr && item->mbFallbackModeOn && item->IsPlayable() &&
            FallbackHolds(item->mFallbackInput != 0 ? item->mFallbackInput : 1))
            return item;
    }
    return nullptr;
}

DialogItem* DialogBranchInstance::FindFallbackExitItem() const
{
    const DArray<int>& list = mpElement->mExitItems;
    for (int i = 0; i < list.GetSize(); ++i) {
        DialogItem* item = ListItem(mpElement, DialogBranch::eExitItems, i);
        if (item != nullptr && item->mbFallbackModeOn && item->IsPlayable() &&
            FallbackHolds(item->mFallbackInput != 0 ? item->mFallbackInput : 3))
            return item;
    }
    return nullptr;
}

// Moves the branch to its next phase: reset and enter script on the first call, then one enter
// item, then the choices, and the exit when there are no choices. It is called again after each
// item that ends without a jump or exit, and when the dialog returns to this branch, so the flags
// keep the one-time parts from repeating.
void DialogBranchInstance::Step()
{
    mStatus = 0;
    BeginBGChore();
    if (!mbPrepared) {
        for (DialogBranch::ListKind kind : {DialogBranch::eItems, DialogBranch::eEnterItems, DialogBranch::eExitItems}) {
            const DArray<int>& list = mpElement->List(kind);
            for (int i = 0; i < list.GetSize(); ++i) {
                DialogItem* item = ListItem(mpElement, kind, i);
                if (item != nullptr && item->mbResetCurExchangeOnBranchReEntry) {
                    // A temporary instance is enough, since the reset is written to the shared
                    // runtime state. It must happen before any item is tested below, because those
                    // tests depend on the current exchange.
                    DialogItemInstance temporary(item, String(), mInstanceID, mPriority + 10);
                    temporary.ResetToFirstExchange();
                }
            }
        }
        mbPrepared = true;
    }
    if (!mbBegun) {
        UI().FireBranchBegin(mInstanceID);
        DialogManager::ExecuteScript(mpElement->mEnterScript);
        mbBegun = true;
    }
    DialogItem* enter = FindEnterItem();
    if (enter == nullptr)
        enter = FindFallbackEnterItem();
    // Update sets the flag once an enter item has finished, so a branch instance plays at most one
    // even if others are still playable.
    if (!mbEnterPhaseDone && enter != nullptr) {
        StartItem(enter, 0);
        return;
    }
    mbEnterPhaseDone = true;
    mChoices.ClearElements();
    for (int i = 0; i < mpElement->mItems.GetSize(); ++i) {
        DialogItem* item = ListItem(mpElement, DialogBranch::eItems, i);
        if (item != nullptr && item->IsPlayable() && !item->mbFallbackModeOn)
            mChoices.Add(item);
    }
    // Fallback choices are considered only when no regular choice is playable; the two kinds are
    // never offered together.
    if (mChoices.GetSize() == 0) {
        for (int i = 0; i < mpElement->mItems.GetSize(); ++i) {
            DialogItem* item = ListItem(mpElement, DialogBranch::eItems, i);
            if (item != nullptr && item->mbFallbackModeOn && item->IsPlayable() &&
                FallbackHolds(item->mFallbackInput != 0 ? item->mFallbackInput : 2))
                mChoices.Add(item);
        }
    }
    if (mChoices.GetSize() > 0) {
        if (DialogInstance* instance = GetDialogInstance())
            instance->NotifyNewChoices();
    } else {
        RunExitItem();
    }
}

// Mode records the phase the item belongs to: 0 for enter, 1 for a choice and 2 for exit. Update
// reads it when the item ends to know which phase is over. An item that cannot play still passes
// through here and is finished by the next Update.
void DialogBranchInstance::StartItem(DialogItem* item, int mode)
{
    delete mpItemInstance;
    mItemMode = mode;
    mpItemInstance = new DialogItemInstance(item, String(), mInstanceID, mPriority + 10);
    mpItemInstance->Start();
}

// The index refers to the choices collected by the last Step. One out of range is ignored, which
// covers a selection arriving after the choices were cleared.
void DialogBranchInstance::SelectChoice(int index)
{
    if (index >= 0 && index < mChoices.GetSize())
        StartItem(mChoices[index], 1);
}

void DialogBranchInstance::RunExitItem()
{
    DialogItem* exit = FindExitItem();
    if (exit == nullptr)
        exit = FindFallbackExitItem();
    // With the exit phase over, or nothing to play in it, the branch closes: the exit script runs
    // once, and the trigger becomes the exit result that the dialog reads. A trigger of 0 still
    // pops the branch, because the status is set to 1.
    if (mbExitPhaseDone || exit == nullptr) {
        if (!mbExitScriptRun) {
            DialogManager::ExecuteScript(mpElement->mExitScript);
            mbExitScriptRun = true;
        }
        UI().FireBranchEnd(mInstanceID);
        EndBGChore();
        mExitResult = mExitTrigger;
        mStatus = 1;
        return;
    }
    StartItem(exit, 2);
}

// Waits for the running item, takes over its results and decides what comes next. Without an item
// the branch is waiting for a choice, and only a requested jump has an effect.
void DialogBranchInstance::Update()
{
    if (mpItemInstance != nullptr) {
        mpItemInstance->Update();
        String jump;
        if (!mpItemInstance->IsFinished(jump))
            return;
        // A jump requested from outside waits for the item to finish and then replaces the item's
        // own jump.
        if (!mPendingJump.empty()) {
            jump = mPendingJump;
            mPendingJump = String();
        }
        // The stronger request wins: an item trigger of 1 with an exchange value of 2 gives 2.
        // Both are read before the item instance is deleted below.
        mExitTrigger = std::max(mpItemInstance->GetElement()->mExitTrigger, mpItemInstance->GetExitValue());
        mJumpTarget = jump;
        mStatus = 0;
        delete mpItemInstance;
        mpItemInstance = nullptr;
        mChoices.ClearElements();
        if (mItemMode == 0)
            mbEnterPhaseDone = true;
        else if (mItemMode == 2)
            mbExitPhaseDone = true;
        // An exit trigger comes before a jump, so an item that has both leaves the branch and its
        // jump is not taken.
        if (mExitTrigger != 0)
            RunExitItem();
        else if (!jump.empty())
            mStatus = 2;
        else if (mbExitPhaseDone && mStatus != 1)
            RunExitItem();
        // The item ended with no exit, no jump and no follow-up item. A dialog that has been
        // marked finished meanwhile closes this branch with trigger 2; otherwise Step offers the
        // next round of choices.
        if (mStatus == 0 && mpItemInstance == nullptr) {
            DialogInstance* instance = GetDialogInstance();
            if (instance != nullptr && instance->IsFinished()) {
                mExitTrigger = 2;
                RunExitItem();
            } else {
                Step();
            }
        }
        return;
    }
    if (!mPendingJump.empty()) {
        mJumpTarget = mPendingJump;
        mStatus = 2;
        mChoices.ClearElements();
        mPendingJump = String();
    }
}

void DialogBranchInstance::Suspend()
{
    if (mbSuspended)
        return;
    mbSuspended = true;
    EndBGChore();
    mbBGChoreBegun = false;
}

void DialogBranchInstance::Resume()
{
    if (!mbSuspended)
        return;
    BeginBGChore();
    mbSuspended = false;
}

// Called just before the target branch is pushed. Unless the branch lets its chore persist, the
// chore ends and the begun flag is cleared, so that Step starts it again when the dialog returns.
void DialogBranchInstance::LeaveForJump()
{
    if (!mpElement->mPersistBGChore && mbBGChoreBegun) {
        EndBGChore();
        mbBGChoreBegun = false;
    }
}

String DialogBranchInstance::GetChoiceDispText(int index)
{
    // The index must be within the current choices. The temporary instance reads the shared
    // runtime state, so the text belongs to the exchange that would play if the item were chosen.
    DialogItemInstance temporary(mChoices[index], String(), mInstanceID, mPriority + 10);
    return temporary.GetDisplayText();
}

String DialogBranchInstance::GetChoiceFirstLine(int index)
{
    DialogItemInstance temporary(mChoices[index], String(), mInstanceID, mPriority + 10);
    return temporary.GetFirstLineText();
}

String DialogBranchInstance::GetChoiceName(int index) const
{
    return mChoices[index]->mName;
}

Handle<Z4Texture> DialogBranchInstance::GetChoiceTexture(int index)
{
    DialogItemInstance temporary(mChoices[index], String(), mInstanceID, mPriority + 10);
    return temporary.GetTexture();
}

// ---- Item instance -------------------------------------------------------------------------

DialogItemInstance::DialogItemInstance(DialogItem* item, const String& name, int instanceID, int priority)
    : DialogBaseInstance<DialogItem>(item, name, instanceID, priority)
{
    // Without stored state this is the element's first use, or its state has been removed since.
    // Existing state is left alone, so creating a temporary instance does not restart the item's
    // exchanges.
    if (!HasRuntimeProps()) {
        ResetExchanges(-1);
        SetVisible(true);
    }
}

DialogItemInstance::~DialogItemInstance()
{
    if (PlaybackController* controller = mpExchangeController.Get()) {
        ExchangeDoneCallback like(this);
        // Removed before Kill, so that a completion reported while the chore is being stopped
        // cannot reach an item that is being destroyed.
        PlaybackController::RemoveCallback(controller->mCompletionCallbacks, like);
        if (controller->IsActive())
            controller->Kill();
        mpExchangeController = Ptr<PlaybackController>();
    }
}

// Returns -1 for an item without exchanges, and 0 when no index has been stored yet.
int DialogItemInstance::GetCurrentExchangeIndex()
{
    if (mpElement->mExchanges.GetSize() == 0)
        return -1;
    int index = 0;
    if (PropertySet* props = GetRuntimeProps())
        props->GetKeyValue<int32_t>(Symbol(DialogNames::kKeyExchangeIndex), &index, true);
    return index;
}

void DialogItemInstance::SetCurrentExchangeIndex(int index)
{
    const int32_t value = index;
    if (PropertySet* props = GetRuntimeProps())
        props->SetKeyValue<int32_t>(Symbol(DialogNames::kKeyExchangeIndex), &value, true);
}

void DialogItemInstance::SetVisible(bool visible)
{
    if (PropertySet* props = GetRuntimeProps())
        props->SetKeyValue<bool>(Symbol(DialogNames::kKeyVisible), &visible, true);
}

bool DialogItemInstance::IsExchangeUsed(int index)
{
    bool used = false;
    if (PropertySet* props = GetRuntimeProps())
        props->GetKeyValue<bool>(Symbol(String(DialogNames::kSoloPrefix) + String(index)), &used, true);
    // Each exchange has its own flag, keyed by the prefix followed by its index. A flag that was
    // never stored reads as unused.
    return used;
}

void DialogItemInstance::SetExchangeUsed(int index, bool used)
{
    if (PropertySet* props = GetRuntimeProps())
        props->SetKeyValue<bool>(Symbol(String(DialogNames::kSoloPrefix) + String(index)), &used, true);
}

void DialogItemInstance::CollectUnusedExchanges(int first, int last, DCArray<int>& out)
{
    for (int i = first; i <= last; ++i)
        if (!IsExchangeUsed(i))
            out.Add(i);
}

bool DialogItemInstance::ExchangePlayable(int index) const
{
    DialogExchange* exchange = mpElement->GetExchange(index);
    return exchange != nullptr && exchange->IsPlayable();
}

int DialogItemInstance::CountPlayableExchanges() const
{
    int count = 0;
    for (int i = 0; i < mpElement->mExchanges.GetSize(); ++i)
        if (ExchangePlayable(i))
            ++count;
    return count;
}

DialogExchange* DialogItemInstance::GetCurrentExchange()
{
    const int index = GetCurrentExchangeIndex();
    return index >= 0 ? mpElement->GetExchange(index) : nullptr;
}

int DialogItemInstance::PickRandom(const DCArray<int>& candidates) const
{
    const int n = candidates.GetSize();
    // The largest value, 32767, makes r exactly 1, and n * r would then be one past the end: with
    // four candidates it gives 4, which the clamp turns into 3. The list must not be empty.
    const double r = static_cast<double>(std::rand()) / 32767.0;
    const int at = std::min(n - 1, static_cast<int>(std::floor(n * r)));
    return candidates[std::max(0, at)];
}

// Starts a new cycle for the shuffling modes 3, 4 and 5: clears the used flags, picks a first
// exchange and marks it used. Other modes, and items with no playable exchange, are left as they
// are.
void DialogItemInstance::ResetExchanges(int exclude)
{
    const int mode = mpElement->mPlaybackMode.mVal;
    if (CountPlayableExchanges() == 0 || (mode != 3 && mode != 4 && mode != 5))
        return;
    const int count = mpElement->mExchanges.GetSize();
    for (int i = 0; i < count; ++i)
        SetExchangeUsed(i, false);
    DCArray<int> candidates;
    if (mode == 3 || mode == 5) {
        // Leaving out the excluded index avoids the same exchange twice in a row: with three
        // playable exchanges and 1 excluded, the candidates are 0 and 2. With a single playable
        // exchange every index is a candidate, so the pick itself may not be playable and has to
        // be tested later.
        const bool single = CountPlayableExchanges() <= 1;
        for (int i = 0; i < count; ++i)
            if (single || (i != exclude && ExchangePlayable(i)))
                candidates.Add(i);
    } else {
        // Mode 4 keeps the last exchange out of the shuffle, as it is the one repeated afterwards.
        // It is picked here only when none of the others is playable.
        for (int i = 0; i <= count - 2; ++i)
            if (ExchangePlayable(i))
                candidates.Add(i);
    }
    const int pick = candidates.GetSize() > 0 ? PickRandom(candidates) : count - 1;
    SetCurrentExchangeIndex(pick);
    SetExchangeUsed(pick, true);
}

void DialogItemInstance::ResetToFirstExchange()
{
    if (mpElement->mExchanges.GetSize() == 0)
        return;
    // For modes 3, 4 and 5 the reset that follows replaces this index with a random pick.
    SetCurrentExchangeIndex(0);
    ResetExchanges(-1);
    SetVisible(true);
}

// Stores the exchange for the next visit according to the playback mode and returns whether a
// playable one was found. Finish calls it after an exchange has played, and EnsurePlayableExchange
// when the stored one cannot play.
bool DialogItemInstance::AdvanceToNextExchange()
{
    const int cur = GetCurrentExchangeIndex();
    const int count = mpElement->mExchanges.GetSize();
    const int next = cur + 1;
    if (count == 0)
        return false;
    auto missing = [&](int index) {
        if (mpElement->GetExchange(index) != nullptr)
            return false;
        Log() << "Warning, error retrieving exchange ptr in DialogItemInstance::AdvanceToNextExchange\n";
        return true;
    };
    switch (mpElement->mPlaybackMode.mVal) {
    case 0:
        // Mode 0 loops in list order and tries the current exchange last: with three exchanges and
        // index 2 stored, the order is 0, 1, 2.
        for (int step = 0; step < count; ++step) {
            const int index = (next + step) % count;
            if (missing(index))
                return false;
            if (ExchangePlayable(index)) {
                SetCurrentExchangeIndex(index);
                return true;
            }
        }
        return false;
    case 1:
    case 2:
        // Modes 1 and 2 go through the list once. At the end the index stays on the last exchange,
        // so mode 1 repeats it, while mode 2 hides the item.
        for (int index = next; index < count; ++index) {
            SetCurrentExchangeIndex(index);
            if (missing(index))
                return false;
            if (ExchangePlayable(index))
                return true;
        }
        if (mpElement->mPlaybackMode.mVal == 2)
            SetVisible(false);
        return false;
    case 3: {
        if (CountPlayableExchanges() == 0)
            return false;
        // Every round either plays an unused exchange or starts a new cycle,
        // which marks one used: the loop ends within two cycles.
        for (int guard = 0; guard < 2 * count + 2; ++guard) {
            DCArray<int> unused;
            CollectUnusedExchanges(0, count - 1, unused);
            if (unused.GetSize() > 0) {
                const int pick = PickRandom(unused);
                SetCurrentExchangeIndex(pick);
                SetExchangeUsed(pick, true);
            } else {
                ResetExchanges(cur);
            }
            if (ExchangePlayable(GetCurrentExchangeIndex()))
                return true;
        }
        return false;
    }
    case 4: {
        // Once the last exchange has been reached it stays current. With four exchanges, 0 to 2
        // play in random order and 3 plays on every later visit.
        if (cur == count - 1 || count == 1) {
            SetCurrentExchangeIndex(count - 1);
            SetExchangeUsed(count - 1, true);
            return ExchangePlayable(count - 1);
        }
        if (CountPlayableExchanges() == 0)
            return false;
        for (;;) {
            DCArray<int> unused;
            CollectUnusedExchanges(0, count - 2, unused);
            if (unused.GetSize() == 0) {
                SetCurrentExchangeIndex(count - 1);
                SetExchangeUsed(count - 1, true);
                return ExchangePlayable(count - 1);
            }
            const int pick = PickRandom(unused);
            SetCurrentExchangeIndex(pick);
            SetExchangeUsed(pick, true);
            if (ExchangePlayable(pick))
                return true;
        }
    }
    case 5:
        for (;;) {
            DCArray<int> unused;
            CollectUnusedExchanges(0, count - 1, unused);
            // Mode 5 plays each playable exchange once in random order and then hides the item. As
            // this runs after an exchange has played, the item disappears right after its last
            // one.
            if (unused.GetSize() == 0) {
                SetVisible(false);
                return false;
            }
            const int pick = PickRandom(unused);
            SetCurrentExchangeIndex(pick);
            SetExchangeUsed(pick, true);
            if (ExchangePlayable(pick))
                return true;
        }
    default:
        // first_then_shuffle_repeat_remaining has no rule of its own: the
        // current exchange plays on every visit.
        return false;
    }
}

// May move the stored index to another exchange, so the visibility and text queries that call it
// can change the item's state.
bool DialogItemInstance::EnsurePlayableExchange()
{
    const int cur = GetCurrentExchangeIndex();
    if (cur < 0 || cur >= mpElement->mExchanges.GetSize())
        return false;
    if (ExchangePlayable(cur))
        return true;
    return AdvanceToNextExchange();
}

bool DialogItemInstance::IsVisible()
{
    bool visible = true;
    if (PropertySet* props = GetRuntimeProps())
        props->GetKeyValue<bool>(Symbol(DialogNames::kKeyVisible), &visible, true);
    const bool available = mpElement->mExchanges.GetSize() == 0 || EnsurePlayableExchange();
    bool result = visible && available && mpElement->IsDependentBranchVisible();
    // The rule is tested last and only when everything else allows the item, so its conditions are
    // not evaluated for an item that is hidden anyway.
    if (mpElement->HasRule())
        result = result && mpElement->mpRule->TestConditions();
    return result;
}

void DialogItemInstance::Start()
{
    mbExchangeStarted = false;
    mbExchangeBegun = false;
    // Setting the flag before the visibility test makes Finish run the exit steps even for an item
    // that is not visible. Without this behavior such an item just finishes, with no scripts and
    // no jump.
    if (Manager().HasBehavior(DialogManager::eBCItemExecuteBehavior))
        mbExchangeStarted = true;
    if (!IsVisible()) {
        OnExchangeDone(true);
        return;
    }
    mbExchangeStarted = true;
    UI().FireItemBegin(mInstanceID);
    if (DialogInstance* instance = GetDialogInstance())
        instance->SetNotifyDialogUI(mpElement->mbSpoken);
    BeginBGChore();
    DialogManager::ExecuteScript(mpElement->mEnterScript);
    const int index = GetCurrentExchangeIndex();
    DialogExchange* exchange = index >= 0 ? mpElement->GetExchange(index) : nullptr;
    // An item without an exchange is done at once, but it has started, so its own branch link,
    // rule actions and exit script still take effect in Finish.
    if (exchange == nullptr) {
        OnExchangeDone(true);
        return;
    }
    mbExchangeBegun = true;
    UI().FireExchangeBegin(mInstanceID);
    PropertySet* props = GetRuntimeProps();
    DCArray<ULong32> used;
    if (props != nullptr)
        props->GetKeyValue<DCArray<ULong32>>(Symbol(DialogNames::kKeyUsedExchanges), &used, true);
    bool repeated = false;
    for (const ULong32& uid : used)
        repeated = repeated || uid == exchange->mUID;
    // The list of unique IDs lives in the runtime state and so covers earlier visits too. The
    // manager is told about a repeat; a first play is recorded instead.
    if (repeated) {
        Manager().CallExchangeRepeatedCallback(static_cast<int>(static_cast<uint32_t>(exchange->mUID)));
    } else if (props != nullptr) {
        used.Add(exchange->mUID);
        props->SetKeyValue<DCArray<ULong32>>(Symbol(DialogNames::kKeyUsedExchanges), &used, true);
    }
    DialogManager::ExecuteScript(exchange->mEnterScript);
    if (Chore* chore = exchange->mhChore.Get()) {
        // Set only while the chore is created and started, so that code running in that span can
        // tell which dialog it belongs to.
        Manager().mCreatingForInstanceID = mInstanceID;
        mpExchangeController = Ptr<PlaybackController>(new PlaybackController());
        chore->CreateInstance(DialogManager::kExchangeChorePriority, &Manager().mChoreAgentRemap,
                              mpExchangeController.Get());
        // Registered before Play, so a completion cannot be missed. Looping is switched off
        // because a looping chore would not complete and the item would never end.
        mpExchangeController->AddCompletionCallback(new ExchangeDoneCallback(this));
        mpExchangeController->mFlags &= ~static_cast<uint32_t>(ePlaybackLooping);
        mpExchangeController->Play();
        Manager().mCreatingForInstanceID = -1;
        return;
    }
    // Without a chore the exchange is shown as timed text, and OnTimedTextDone reports its end.
    UI().AddTimedText(mInstanceID, exchange);
    if ((TimedText::GetUseCreateChoresFlag() & 1) != 0) {
        DialogResource* resource = mpElement->mpResource;
        ConsoleLog(0) << "Dialog Exchange \"" << (resource != nullptr ? resource->mName : String()) << ":"
                      << mpElement->mName << " has no chore!\nThis will cause odd side effects outside of the Tool!\n";
    }
}

void DialogItemInstance::OnControllerCompleted()
{
    OnExchangeDone(true);
}

// Only records that the exchange is over and lets go of the controller. Scripts, rules and the
// jump wait for Finish in the next Update, which keeps them out of the controller's callback.
void DialogItemInstance::OnExchangeDone(bool done)
{
    mbExchangeDone = done;
    if (!done)
        return;
    if (PlaybackController* controller = mpExchangeController.Get()) {
        ExchangeDoneCallback like(this);
        PlaybackController::RemoveCallback(controller->mCompletionCallbacks, like);
        mpExchangeController = Ptr<PlaybackController>();
    }
    // Sent only if the begin event was, so the UI does not get an end for an exchange that was
    // never announced.
    if (mbExchangeBegun)
        UI().FireExchangeEnd(mInstanceID);
}

bool DialogItemInstance::IsFinished(String& branchJump) const
{
    // The caller's string is written only once the item has finished and is left untouched before
    // that.
    if (mbFinished)
        branchJump = mBranchJump;
    return mbFinished;
}

void DialogItemInstance::Update()
{
    if (mbAdvanceLineRequested) {
        if (Subtitle* subtitle = Subtitle::FindActive(mInstanceID))
            subtitle->AdvanceToEnd();
        // Cleared even when no subtitle is active, so an old request does not skip a later line.
        mbAdvanceLineRequested = false;
    }
    if (mbExchangeDone && !mbFinished)
        Finish();
}

void DialogItemInstance::Finish()
{
    String takenChore;
    DialogInstance* takenFrom = nullptr;
    // The chore is taken over from the instance before any script runs, so the destructor will not
    // stop it a second time. It keeps playing through the exit steps and is stopped at the end.
    if (mbStartedBGChore) {
        takenChore = mpElement->mhBackgroundChore.GetObjectName();
        takenFrom = GetDialogInstance();
        mbStartedBGChore = false;
    }
    if (mbExchangeStarted) {
        const int cur = GetCurrentExchangeIndex();
        String link;
        if (cur >= 0) {
            if (DialogExchange* exchange = mpElement->GetExchange(cur)) {
                if (exchange->HasRule())
                    exchange->mpRule->PerformActions();
                DialogManager::ExecuteScript(exchange->mExitScript);
                link = exchange->mBranchLink;
                // Kept apart from the item's own trigger; the branch takes the larger of the two.
                mExitValue = exchange->mExitTrigger;
            }
        }
        // The exchange's link takes precedence over the item's. With both set a warning is logged,
        // and the item's link is used only when the exchange has none.
        if (!link.empty()) {
            mBranchJump = link;
            if (!mpElement->mBranchLink.empty())
                Log() << "Warning, item " << mpElement->mName << " has branch jump for both item ("
                      << mpElement->mBranchLink << ") and exchange (" << link << "), using exchange\n";
        } else if (!mpElement->mBranchLink.empty()) {
            mBranchJump = mpElement->mBranchLink;
        }
        // Must come after the exchange's exit data has been read, because it changes the current
        // index.
        AdvanceToNextExchange();
        if (mpElement->HasRule())
            mpElement->mpRule->PerformActions();
        mbFinished = true;
        DialogManager::ExecuteScript(mpElement->mExitScript);
        UI().FireItemEnd(mInstanceID);
    }
    // Scripts and rule actions may have ended the dialog, so the saved pointer is used only if the
    // manager still returns the same instance for this ID.
    if (takenFrom != nullptr && Manager().GetDialogInstance(mInstanceID) == takenFrom)
        takenFrom->StopBGChore(takenChore);
    mbFinished = true;
}

// Prefers the text of the exchange that would play next and falls back to the item's own when that
// is empty. An exchange without lines is passed over unless the behavior for empty exchanges is
// on.
String DialogItemInstance::GetDisplayText()
{
    if (mpElement->mExchanges.GetSize() > 0 && EnsurePlayableExchange()) {
        DialogExchange* exchange = GetCurrentExchange();
        if (exchange != nullptr &&
            (exchange->GetNumLines() > 0 || Manager().HasBehavior(DialogManager::eAllowDispTextForEmptyExchanges))) {
            const String& text = exchange->mDispTextProxy.GetText(true);
            if (!text.empty())
                return text;
        }
    }
    return mpElement->mDispTextProxy.GetText(true);
}

// Unlike the display text this has no fallback to the item: without a playable exchange that has a
// line, the result is empty.
String DialogItemInstance::GetFirstLineText()
{
    if (mpElement->mExchanges.GetSize() > 0 && EnsurePlayableExchange()) {
        DialogExchange* exchange = GetCurrentExchange();
        if (exchange != nullptr && exchange->GetNumLines() > 0)
            if (DialogLine* line = exchange->GetLine(0))
                return line->mLangResProxy.GetText(true);
    }
    return String();
}

Handle<Z4Texture> DialogItemInstance::GetTexture()
{
    Handle<Z4Texture> texture = mpElement->mhTexture;
    // The exchange's texture replaces the item's only when its handle resolves to an object. The
    // current exchange is used as stored, without a check that it is playable.
    if (DialogExchange* exchange = GetCurrentExchange())
        if (exchange->mhTexture.Get() != nullptr)
            texture = exchange->mhTexture;
    return texture;
}

namespace {

// An item is playable when a temporary instance of no dialog run finds it
// visible.
bool IsItemVisible(DialogItem& item)
{
    // The ID of -1 ties the instance to no running dialog, but it shares the item's runtime state,
    // so the test reflects real progress and may move the item to a playable exchange.
    DialogItemInstance temporary(&item, String(), -1, 0);
    return temporary.IsVisible();
}

// Installs the visibility test while static objects are being constructed. The order across source
// files is not fixed, so other static constructors cannot rely on it being there.
struct InstallVisibility {
    InstallVisibility() { DialogItem::spIsVisible = &IsItemVisible; }
} sInstallVisibility;

} // namespace
