/*
 * Runs dialogs and solo items as numbered instances, each holding its resource, its dialog or item
 * objects and its background chores. A run request only queues: one slot waits for a dialog, a map
 * holds waiting solo items, and DialogManager::Update moves them into mInstances and starts them.
 * Update also steps the running instances and frees the finished ones, so End merely marks a run
 * until the next pass. Choice and text queries reach the current branch of the active dialog
 * through its instance. Ids are positive, and -1 stands for none throughout.
 */
#include "dialog/classic/run/DialogManager.h"

#include "dialog/classic/DialogDescriptions.h"
#include "lang/LanguageDescriptions.h"
#include "anim/ChoreDescriptions.h"
#include "anim/Chore.h"
#include "anim/ActingPalette.h"
#include "anim/PlaybackController.h"
#include "core/Console.h"
#include "dialog/DlgSystem.h"
#include "dialog/classic/DialogResource.h"
#include "dialog/classic/run/DialogInstances.h"
#include "dialog/classic/run/DialogUI.h"
#include "meta/ContainerDescriptions.h"
#include "meta/DArrayDescription.h"
#include "meta/HandleObjectInfo.h"
#include "meta/PointerDescriptions.h"
#include "meta/PropertySet.h"
#include "scene/ChoreInst.h"

#include <vector>

namespace {

ConsoleBase& Log()
{
    return ConsoleLog(0, DialogNames::kChannel);
}

// Calls the new-choices callback of its instance with the id.
class NewChoicesCallback : public FunctionBase {
public:
    // Identity is the only match, so a copy of this callback never compares equal to it.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, MetaClassDescription*) override
    {
        // NotifyNewChoices passes the address of an int, which is what makes this cast valid.
        if (argument != nullptr)
            DialogUI::Get().FireNewChoice(*static_cast<int*>(argument));
    }
};

void CallAll(LinkedList<FunctionBase, 0>& list, int id)
{
    for (FunctionBase* callback = list.GetHead(); callback != nullptr;) {
        // The successor is read before the call, so a callback may unlink and delete itself while
        // it runs.
        FunctionBase* next = LinkedList<FunctionBase, 0>::GetNext(callback);
        callback->Call(&id, nullptr);
        callback = next;
    }
}

} // namespace

// ---- DialogInstance ------------------------------------------------------------------------

DialogInstance::DialogInstance(const Handle<DialogResource>& resource, FunctionBase* newChoicesCallback)
    : mhDialogResource(resource), mpNewChoicesCallback(newChoicesCallback)
{
    // This lock is held until Release gives it back, because the dialog and item instances keep
    // raw pointers to elements of the resource.
    if (HandleObjectInfo* info = mhDialogResource.GetHandleObjectInfo())
        info->ModifyLockCount(1);
}

DialogInstance::~DialogInstance()
{
    Release();
}

DialogResource* DialogInstance::GetResource() const
{
    return mhDialogResource.Get();
}

// Steps the named dialog, creating it on first use. branchName matters only for a newly created
// one; a dialog already in mDialogInstances resumes where its branch stack stands. A missing
// resource or unknown name ends the whole instance, while the clash with a solo item only logs and
// leaves the item running.
void DialogInstance::RunDialog(const String& name, const String& branchName)
{
    if (mpSoloItemInstance != nullptr) {
        Log() << "Error, attempted to run a dialog on a dialog instance already running a solo item\n";
        return;
    }
    if (GetResource() == nullptr) {
        End();
        return;
    }
    // Set before the first Step, since GetActiveDialogInstance finds the dialog by this name and
    // callbacks run during the step may ask for the current branch.
    mActiveDialogName = name;
    DialogDialogInstance* dialog = nullptr;
    auto it = mDialogInstances.find(name);
    if (it != mDialogInstances.end())
        dialog = it->second;
    else
        dialog = CreateDialogInstance(name, branchName);
    if (dialog != nullptr)
        dialog->Step();
    else
        End();
}

DialogDialogInstance* DialogInstance::CreateDialogInstance(const String& name, const String& branchName)
{
    DialogResource* resource = GetResource();
    DialogDialog* dialog = resource != nullptr ? resource->GetDialog(name) : nullptr;
    // A name no dialog has is ignored.
    if (dialog == nullptr)
        return nullptr;
    // GetInstanceID searches the manager's maps and pending slot, so the instance must already be
    // registered there, or the dialog would carry -1. StartPending registers it before calling
    // RunDialog.
    auto* instance = new DialogDialogInstance(dialog, String(), DialogManager::Get().GetInstanceID(this),
                                              DialogManager::kDialogBGChorePriority, branchName);
    mDialogInstances[name] = instance;
    return instance;
}

// Starts a solo item, provided no dialog instance exists here. An item that can't be found ends
// the instance at once, so the manager sweeps it on a later Update.
void DialogInstance::RunSoloItem(const String& name)
{
    if (!mDialogInstances.empty()) {
        Log() << "Error, attempted to run a solo item on a dialog instance already running an interactive dialog\n";
        return;
    }
    DialogResource* resource = GetResource();
    DialogItem* item = resource != nullptr ? resource->GetSoloItem(name, true) : nullptr;
    if (item == nullptr) {
        End();
        return;
    }
    mpSoloItemInstance = new DialogItemInstance(item, String(), mID, DialogManager::kDialogBGChorePriority);
    mpSoloItemInstance->Start();
}

// Prepares a dialog's branch without running it: a dialog not yet present is created with an empty
// start branch, but it is neither stepped nor made active. A later RunDialog with the same key
// picks it up.
void DialogInstance::SetActiveBranch(const String& dialogName, const String& branchName)
{
    DialogDialogInstance* dialog = FindDialogInstance(dialogName);
    if (dialog == nullptr)
        dialog = CreateDialogInstance(dialogName, String());
    if (dialog != nullptr)
        dialog->SetBranch(branchName);
}

DialogDialogInstance* DialogInstance::GetActiveDialogInstance() const
{
    auto it = mDialogInstances.find(mActiveDialogName);
    return it != mDialogInstances.end() ? it->second : nullptr;
}

DialogDialogInstance* DialogInstance::FindDialogInstance(const String& dialogName) const
{
    // Compares the element's own name without regard to case, unlike the lookup by map key in
    // RunDialog and GetActiveDialogInstance.
    for (const auto& [name, instance] : mDialogInstances)
        if (instance->GetElement()->mName.EqualsNoCase(dialogName))
            return instance;
    return nullptr;
}

DialogBranchInstance* DialogInstance::CurrentBranch() const
{
    DialogDialogInstance* dialog = GetActiveDialogInstance();
    return dialog != nullptr ? dialog->GetCurrentBranchInstance() : nullptr;
}

// A solo item takes precedence; otherwise the item comes from the top branch of the active dialog,
// and is null when there is no such branch.
DialogItemInstance* DialogInstance::GetCurrentItemInstance() const
{
    if (mpSoloItemInstance != nullptr)
        return mpSoloItemInstance;
    DialogBranchInstance* branch = CurrentBranch();
    return branch != nullptr ? branch->GetItemInstance() : nullptr;
}

void DialogInstance::NotifyNewChoices()
{
    if (mpNewChoicesCallback != nullptr) {
        // The callback gets a pointer to a copy, so nothing written through it can change mID.
        int id = mID;
        mpNewChoicesCallback->Call(&id, nullptr);
    }
}

void DialogInstance::OnTimedTextDone()
{
    if (mpSoloItemInstance != nullptr)
        mpSoloItemInstance->OnExchangeDone(true);
    else if (DialogDialogInstance* dialog = GetActiveDialogInstance())
        dialog->OnTimedTextDone();
}

void DialogInstance::DeleteDialogInstances()
{
    // The map is emptied before anything is deleted, so a destructor that looks back into this
    // instance finds no half-deleted dialogs.
    Map<String, DialogDialogInstance*> instances;
    instances.swap(mDialogInstances);
    for (auto& [name, instance] : instances)
        delete instance;
}

// Advances the active dialog and then the solo item. Run-time objects are deleted before End, so
// end callbacks see an instance whose dialog or item is already gone. When the active dialog
// finishes, the other dialogs kept here are deleted with it.
void DialogInstance::Update()
{
    if (DialogDialogInstance* dialog = GetActiveDialogInstance()) {
        dialog->Update();
        if (dialog->IsFinished()) {
            DeleteDialogInstances();
            End();
        }
    }
    if (mpSoloItemInstance != nullptr) {
        mpSoloItemInstance->Update();
        if (mpSoloItemInstance->IsFinished()) {
            delete mpSoloItemInstance;
            mpSoloItemInstance = nullptr;
            End();
        }
    }
}

// Calls the end callbacks and marks the instance finished, but deletes nothing: it may be called
// from within the instance's own update. DialogManager::Update frees it later. The callbacks run
// while mbFinished is still false.
void DialogInstance::End()
{
    CallAll(mEndCallbacks, DialogManager::Get().GetInstanceID(this));
    mbFinished = true;
    mActiveDialogName = String();
}

// Removes and deletes the first callback that matches, as the list owns its entries. Equality is
// asked from both sides because each class has its own IsEqual, and either one may be the side
// that knows how to compare.
bool DialogInstance::RemoveEndCallback(const FunctionBase& like)
{
    for (FunctionBase* callback = mEndCallbacks.GetHead(); callback != nullptr;
         callback = LinkedList<FunctionBase, 0>::GetNext(callback)) {
        if (callback->IsEqual(&like) || like.IsEqual(callback)) {
            mEndCallbacks.Remove(callback);
            delete callback;
            return true;
        }
    }
    return false;
}

// Gives up what the instance owns, once; the destructor's later call returns at mbReleased. End
// callbacks are deleted uncalled, so a run freed without End ends silently.
void DialogInstance::Release()
{
    if (mbReleased)
        return;
    mbReleased = true;
    ActingPaletteClass::StopStatusesWithKey(mID);
    RemoveAllBGChores();
    DeleteDialogInstances();
    delete mpSoloItemInstance;
    mpSoloItemInstance = nullptr;
    while (FunctionBase* callback = mEndCallbacks.GetHead()) {
        mEndCallbacks.Remove(callback);
        delete callback;
    }
    delete mpNewChoicesCallback;
    mpNewChoicesCallback = nullptr;
    // The lock goes back after the dialogs and item that point into the resource are deleted, and
    // before the handle is cleared, since a cleared handle no longer leads to the resource's info.
    if (HandleObjectInfo* info = mhDialogResource.GetHandleObjectInfo())
        info->ModifyLockCount(-1);
    mhDialogResource = Handle<DialogResource>();
}

META_DEFINE_BUILDER(DialogInstance::BGChoreState)
{
    description.mpVTable = MetaObjectFunctions<DialogInstance::BGChoreState>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, DialogInstance::BGChoreState, mPriorityStack, 0);
    META_MEMBER(members, DialogInstance::BGChoreState, mChorePBC, 0);
}

META_DEFINE_CONTAINER(Map<String, DialogInstance::BGChoreState>);

// Registers the type with its functions but without members, so the meta system does not see the
// instance pointer or the names by member.
META_DEFINE_BUILDER(DialogManager::Pending)
{
    description.mpVTable = MetaObjectFunctions<DialogManager::Pending>::Table();
}

template struct MetaClassDescriptionStore<DialogInstance*>;
META_DEFINE_CONTAINER(Map<int, DialogManager::Pending>);
META_DEFINE_CONTAINER(Map<int, DialogInstance*>);

// Plays a chore once per name and stacks the priorities asked for it. Playing at 10 and again at
// 20 gives one controller at priority 20 and the stack 10, 20. The latest request wins even if it
// is lower. The priority is returned in every case, also when the chore fails to load and no entry
// is made.
int DialogInstance::PlayBGChore(const String& choreName, int priority)
{
    auto it = mBGChores.find(choreName);
    if (it != mBGChores.end()) {
        if (it->second.mChorePBC)
            it->second.mChorePBC->SetPriority(priority);
    } else {
        Handle<Chore> handle(choreName);
        Chore* chore = handle.Get();
        // A chore that does not load is not played.
        if (chore == nullptr)
            return priority;
        BGChoreState& state = mBGChores[choreName];
        // Zero unless the chore is flagged for fading, and zero selects the plain Play below.
        const float fade = chore->mFlags.Has(Chore::eDialogFadeIn) ? GetDefaultChoreFadeTime() : 0.0f;
        DialogManager& manager = DialogManager::Get();
        // Set only for the span of CreateInstance, so code run by it can tell which dialog
        // instance the chore belongs to; it returns to -1 right after.
        manager.mCreatingForInstanceID = mID;
        state.mChorePBC = Ptr<PlaybackController>(new PlaybackController());
        chore->CreateInstance(priority, nullptr, state.mChorePBC.Get());
        // Looping is set or cleared explicitly, so the controller follows the chore's flag
        // whatever CreateInstance left there.
        if (chore->mFlags.Has(4))
            state.mChorePBC->mFlags |= ePlaybackLooping;
        else
            state.mChorePBC->mFlags &= ~static_cast<uint32_t>(ePlaybackLooping);
        manager.mCreatingForInstanceID = -1;
        if (fade > 0.0f)
            state.mChorePBC->FadeIn(fade, 0);
        else
            state.mChorePBC->Play();
        // The first lookup ended at end(), so the iterator is fetched again for the push that both
        // paths share.
        it = mBGChores.find(choreName);
    }
    DArray<int>& stack = it->second.mPriorityStack;
    stack.Add(priority);
    return priority;
}

// Undoes the latest PlayBGChore of this name. With the stack 10, 20 the first stop drops 20 and
// returns the controller to 10; the second empties the stack, stops the chore and erases the
// entry. Calls must therefore pair up with plays. An unknown name does nothing.
void DialogInstance::StopBGChore(const String& choreName)
{
    auto it = mBGChores.find(choreName);
    if (it == mBGChores.end())
        return;
    DArray<int>& stack = it->second.mPriorityStack;
    if (stack.GetSize() > 0)
        DialogIDs::RemoveAt(stack, stack.GetSize() - 1);
    if (stack.GetSize() > 0) {
        if (it->second.mChorePBC)
            it->second.mChorePBC->SetPriority(stack[stack.GetSize() - 1]);
        return;
    }
    if (PlaybackController* controller = it->second.mChorePBC.Get()) {
        Handle<Chore> handle(choreName);
        Chore* chore = handle.Get();
        // The chore is looked up again by name; if it no longer loads, its fade flag can't be read
        // and the controller is killed without a fade.
        if (chore != nullptr && chore->mFlags.Has(Chore::eDialogFadeIn) && GetDefaultChoreFadeTime() > 0.0f)
            controller->FadeOut(GetDefaultChoreFadeTime(), 0);
        else
            controller->Kill();
    }
    mBGChores.erase(it);
}

void DialogInstance::RemoveAllBGChores()
{
    // The names are copied first because StopBGChore can erase entries from the map, which would
    // break a loop over it.
    std::vector<String> names;
    for (const auto& [name, state] : mBGChores)
        names.push_back(name);
    for (const String& name : names) {
        ConsoleLog(2) << "Removing BG Chore: " << name << "\n";
        StopBGChore(name);
    }
}

// With no current branch this is 0, and the text, name and texture getters below return empty
// values.
int DialogInstance::GetNumChoices() const
{
    DialogBranchInstance* branch = CurrentBranch();
    return branch != nullptr ? branch->GetNumChoices() : 0;
}

String DialogInstance::GetChoiceDispText(int index) const
{
    DialogBranchInstance* branch = CurrentBranch();
    return branch != nullptr ? branch->GetChoiceDispText(index) : String();
}

String DialogInstance::GetChoiceFirstLine(int index) const
{
    DialogBranchInstance* branch = CurrentBranch();
    return branch != nullptr ? branch->GetChoiceFirstLine(index) : String();
}

String DialogInstance::GetChoiceName(int index) const
{
    DialogBranchInstance* branch = CurrentBranch();
    return branch != nullptr ? branch->GetChoiceName(index) : String();
}

Handle<Z4Texture> DialogInstance::GetChoiceTexture(int index) const
{
    DialogBranchInstance* branch = CurrentBranch();
    return branch != nullptr ? branch->GetChoiceTexture(index) : Handle<Z4Texture>();
}

// False means only that there is no current branch. The index is not checked here, so the caller
// must keep it within 0 and GetNumChoices() - 1.
bool DialogInstance::GetChoiceUserdata(int index, Symbol& out) const
{
    DialogBranchInstance* branch = CurrentBranch();
    if (branch == nullptr)
        return false;
    out = branch->GetChoice(index)->mUserData;
    return true;
}

void DialogInstance::SelectChoice(int index)
{
    if (DialogBranchInstance* branch = CurrentBranch())
        branch->SelectChoice(index);
}

// ---- DialogManager -------------------------------------------------------------------------

DialogManager& DialogManager::Get()
{
    static DialogManager sManager;
    return sManager;
}

DialogManager::~DialogManager()
{
    Reset();
}

// Does nothing for empty text or while no command hook is installed in spExecuteCommand.
void DialogManager::ExecuteScript(const String& text)
{
    if (!text.empty() && spExecuteCommand != nullptr)
        spExecuteCommand(text);
}

Handle<PropertySet> DialogManager::GetRuntimeStateHandle()
{
    return PropertySet::GetOrCreateHandle(String(DialogNames::kRuntimeDialogLogic));
}

int DialogManager::RunDialog(const String& resourceName, const String& name, const String& branchName)
{
    return RunDialog(Handle<DialogResource>(resourceName), name, branchName);
}

// Checks the request and queues it; nothing plays until Update reaches StartPending. The returned
// id is valid at once, as GetDialogInstance and Stop also search the queues. A resource that does
// not load or an ambiguous name gives -1.
int DialogManager::RunDialog(const Handle<DialogResource>& resource, const String& name, const String& branchName)
{
    DialogResource* res = resource.Get();
    if (res == nullptr) {
        Log() << "Invalid handle to DialogResource" << "\n";
        return -1;
    }
    DialogDialog* dialog = res->GetDialog(name);
    DialogItem* item = res->GetSoloItem(name, false);
    // Equal means both or neither were found; exactly one of the two must exist for the name to
    // say what to run.
    if ((dialog != nullptr) == (item != nullptr)) {
        Log() << "Error: Dialog resource \"" << resource.GetObjectName()
              << (dialog != nullptr ? "\" has both a dialog and solo item with name \""
                                    : "\" has neither a dialog nor solo item with name \"")
              << name << "\"\n";
        return -1;
    }
    const int id = NextInstanceID();
    auto* instance = new DialogInstance(resource, new NewChoicesCallback());
    instance->mID = id;
    if (dialog != nullptr) {
        // Stop marks the current dialog as ended, and the next Update sweeps it before starting
        // the pending one, so the old dialog's end is announced before the new one's begin.
        if (mCurrentID >= 1 && GetDialogInstance(mCurrentID) != nullptr)
            Stop(mCurrentID);
        // A dialog run still waiting is replaced and never starts.
        DropPendingDialog();
        mPendingDialogID = id;
        mPendingDialog.mpInstance = instance;
        mPendingDialog.mName = name;
        mPendingDialog.mBranchName = branchName;
        // Zero means the slot owns the instance, so DropPendingDialog must free it if it never
        // starts.
        mbPendingIsContinue = 0;
    } else {
        // Solo items don't replace one another: each waits under its own id and several can start
        // in the same Update.
        Pending& pending = mPending[id];
        pending.mpInstance = instance;
        pending.mName = name;
        pending.mBranchName = String();
    }
    return id;
}

// Finds the next positive id not used by a running or waiting instance. If 5 is next but taken and
// 6 is free, it returns 6 and leaves 7 for the following call. After 0x7FFFFFFF the count goes
// back to 1, tested before the addition so it can't overflow.
int DialogManager::NextInstanceID()
{
    int id = mNextID;
    while (mInstances.find(id) != mInstances.end() || mPending.find(id) != mPending.end() ||
           id == mPendingDialogID || id <= 0)
        id = id >= 0x7FFFFFFF || id <= 0 ? 1 : id + 1;
    mNextID = id == 0x7FFFFFFF ? 1 : id + 1;
    return id;
}

// Queues another dialog on an instance that is already running, keeping its id. It fails only when
// the id isn't running. Asking for the dialog that is already active logs a message, queues
// nothing and still returns true.
bool DialogManager::ContinueDialog(int id, const String& dialogName, const String& branchName)
{
    auto it = mInstances.find(id);
    if (it == mInstances.end())
        return false;
    if (id == mCurrentID) {
        DialogDialogInstance* active = it->second->GetActiveDialogInstance();
        if (active != nullptr && active->GetElement()->mName.EqualsNoCase(dialogName)) {
            Log() << "trying to run dialog twice\n";
            return true;
        }
    }
    DropPendingDialog();
    mPendingDialogID = id;
    mPendingDialog.mpInstance = it->second;
    mPendingDialog.mName = dialogName;
    mPendingDialog.mBranchName = branchName;
    // Marks the instance as borrowed: mInstances owns it, so dropping the slot must not free it.
    mbPendingIsContinue = 1;
    return true;
}

void DialogManager::FreeInstance(DialogInstance* instance)
{
    if (instance == nullptr)
        return;
    instance->Release();
    delete instance;
}

// Empties the dialog slot, freeing the instance only if it was a new run. The branch name may stay
// behind, as both places that fill the slot overwrite it.
void DialogManager::DropPendingDialog()
{
    if (mPendingDialogID != -1 && mbPendingIsContinue == 0)
        FreeInstance(mPendingDialog.mpInstance);
    mPendingDialogID = -1;
    mPendingDialog.mpInstance = nullptr;
    mPendingDialog.mName = String();
}

// A running instance is only marked here, and its end callbacks run now; Update frees it later.
// One still waiting is freed at once, with no end callbacks and no begin or end event to the UI.
bool DialogManager::Stop(int id)
{
    auto it = mInstances.find(id);
    if (it != mInstances.end()) {
        it->second->End();
        return true;
    }
    // -1 marks an empty slot, so without the first test Stop(-1) would match it and report
    // success.
    if (id != -1 && id == mPendingDialogID) {
        DropPendingDialog();
        return true;
    }
    auto pending = mPending.find(id);
    if (pending != mPending.end()) {
        DialogInstance* instance = pending->second.mpInstance;
        mPending.erase(pending);
        FreeInstance(instance);
        return true;
    }
    return false;
}

void DialogManager::StopAll()
{
    // End runs callbacks that may call back into the manager, so the loop walks a copy rather than
    // mInstances itself.
    std::vector<DialogInstance*> running;
    for (auto& [id, instance] : mInstances)
        running.push_back(instance);
    for (DialogInstance* instance : running)
        instance->End();
    DropPendingDialog();
    Map<int, Pending> pending;
    pending.swap(mPending);
    for (auto& [id, entry] : pending)
        FreeInstance(entry.mpInstance);
}

// One pass in fixed order: clear queued runtime state, step the instances, sweep the finished
// ones, then start what is waiting. Starting last lets a dialog queued by a callback during this
// pass begin in the same pass, after the old one is gone. The whole pass is skipped while the
// other dialog system is enabled.
void DialogManager::Update()
{
    if (DlgSystem::IsDlg20SystemEnabled())
        return;
    if (mRuntimeStateCleanup.GetSize() > 0) {
        if (PropertySet* state = GetRuntimeStateHandle().Get()) {
            for (int i = 0; i < mRuntimeStateCleanup.GetSize(); ++i) {
                const Symbol key(mRuntimeStateCleanup[i]);
                // The cast is unchecked, so the key's type is compared below before the set is
                // read. Only a set that is still empty is removed; one that has gained values
                // since it was queued stays.
                auto* nested = static_cast<PropertySet*>(state->GetKeyValuePtr(key, false));
                if (nested != nullptr && state->GetKeyType(key) == MetaClassDescriptionStore<PropertySet>::Get() &&
                    nested->mKeyMap.begin() == nested->mKeyMap.end())
                    state->RemoveKey(key);
            }
        }
        mRuntimeStateCleanup.ClearElements();
    }
    std::vector<std::pair<int, DialogInstance*>> finished;
    for (auto& [id, instance] : mInstances) {
        // Callbacks run from here may ask for new runs, but RunDialog only queues them, so
        // mInstances gains no entries under the loop.
        instance->Update();
        if (instance->IsFinished())
            finished.emplace_back(id, instance);
    }
    // The finished ids leave the map before any instance is freed, so a listener called below
    // can't look up one that is deleted or about to be.
    for (auto& [id, instance] : finished)
        mInstances.erase(id);
    for (auto& [id, instance] : finished) {
        // Read now, because the instance is gone by the time the UI is told.
        const bool notify = instance->GetNotifyDialogUI();
        // A continuation still naming the instance goes with it.
        if (mPendingDialogID == id && mbPendingIsContinue != 0) {
            mPendingDialogID = -1;
            mPendingDialog.mpInstance = nullptr;
            mPendingDialog.mName = String();
        }
        FreeInstance(instance);
        // Cleared before the end event, so a listener that asks for the current dialog gets none
        // instead of the one that just ended.
        if (id == mCurrentID)
            mCurrentID = -1;
        if (notify)
            DialogUI::Get().FireDlgEnd(id);
        DialogUI::Get().EndTimedTextsOf(id);
    }
    StartPending();
}

// Starts the waiting dialog, then the waiting solo items. Each is put in mInstances before it
// runs, since the code it runs resolves its id there.
void DialogManager::StartPending()
{
    if (mPendingDialogID != -1) {
        const int id = mPendingDialogID;
        DialogInstance* instance = mPendingDialog.mpInstance;
        const String name = mPendingDialog.mName;
        const String branch = mPendingDialog.mBranchName;
        // A continuation's instance is already in the map; only a new run is handed over here.
        if (mbPendingIsContinue == 0)
            mInstances[id] = instance;
        // The slot is emptied before the dialog runs, as its first step may queue another one.
        // That request then stays in the slot until the next Update instead of being wiped.
        mPendingDialogID = -1;
        mPendingDialog.mpInstance = nullptr;
        mPendingDialog.mName = String();
        mCurrentID = id;
        DialogUI::Get().FireDlgBegin(id);
        instance->RunDialog(name, branch);
    }
    Map<int, Pending> pending;
    // Solo items queued while these start land in the emptied mPending and wait for the next
    // Update.
    pending.swap(mPending);
    for (auto& [id, entry] : pending) {
        mInstances[id] = entry.mpInstance;
        DialogResource* resource = entry.mpInstance->GetResource();
        DialogItem* item = resource != nullptr ? resource->GetSoloItem(entry.mName, false) : nullptr;
        // An unspoken solo item starts without a begin event. One that can't be found still fires
        // it, and RunSoloItem then ends the instance.
        if (item == nullptr || item->mbSpoken)
            DialogUI::Get().FireDlgBegin(id);
        entry.mpInstance->RunSoloItem(entry.mName);
    }
}

// Frees running and waiting instances at once, without end callbacks or UI end events. Ids go on
// from mNextID rather than starting over, and the stored runtime state is left for
// ClearRuntimeState.
void DialogManager::Reset()
{
    Map<int, DialogInstance*> instances;
    instances.swap(mInstances);
    for (auto& [id, instance] : instances)
        FreeInstance(instance);
    // A waiting continuation points at an instance just freed above; the continue flag keeps it
    // from being freed twice.
    DropPendingDialog();
    Map<int, Pending> pending;
    pending.swap(mPending);
    for (auto& [id, entry] : pending)
        FreeInstance(entry.mpInstance);
    mChoreAgentRemap.clear();
    mCurrentID = -1;
}

// Marks the runtime state set as non-purgeable, so what dialogs stored there can outlive their
// instances.
void DialogManager::Initialize()
{
    if (HandleObjectInfo* info = GetRuntimeStateHandle().GetHandleObjectInfo())
        info->SetNonPurgeable(true);
}

void DialogManager::Shutdown()
{
    Initialize();
    // Instances go before the state is cleared, so none is left to use the set once it has been
    // emptied.
    Reset();
    ClearRuntimeState();
}

void DialogManager::ClearRuntimeState()
{
    if (PropertySet* state = GetRuntimeStateHandle().Get())
        state->Clear();
}

// Finds waiting instances as well as running ones, whereas GetCurrentInstance looks only at those
// running.
DialogInstance* DialogManager::GetDialogInstance(int id) const
{
    auto it = mInstances.find(id);
    if (it != mInstances.end())
        return it->second;
    if (id != -1 && id == mPendingDialogID)
        return mPendingDialog.mpInstance;
    auto pending = mPending.find(id);
    return pending != mPending.end() ? pending->second.mpInstance : nullptr;
}

// The reverse lookup, by pointer; -1 for null or an instance the manager does not hold.
int DialogManager::GetInstanceID(const DialogInstance* instance) const
{
    if (instance == nullptr)
        return -1;
    for (const auto& [id, value] : mInstances)
        if (value == instance)
            return id;
    if (mPendingDialogID != -1 && mPendingDialog.mpInstance == instance)
        return mPendingDialogID;
    for (const auto& [id, entry] : mPending)
        if (entry.mpInstance == instance)
            return id;
    return -1;
}

// Waiting runs count too, and a stopped instance counts until Update has swept it.
bool DialogManager::IsAnyRunning() const
{
    return !mInstances.empty() || mPendingDialogID != -1 || !mPending.empty();
}

DialogInstance* DialogManager::GetCurrentInstance() const
{
    if (mCurrentID < 1)
        return nullptr;
    auto it = mInstances.find(mCurrentID);
    return it != mInstances.end() ? it->second : nullptr;
}

// Without a current dialog, a solo item is named only if it is the sole one running: one item with
// id 7 gives 7, while two items give -1.
int DialogManager::GetCurrentOrSoloItemID() const
{
    if (mCurrentID >= 1)
        return mCurrentID;
    DArray<int> ids;
    GetSoloItemInstanceIDs(ids);
    return ids.GetSize() == 1 ? ids[0] : -1;
}

// Appends to out without clearing it. Items still waiting are not included, as their item instance
// is created only when they start.
void DialogManager::GetSoloItemInstanceIDs(DArray<int>& out) const
{
    for (const auto& [id, instance] : mInstances)
        if (instance->GetSoloItemInstance() != nullptr)
            out.Add(id);
}

int DialogManager::CountSoloItemInstances() const
{
    DArray<int> ids;
    GetSoloItemInstanceIDs(ids);
    return ids.GetSize();
}

// Covers only solo items that are queued; once started, an item is reached through its instance
// instead.
DialogItem* DialogManager::GetPendingSoloItem(int id) const
{
    auto it = mPending.find(id);
    if (it == mPending.end())
        return nullptr;
    DialogResource* resource = it->second.mpInstance->GetResource();
    return resource != nullptr ? resource->GetSoloItem(it->second.mName, true) : nullptr;
}

// Only raises a flag on the current item. Waiting or unknown ids, and instances with no current
// item, are ignored.
void DialogManager::AdvanceLine(int id)
{
    auto it = mInstances.find(id);
    if (it == mInstances.end())
        return;
    if (DialogItemInstance* item = it->second->GetCurrentItemInstance())
        item->RequestAdvanceLine();
}

void DialogManager::AdvanceAllLines()
{
    for (auto& [id, instance] : mInstances)
        if (DialogItemInstance* item = instance->GetCurrentItemInstance())
            item->RequestAdvanceLine();
}

// The key is examined at the start of the next Update, which gives the set time to be filled and
// so kept.
void DialogManager::QueueRuntimeStateCleanup(const String& key)
{
    mRuntimeStateCleanup.Add(key);
}

void DialogManager::CallExchangeRepeatedCallback(int exchangeID)
{
    // Needed because the text built below is never empty: without a callback name, id 42 would
    // still run "(42)". With the name Repeat it runs "Repeat(42)".
    if (mExchangeRepeatedCallback.empty())
        return;
    ExecuteScript(mExchangeRepeatedCallback + "(" + String(exchangeID) + ")");
}

// Replaces the whole map rather than merging into it; Reset empties it again.
void DialogManager::SetChoreAgentRemap(const Map<String, String>& remap)
{
    if (&remap != &mChoreAgentRemap)
        mChoreAgentRemap = remap;
}
