// Dialog contexts: a run's shared id, property sets, request queue, mode and
// visitors.
#include "dialog/graph/DlgContext.h"

#include "core/Console.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "dialog/graph/DlgRunStateDescriptions.h"
#include "meta/PropertySet.h"

namespace {

using ExecutionCountMap = DlgExecutionCountMap;

// Built on the first call and then kept, so counting a node doesn't construct the Symbol again.
// The same holds for the other key functions here.
const Symbol& ExecutionCountKey()
{
    static const Symbol key("id_execution_count_map");
    return key;
}

const Symbol& PausedKey()
{
    static const Symbol key("is_paused");
    return key;
}

const Symbol& NodeCountKey()
{
    static const Symbol key("node_count_remaining");
    return key;
}

const Symbol& PostExitKey()
{
    static const Symbol key("post_exit_script_calls");
    return key;
}

} // namespace

// Starts a new run with its own RunShared, so pausing, node budget, requests and choices begin
// empty and are shared only with contexts later built from this one.
DlgContext::DlgContext(const Handle<Dlg>& dlg, int32_t runMode, UID::Generator* generator,
                       const Handle<PropertySet>& instanceProps)
    : mhInstanceProps(instanceProps), mpRun(std::make_shared<RunShared>()), mRunMode(runMode), mhDlg(dlg)
{
    if (generator == nullptr)
        generator = DlgManager::Get();
    // The manager can be absent as well; the context is still built, but no id is drawn for it.
    if (generator != nullptr)
        miUniqueID = generator->GetNextUniqueID(true);
    if (mhInstanceProps.IsEmpty())
        mhInstanceProps = PropertySet::GetOrCreateHandle(String(kDefaultInstanceProps));
    PropertySet* props = mhInstanceProps.Get();
    // Only a warning: the run goes ahead with the set it was given, and counts are still written
    // there.
    if (props == nullptr || !props->mPropertyFlags.Has(PropertySet::eRuntimeSet))
        ConsoleLog(0) << "Warning, DlgContext created with instance properties not flagged as runtime props.  "
                         "Dialog using this context will not affect save games.\n";
}

// Joins the parent's run by sharing mpRun, so a pause or budget set through either context is seen
// by both. Run mode and visitors are copied instead: changing them later on one context leaves the
// other alone. mbVisited is not taken over, so the new context still gets its own visit.
DlgContext::DlgContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg)
{
    if (parent) {
        miUniqueID = parent->miUniqueID;
        mhInstanceProps = parent->mhInstanceProps;
        mpRun = parent->mpRun;
        mRunMode = parent->mRunMode;
        mhDlg = parent->mhDlg;
        mVisitors = parent->mVisitors;
    } else {
        // Without a parent the context gets a private run, stays in eLiveRun and has no instance
        // property set assigned.
        mpRun = std::make_shared<RunShared>();
    }
    if (!dlg.IsEmpty())
        mhDlg = dlg;
}

// mRefCount is left out on purpose of ownership: the copy starts at 0 and is counted by its own
// Ptrs.
DlgContext::DlgContext(const DlgContext& other)
    : UID::Owner(other), mhInstanceProps(other.mhInstanceProps), mpRun(other.mpRun), mRunMode(other.mRunMode),
      mhDlg(other.mhDlg), mbVisited(other.mbVisited), mVisitors(other.mVisitors)
{
}

DlgContext::~DlgContext()
{
    mVisitors.clear();
}

PropertySet* DlgContext::GetInstanceProps() const
{
    return mhInstanceProps.Get();
}

// The set is created on first use and lives in RunShared, so the pointer stays valid while some
// context of the run exists.
PropertySet* DlgContext::GetRunState()
{
    if (!mpRun)
        return nullptr;
    if (!mpRun->mpRunState)
        mpRun->mpRunState = std::make_unique<PropertySet>();
    return mpRun->mpRunState.get();
}

DlgActiveChoiceSet& DlgContext::GetActiveChoiceSet()
{
    // No null test is needed, since each constructor sets mpRun or takes it from another context.
    return mpRun->mChoices;
}

DlgRequestQueue* DlgContext::GetRequestQueue()
{
    if (!mpRun)
        return nullptr;
    if (!mpRun->mpRequests)
        mpRun->mpRequests = std::make_unique<DlgRequestQueue>();
    return mpRun->mpRequests.get();
}

Ptr<DlgContextVisitor> DlgContext::AddVisitor(DlgContextVisitorFactory& factory)
{
    Ptr<DlgContextVisitor> visitor = factory.CreateVisitor();
    // A factory may return null; that is passed back to the caller but kept out of the set,
    // because AcceptAllVisitors hands on its entries untested.
    if (visitor)
        mVisitors.insert(visitor);
    return visitor;
}

void DlgContext::AcceptAllVisitors(const Ptr<DlgContext>& target)
{
    if (!target)
        return;
    // A copy: a visitor may add to the set of the context it visits.
    const Set<Ptr<DlgContextVisitor>> visitors = mVisitors;
    for (const Ptr<DlgContextVisitor>& visitor : visitors)
        target->Accept(visitor);
}

// A second call does nothing, so a visitor added after the first call is not applied to this
// context by it.
void DlgContext::ApplyContextVisitors()
{
    if (mbVisited)
        return;
    // The context must already be held by a Ptr. Otherwise this temporary one would be the last,
    // and releasing it at the end would delete the context.
    Ptr<DlgContext> self(this);
    AcceptAllVisitors(self);
    mbVisited = true;
}

void DlgContext::SetNodeCountRemaining(int32_t count)
{
    if (PropertySet* state = GetRunState())
        state->SetKeyValue<int32_t>(NodeCountKey(), &count, true);
}

int32_t DlgContext::GetNodeCountRemaining()
{
    // Preset because an absent key leaves the value untouched: a run with no stored budget reads
    // as -999, no limit.
    int32_t count = kNoNodeBudget;
    if (PropertySet* state = GetRunState())
        state->GetKeyValue<int32_t>(NodeCountKey(), &count, true);
    return count;
}

bool DlgContext::IsPaused()
{
    bool paused = false;
    if (PropertySet* state = GetRunState())
        state->GetKeyValue<bool>(PausedKey(), &paused, true);
    return paused;
}

void DlgContext::SetPaused(bool paused)
{
    if (PropertySet* state = GetRunState())
        state->SetKeyValue<bool>(PausedKey(), &paused, true);
}

void DlgContext::AddPostExitScriptCall(const String& line)
{
    PropertySet* state = GetRunState();
    if (state == nullptr)
        return;
    // The list is read, extended and written back whole, so lines stay in the order they were
    // added. With no list stored yet it starts empty.
    DCArray<String> lines;
    state->GetKeyValue<DCArray<String>>(PostExitKey(), &lines, true);
    lines.Add(line);
    state->SetKeyValue<DCArray<String>>(PostExitKey(), &lines, true);
}

void DlgContext::GetPostExitScriptCalls(DCArray<String>& out)
{
    // Cleared first so that an absent key yields an empty list and not the caller's old contents.
    // The stored lines stay in the run state.
    out.ClearElements();
    if (PropertySet* state = GetRunState())
        state->GetKeyValue<DCArray<String>>(PostExitKey(), &out, true);
}

namespace {

// The set's own count map, changed in place (a copy per node made a long run
// quadratic); null when the set has no own map of that type.
ExecutionCountMap* OwnCounts(PropertySet& props, PropertySet::KeyInfo*& info)
{
    info = props.GetKeyInfo(ExecutionCountKey(), false, false);
    // The type test must come before the cast below, which is unchecked.
    if (info == nullptr || info->mValue.GetType() != MetaClassDescriptionStore<ExecutionCountMap>::Get())
        return nullptr;
    return static_cast<ExecutionCountMap*>(info->mValue.GetValueAddress());
}

} // namespace

void DlgContext::RecordExecution(const DlgObjID& node)
{
    PropertySet* props = GetInstanceProps();
    if (props == nullptr)
        return;
    PropertySet::KeyInfo* info = nullptr;
    if (ExecutionCountMap* own = OwnCounts(*props, info)) {
        ++(*own)[node];
        // The map was edited through its address, bypassing SetKeyValue, so the change has to be
        // reported by hand.
        info->MarkChanged(props);
        return;
    }
    // Searched in the parents too; written into the set itself.
    ExecutionCountMap counts;
    // Inherited counts are carried over. If a parent set holds 2 for this node, the set's own new
    // map gets 3 and the parent keeps 2; later calls take the in-place path above.
    props->GetKeyValue<ExecutionCountMap>(ExecutionCountKey(), &counts, true);
    ++counts[node];
    props->SetKeyValue<ExecutionCountMap>(ExecutionCountKey(), &counts, true);
}

int32_t DlgContext::GetExecutionCount(const DlgObjID& node) const
{
    PropertySet* props = GetInstanceProps();
    if (props == nullptr)
        return 0;
    ExecutionCountMap* counts = props->GetKeyValuePtr<ExecutionCountMap>(ExecutionCountKey(), true);
    if (counts == nullptr)
        return 0;
    auto it = counts->find(node);
    return it != counts->end() ? it->second : 0;
}

// Forgets one node's count, after which GetExecutionCount returns 0 for it. An inherited map is
// copied without the node into this set, so the parent's map is not changed.
void DlgContext::ResetExecutionCount(PropertySet& props, const DlgObjID& node)
{
    PropertySet::KeyInfo* info = nullptr;
    if (ExecutionCountMap* own = OwnCounts(props, info)) {
        own->erase(node);
        info->MarkChanged(&props);
        return;
    }
    ExecutionCountMap counts;
    if (!props.GetKeyValue<ExecutionCountMap>(ExecutionCountKey(), &counts, true))
        return;
    counts.erase(node);
    props.SetKeyValue<ExecutionCountMap>(ExecutionCountKey(), &counts, true);
}

// Contexts of one run share the id and therefore the name: id 42 gives "DlgContext42".
String DlgContext::GetIdleGroupName() const
{
    String name("DlgContext");
    name += String(miUniqueID);
    return name;
}

std::unique_ptr<DlgRequestQueue> DlgContext::SaveRequestQueue()
{
    // Looks at the holder directly, because GetRequestQueue would create a queue and lose the "had
    // none" case.
    if (!mpRun || !mpRun->mpRequests)
        return nullptr;
    auto saved = std::make_unique<DlgRequestQueue>();
    saved->CopyFrom(*mpRun->mpRequests);
    return saved;
}

void DlgContext::RestoreRequestQueue(std::unique_ptr<DlgRequestQueue> saved)
{
    // Fetched through the creating getter, so a queue that first appeared during the walk is found
    // and emptied when saved is null.
    DlgRequestQueue* queue = GetRequestQueue();
    if (queue == nullptr)
        return;
    if (saved)
        queue->CopyFrom(*saved);
    else
        queue->Clear();
}
