// The dialog manager: the top-level executor stepped once per frame, its
// callbacks and the clean-up after a dialog ends.
#include "dialog/graph/DlgManager.h"

#include "core/Callback.h"
#include "dialog/DlgConditionInstance.h"
#include "dialog/DlgSystem.h"
#include "dialog/graph/DlgChainContext.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "lang/LanguageDB.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

#include <utility>

namespace {

DlgManager* spManager = nullptr;

// Script text goes through a hook in the condition services. While no hook is set the text is
// dropped without notice, so node callbacks and post-exit lines do nothing.
void ExecuteCommand(const String& text)
{
    DlgConditionServices& services = DlgConditionServices::Get();
    if (services.mpExecuteCommand != nullptr)
        services.mpExecuteCommand(text);
}

} // namespace

DlgManager* DlgManager::Get()
{
    return spManager;
}

DlgManager::DlgManager()
{
    mModeFlags = eModeLive | eModeEvaluate;
    miNextUniqueID = 1;
}

DlgManager::~DlgManager()
{
    RemoveAll();
}

// A second call, or a call while the graph system is off, changes nothing. The manager is put in
// spManager before the registrations run, so code they reach can already use Get(). mbInitialized
// is set last, and Shutdown ignores a manager that lacks it.
void DlgManager::Initialize()
{
    if (spManager != nullptr || !DlgSystem::IsDlg20SystemEnabled())
        return;
    spManager = new DlgManager();
    DlgNodeChainContext::InitRegistry();
    DlgClassRegistration();
    spManager->mbInitialized = true;
}

// The order matters: the callbacks go first, so none of them answers the removals in RemoveAll,
// and the kind tables are cleared only once the instances are gone. spManager is nulled before the
// delete, so Get() gives null while the destructor runs.
void DlgManager::Shutdown()
{
    DlgManager* manager = spManager;
    if (manager == nullptr || !manager->mbInitialized)
        return;
    ClearList(manager->mDialogBegin);
    ClearList(manager->mDialogEnd);
    ClearList(manager->mChoicesAvailable);
    ClearList(manager->mChoicesChanged);
    manager->mNodeBegin.clear();
    manager->mNodeEnd.clear();
    manager->RemoveAll();
    DlgNodeClassInfo::ClearAll();
    DlgChildClassInfo::ClearAll();
    manager->mbInitialized = false;
    LanguageDB::sbAllowEndlessAliasChain = false;
    spManager = nullptr;
    delete manager;
}

void DlgManager::Update()
{
    // From here until the walk returns, StopInstance and RunAfterUpdate only queue what they are
    // given.
    mbUpdating = true;
    // Choices taken since the last frame jump their dialogs before the walk.
    const std::vector<Ptr<DlgInstance>> running(mInstances.begin(), mInstances.end());
    // The loop runs over a copy that holds its own Ptr to each instance, so a jump that changes
    // mInstances cannot upset it.
    for (const Ptr<DlgInstance>& instance : running)
        DlgNodeInstanceChoices::ProcessChoiceSelections(instance);
    DlgExecutor::Update();
    // Lowered before the queues are worked off: with the flag still up, StopInstance would put
    // each command back into mStopCommands instead of carrying it out.
    mbUpdating = false;
    const DCArray<StopCommand> commands = mStopCommands;
    mStopCommands.ClearElements();
    for (const StopCommand& command : commands)
        StopInstance(command.mInstanceID, command.mbRemoveNow, command.mbNotifyEnd);
    std::vector<std::function<void()>> work;
    // Queued work runs after the queued stops. The swap empties the member first, and work that
    // calls RunAfterUpdate again has its new item run at once, as the flag is already down.
    work.swap(mAfterUpdate);
    for (const std::function<void()>& item : work)
        item();
}

void DlgManager::AllowEndlessLangAliasChain()
{
    mBehaviorFlags |= eAllowEndlessLangAliasChain;
    // This static is not part of the manager and would outlive it, so Shutdown sets it back to
    // false.
    LanguageDB::sbAllowEndlessAliasChain = true;
}

void DlgManager::RunAfterUpdate(std::function<void()> work)
{
    if (mbUpdating)
        mAfterUpdate.push_back(std::move(work));
    else
        work();
}

// A stop asked for during the walk is stored with both its flags and carried out later in the same
// Update call. At other times it takes effect at once.
void DlgManager::StopInstance(int32_t instanceID, bool removeNow, bool notifyEnd)
{
    if (mbUpdating) {
        mStopCommands.Add(StopCommand{instanceID, removeNow, notifyEnd});
        return;
    }
    DlgExecutor::StopInstance(instanceID, removeNow, notifyEnd);
}

void DlgManager::OnInstanceAdded(const Ptr<DlgInstance>& instance)
{
    if (instance->GetRunMode() == DlgContext::eLiveRun)
        CallAll(mDialogBegin, instance->GetInstanceID());
}

// Only live runs are cleaned up here. Choices and the idle group go before the end callbacks, and
// the post-exit script lines run last, so they see whatever the callbacks did.
void DlgManager::OnInstanceRemoved(const Ptr<DlgInstance>& instance)
{
    if (instance->GetRunMode() != DlgContext::eLiveRun)
        return;
    DlgNodeInstanceChoices::ClearInstanceChoices(*instance);
    if (DlgNodeServices::Get().mpEndIdleGroup != nullptr)
        DlgNodeServices::Get().mpEndIdleGroup(instance->GetIdleGroupName());
    CallAll(mDialogEnd, instance->GetInstanceID());
    DCArray<String> lines;
    instance->GetPostExitScriptCalls(lines);
    for (const String& line : lines)
        if (!line.empty())
            ExecuteCommand(line);
}

// One remap serves the whole program, so it is emptied here, where all dialogs stop together, and
// not when a single instance is removed.
void DlgManager::StopAllDialogs()
{
    StopAll();
    GetExchangeChoreAgentRemap().clear();
}

void DlgManager::ClearRuntimeState()
{
    Handle<PropertySet> handle = PropertySet::GetOrCreateHandle(String(DlgContext::kDefaultInstanceProps));
    if (PropertySet* set = handle.Get())
        set->Clear();
}

// Each key holds one function name, so a second call replaces the first. An empty name switches
// the callback off, because RunNodeCallback skips it. Passing kAllNodeTypes sets the callback for
// every kind.
void DlgManager::SetNodeBeginCallback(int32_t nodeTypeID, const String& functionName)
{
    mNodeBegin[nodeTypeID] = functionName;
}

void DlgManager::SetNodeEndCallback(int32_t nodeTypeID, const String& functionName)
{
    mNodeEnd[nodeTypeID] = functionName;
}

void DlgManager::NotifyNodeBegin(int32_t nodeTypeID, const Handle<Dlg>& dlg, const DlgObjID& nodeID,
                                 int32_t instanceID, int32_t executionCount)
{
    RunNodeCallback(mNodeBegin, nodeTypeID, dlg, nodeID, instanceID, executionCount);
}

void DlgManager::NotifyNodeEnd(int32_t nodeTypeID, const Handle<Dlg>& dlg, const DlgObjID& nodeID,
                               int32_t instanceID, int32_t executionCount)
{
    RunNodeCallback(mNodeEnd, nodeTypeID, dlg, nodeID, instanceID, executionCount);
}

void DlgManager::RunNodeCallback(const Map<int, String>& callbacks, int32_t nodeTypeID, const Handle<Dlg>& dlg,
                                 const DlgObjID& nodeID, int32_t instanceID, int32_t executionCount)
{
    // The kind's own callback first, then the one for every kind; copied, as
    // a callback may set another.
    String names[2];
    for (int i = 0; i < 2; ++i) {
        auto it = callbacks.find(i == 0 ? nodeTypeID : kAllNodeTypes);
        if (it != callbacks.end())
            names[i] = it->second;
    }
    for (const String& name : names) {
        if (name.empty())
            continue;
        // For a function OnNode, a dialog named intro.dlg, an id whose text is 42, instance 3 and
        // count 1, the command is OnNode("intro.dlg", "42", 3, 1);
        String command(name);
        command += "(\"";
        command += dlg.GetObjectName();
        command += "\", \"";
        command += nodeID.ToText();
        command += "\", ";
        command += String(instanceID);
        command += ", ";
        command += String(executionCount);
        command += ");";
        ExecuteCommand(command);
    }
}

void DlgManager::CallAll(const std::vector<FunctionBase*>& callbacks, int32_t instanceID)
{
    MetaClassDescription* type = MetaClassDescriptionStore<int32_t>::Get();
    // A copy: a callback may add another.
    const std::vector<FunctionBase*> list = callbacks;
    for (FunctionBase* callback : list) {
        // Each callback gets the address of a fresh local, so one that writes through it cannot
        // change the id the next one sees.
        int32_t id = instanceID;
        callback->Call(&id, type);
    }
}

void DlgManager::ClearList(std::vector<FunctionBase*>& callbacks)
{
    for (FunctionBase* callback : callbacks)
        delete callback;
    callbacks.clear();
}
