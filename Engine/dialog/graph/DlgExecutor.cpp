// The dialog executor: starting, stepping, stopping and evaluating dialog
// instances.
#include "dialog/graph/DlgExecutor.h"

#include "core/Console.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgNodeInstance.h"
#include "dialog/graph/DlgVisitors.h"

#include <vector>

// Runs dialogs as a set of instances, each started at a node and driven by alternating Update with
// ProcessRequest until it finishes or has no request to go on with. Live instances are advanced by
// the executor's Update, which also carries out delayed removals at its end. Evaluate drives a
// temporary instance the same way within one call, and the query methods build on it: they attach
// a finder visitor to an evaluation context, walk the graph and read what the finder gathered. The
// mode flags decide which requests are permitted, so they must be set before permissions are read.
DlgExecutor::~DlgExecutor()
{
    RemoveAll();
}

// Live mode permits jump and stop, evaluation alone jump and return. With both flags set the
// result is jump and stop, since return is withheld as soon as live mode is on.
int32_t DlgExecutor::GetPermissions() const
{
    int32_t permissions = 0;
    if ((mModeFlags & (eModeLive | eModeEvaluate)) != 0)
        permissions |= ePermitJump;
    if ((mModeFlags & (eModeLive | eModeStop)) != 0)
        permissions |= ePermitStop;
    if ((mModeFlags & eModeEvaluate) != 0 && (mModeFlags & eModeLive) == 0)
        permissions |= ePermitReturn;
    return permissions;
}

Ptr<DlgInstance> DlgExecutor::FindInstance(int32_t instanceID) const
{
    for (const Ptr<DlgInstance>& instance : mInstances)
        if (instance->GetInstanceID() == instanceID)
            return instance;
    // An unknown id gives a null Ptr, which callers must test.
    return Ptr<DlgInstance>();
}

Ptr<DlgInstance> DlgExecutor::GetFirstInstance() const
{
    return mInstances.empty() ? Ptr<DlgInstance>() : *mInstances.begin();
}

namespace {

// The context's graph (loaded on demand), or null.
Dlg* ContextGraph(const Ptr<DlgContext>& context)
{
    if (!context || context->GetDlg().IsEmpty())
        return nullptr;
    return context->GetDlg().Get();
}

} // namespace

// Returns the instance's id, or the uninitialised id when the graph or node is missing or the
// start is refused. Callers tell success from failure by that value alone.
int32_t DlgExecutor::StartInstance(const Ptr<DlgContext>& context, const DlgObjID& nodeID, bool stepNow)
{
    Dlg* graph = ContextGraph(context);
    DlgNode* node = graph != nullptr ? graph->FindNode(nodeID) : nullptr;
    if (node == nullptr)
        return UID::Generator::UninitUID();
    const Handle<Dlg>& dlg = context->GetDlg();
    Ptr<DlgInstance> instance(new DlgInstance(context, Handle<Dlg>(), nodeID));
    instance->Begin();
    {
        // A throwaway node instance used only to ask whether the start is allowed; the braces
        // release it before the instance is registered.
        Ptr<DlgNodeInstance> probe = node->CreateInstance(context, dlg);
        if (!AllowInstanceStart(probe.Get(), &node->mVisCond, probe))
            return UID::Generator::UninitUID();
    }
    mInstances.insert(instance);
    OnInstanceAdded(instance);
    // Takes just one round of update and request here; any further progress comes from later calls
    // to Update.
    if (stepNow) {
        const int32_t permissions = GetPermissions();
        instance->Update();
        instance->ProcessRequest(permissions);
    }
    return instance->GetInstanceID();
}

// Starts where a child of the node links to, not at the node itself. The child's own visibility
// condition is tested first, then StartInstance tests the linked node's, so either can refuse.
int32_t DlgExecutor::StartChildInstance(const Ptr<DlgContext>& context, const DlgObjID& nodeID,
                                        const DlgObjID& childID, bool stepNow)
{
    Dlg* graph = ContextGraph(context);
    DlgNode* node = graph != nullptr ? graph->FindNode(nodeID) : nullptr;
    if (node == nullptr)
        return UID::Generator::UninitUID();
    Ptr<DlgNodeInstance> nodeInstance = node->CreateInstance(context, context->GetDlg());
    Ptr<DlgChildInstance> child = nodeInstance ? nodeInstance->CreateChildInstance(childID) : Ptr<DlgChildInstance>();
    DlgChild* childObject = child ? child->GetChild() : nullptr;
    if (childObject == nullptr || !AllowInstanceStart(child.Get(), &childObject->mVisCond, nodeInstance))
        return UID::Generator::UninitUID();
    // The child is visited here because the instance started below begins at the linked node and
    // does not run this child.
    child->ApplyContextVisitors();
    // Limited to live runs so that an evaluation does not mark the child in the instance
    // properties.
    if (context->GetRunMode() == DlgContext::eLiveRun)
        child->SetDiedOff(childID.mID, context->GetInstanceProps());
    return StartInstance(context, childObject->mLink.mDlgObjID, stepNow);
}

int32_t DlgExecutor::StartInstanceAtNamedNode(const Ptr<DlgContext>& context, const Symbol& nodeName, bool stepNow)
{
    Dlg* graph = ContextGraph(context);
    DlgNode* node = graph != nullptr ? graph->FindNodeByName(nodeName) : nullptr;
    if (node == nullptr)
        return UID::Generator::UninitUID();
    return StartInstance(context, node->mDlgObjID, stepNow);
}

void DlgExecutor::StopInstance(int32_t instanceID, bool removeNow, bool notifyEnd)
{
    Ptr<DlgInstance> instance = FindInstance(instanceID);
    if (instance) {
        // The order matters: the instance is stopped first, then its end callbacks run, and only
        // afterwards is it removed, while the id can still be looked up.
        instance->Stop();
        if (notifyEnd)
            instance->CallEndCallbacks();
    }
    if (removeNow)
        RemoveInstance(instanceID);
    else
        mPendingRemovals.Add(instanceID);
}

void DlgExecutor::RemoveInstance(int32_t instanceID)
{
    Ptr<DlgInstance> instance = FindInstance(instanceID);
    if (!instance)
        return;
    // The hook runs while the instance is still in the set, and the local Ptr keeps it alive past
    // the erase.
    OnInstanceRemoved(instance);
    mInstances.erase(instance);
}

namespace {

// Ids are gathered up front because stopping or removing an instance changes the set, which would
// upset a loop running over it.
std::vector<int32_t> CollectIDs(const Set<Ptr<DlgInstance>>& instances)
{
    std::vector<int32_t> ids;
    for (const Ptr<DlgInstance>& instance : instances)
        ids.push_back(instance->GetInstanceID());
    return ids;
}

} // namespace

void DlgExecutor::StopAll()
{
    for (int32_t id : CollectIDs(mInstances))
        StopInstance(id, true, false);
}

// Unlike StopAll, this removes the instances without calling Stop on them.
void DlgExecutor::RemoveAll()
{
    for (int32_t id : CollectIDs(mInstances))
        RemoveInstance(id);
}

void DlgExecutor::Pause(int32_t instanceID)
{
    Ptr<DlgInstance> instance = FindInstance(instanceID);
    if (!instance)
        return;
    instance->SetPaused(true);
    // The node that is actually running may belong to a nested instance, so the pause goes to the
    // innermost one's current node.
    Ptr<DlgInstance> innermost = instance->GetInnermostInstance();
    if (Ptr<DlgNodeInstance> node = innermost->GetCurrentNodeInstance())
        node->Pause();
}

void DlgExecutor::Resume(int32_t instanceID)
{
    Ptr<DlgInstance> instance = FindInstance(instanceID);
    if (!instance)
        return;
    // Mirrors Pause in reverse: the node resumes first and the paused flag, which makes Update
    // skip the instance, is cleared last.
    Ptr<DlgInstance> innermost = instance->GetInnermostInstance();
    if (Ptr<DlgNodeInstance> node = innermost->GetCurrentNodeInstance())
        node->Resume();
    instance->SetPaused(false);
}

void DlgExecutor::StopAfterNodeCompletes(int32_t instanceID, bool flag)
{
    if (Ptr<DlgInstance> instance = FindInstance(instanceID))
        instance->SetStopAfterNodeCompletes(flag);
}

// Steps each unpaused instance until it finishes, has no further request or hits the step limit.
void DlgExecutor::Update()
{
    const int32_t permissions = GetPermissions();
    // A copy: instances started during the pass wait for the next one.
    const std::vector<Ptr<DlgInstance>> instances(mInstances.begin(), mInstances.end());
    std::vector<int32_t> finished;
    for (const Ptr<DlgInstance>& instance : instances) {
        // An earlier instance in this pass may have removed this one; the copied Ptr keeps it
        // alive, but it must no longer be stepped.
        if (instance->IsPaused() || mInstances.count(instance) == 0)
            continue;
        for (int32_t steps = 0;;) {
            if (instance->Update() == DlgInstance::eFinished) {
                finished.push_back(instance->GetInstanceID());
                break;
            }
            // False means nothing more to do for now; the instance stays in the set and continues
            // on the next Update.
            if (!instance->ProcessRequest(permissions))
                break;
            // Counts processed requests within this pass only. With a limit of 3, the third
            // processed request would end the instance; one that pauses for the next pass starts
            // again from 0.
            if (++steps == kMaxStepsPerUpdate) {
                finished.push_back(instance->GetInstanceID());
                ConsoleLog(0) << "Warning, dialog instance " << instance->GetInstanceID()
                              << " appears to be in an infinite loop w/o a node that relinquishes control.  "
                                 "Terminating.\n";
                break;
            }
        }
    }
    // Done after the loop, so instances leave together once stepping is over. An id already gone
    // is skipped.
    for (int32_t id : finished)
        RemoveInstance(id);
    // Copied and cleared before removing, so an id queued while these removals run is kept for the
    // next pass and not lost.
    const DCArray<int32_t> pending = mPendingRemovals;
    mPendingRemovals.ClearElements();
    for (int32_t id : pending)
        RemoveInstance(id);
}

// Walks the graph from a node, or from one of its children if childID is set, for the sake of the
// context's visitors. The temporary instance is gone again on return.
void DlgExecutor::Evaluate(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID)
{
    if (!context)
        return;
    // The context may share its queue with a live run, so the queue is copied before the walk and
    // put back after it.
    std::unique_ptr<DlgRequestQueue> saved = context->SaveRequestQueue();
    const uint32_t previous = mModeFlags;
    // Added to the current flags, not replacing them: an executor in live mode keeps stop
    // permission and gains no return permission during the walk.
    mModeFlags |= eModeEvaluate;
    const int32_t id = childID.IsNull() ? StartInstance(context, nodeID, false)
                                        : StartChildInstance(context, nodeID, childID, false);
    Ptr<DlgInstance> instance = FindInstance(id);
    if (!instance) {
        mModeFlags = previous;
        return;
    }
    const int32_t permissions = GetPermissions();
    // At most three rounds are driven here, fewer if the instance finishes or has no request to
    // process.
    for (int32_t i = 0; i < 3; ++i) {
        if (instance->Update() == DlgInstance::eFinished)
            break;
        if (!instance->ProcessRequest(permissions))
            break;
    }
    context->RestoreRequestQueue(std::move(saved));
    RemoveInstance(id);
    mModeFlags = previous;
}

// ---- Evaluation queries --------------------------------------------------------------

namespace {

// With a parent, the context shares that run's properties, node budget and queue; without one, it
// opens a new run on the default property set.
Ptr<DlgContext> EvaluationContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, int32_t mode)
{
    Ptr<DlgContext> context(parent ? new DlgContext(parent, dlg)
                                   : new DlgContext(dlg, mode, nullptr, Handle<PropertySet>()));
    // A context made from a parent inherits the parent's mode, so it is overridden here. The mode
    // belongs to the single context, and the parent keeps its own.
    context->SetRunMode(mode);
    return context;
}

// Downstream searches nested in the visibility tests of the nodes a
// downstream search walks; a graph whose conditions lead back into each
// other would otherwise recurse without end.
int32_t sDownstreamDepth = 0;
// Searches are admitted at depths 0 to 7, so eight can be nested; a ninth is answered with false
// at once.
constexpr int32_t kMaxDownstreamDepth = 8;

} // namespace

void DlgExecutor::FindNodes(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                            const DlgObjID& startChild, const DlgNodeCriteria& criteria, bool countExecutions,
                            bool halt, DCArray<DlgObjIDAndDlg>& found)
{
    Ptr<DlgContext> context =
        EvaluationContext(parent, dlg, countExecutions ? DlgContext::eEvaluateAndCount : DlgContext::eEvaluate);
    // Added to the new context only, so the parent's visitor set does not collect finders from
    // search to search.
    Ptr<DlgContextVisitor> visitor = context->AddVisitor(DlgVisitorNodeFinderCritFactory::sFactory);
    auto* finder = static_cast<DlgVisitorNodeFinderCrit*>(visitor.Get());
    finder->mCriteria = criteria;
    // The finder is configured through the same object the set holds, which must happen before
    // Evaluate starts the walk.
    finder->mbHalt = halt;
    Evaluate(context, startNode, startChild);
    // Results are appended; whatever the caller already had in found stays.
    for (const DlgObjIDAndDlg& node : finder->mFound)
        found.Add(node);
}

bool DlgExecutor::EvaluateToNode(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                                 const DlgObjID& startChild, const DlgNodeCriteria& criteria, bool countExecutions,
                                 DlgObjIDAndDlg& found)
{
    DCArray<DlgObjIDAndDlg> nodes;
    // Asks the finder to halt, as only the first hit is used. found is left untouched when nothing
    // matches.
    FindNodes(parent, dlg, startNode, startChild, criteria, countExecutions, true, nodes);
    if (nodes.GetSize() == 0)
        return false;
    found = nodes[0];
    return true;
}

void DlgExecutor::CollectNodesOfType(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                     const DlgObjID& startNode, const DlgObjID& startChild,
                                     const DlgNodeCriteria& criteria, DCArray<DlgObjIDAndDlg>& found)
{
    FindNodes(parent, dlg, startNode, startChild, criteria, false, false, found);
}

// Tells whether a matching node with an execution count of 0 can be reached, looking through up to
// depth levels of choices.
bool DlgExecutor::LeadsToUnplayedNode(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg,
                                      const DlgObjID& startNode, const DlgObjID& startChild,
                                      const DlgNodeCriteria& criteria, int32_t depth)
{
    Set<DlgObjID, DlgObjIDLess> visited;
    const DlgObjID& start = startChild.IsNull() ? startNode : startChild;
    if (!start.IsNull())
        visited.insert(start);
    // One context serves the whole recursion, so the nested searches share one run and read the
    // same execution counts.
    Ptr<DlgContext> context = EvaluationContext(parent, dlg, DlgContext::eEvaluate);
    return LeadsToUnplayed(context, dlg, startNode, startChild, criteria, depth, visited);
}

bool DlgExecutor::LeadsToUnplayed(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                                  const DlgObjID& startChild, const DlgNodeCriteria& criteria, int32_t depth,
                                  Set<DlgObjID, DlgObjIDLess>& visited)
{
    if (depth < 0)
        return false;
    DCArray<DlgObjIDAndDlg> nodes;
    CollectNodesOfType(context, dlg, startNode, startChild, criteria, nodes);
    for (const DlgObjIDAndDlg& node : nodes)
        if (context->GetExecutionCount(node.mID) == 0)
            return true;
    // The last level checks only the nodes it reaches directly. With depth 1, the start is
    // searched, then each visible choice once, and no choices behind those.
    if (depth == 0)
        return false;
    DlgNodeCriteria choices;
    choices.AddClassID(1);
    DCArray<DlgObjIDAndDlg> choiceNodes;
    CollectNodesOfType(context, dlg, startNode, startChild, choices, choiceNodes);
    for (const DlgObjIDAndDlg& found : choiceNodes) {
        // The set is shared by all branches: a node already expanded elsewhere is skipped, which
        // also ends cycles in the graph.
        if (!visited.insert(found.mID).second)
            continue;
        // A found node may lie in another graph; an empty handle means the one being searched.
        const Handle<Dlg> graphHandle = found.mDlg.IsEmpty() ? dlg : found.mDlg;
        Dlg* graph = graphHandle.IsEmpty() ? nullptr : graphHandle.Get();
        DlgNode* node = graph != nullptr ? graph->FindNode(found.mID) : nullptr;
        DlgChildSet* set = node != nullptr ? node->GetChildSet() : nullptr;
        if (set == nullptr)
            continue;
        Ptr<DlgNodeInstance> instance = node->CreateInstance(context, graphHandle);
        if (!instance)
            continue;
        for (const Ptr<DlgChild>& choice : set->mChildren) {
            Ptr<DlgChildInstance> child = instance->CreateChildInstance(choice->mDlgObjID);
            // Invisible choices are not followed, since the player could not take them.
            if (child && child->TestVisibility() &&
                LeadsToUnplayed(context, graphHandle, found.mID, choice->mDlgObjID, criteria, depth - 1, visited))
                return true;
        }
    }
    return false;
}

// Tells whether a node of one of the flagged types can be reached from the start. No flags means
// no condition, hence true; a missing start or graph gives false, and those early exits leave
// maxEvals as it was.
bool DlgExecutor::EvaluateDownstream(const DlgDownstreamVisibilityConditions& conditions, DlgContext& caller,
                                     int32_t& maxEvals, const DlgObjID& startNode, const DlgObjID& startChild)
{
    const uint32_t flags = conditions.mNodeTypeFlags.Get();
    if (flags == 0)
        return true;
    const Handle<Dlg>& dlg = caller.GetDlg();
    if ((startNode.IsNull() && startChild.IsNull()) || dlg.IsEmpty() || dlg.Get() == nullptr)
        return false;
    if (sDownstreamDepth >= kMaxDownstreamDepth)
        return false;
    DlgNodeCriteria criteria;
    // Bit n stands for class id n + 1, so flags of 5 (bits 0 and 2) select ids 1 and 3. Bits from
    // 17 up are ignored.
    for (int32_t bit = 0; bit < 17; ++bit)
        if ((flags & (1u << bit)) != 0)
            criteria.AddClassID(bit + 1);
    // Reads the caller's instance properties, so conditions see the real execution counts, but
    // opens a run of its own, so the budget and requests don't mix with the caller's.
    Ptr<DlgContext> context(new DlgContext(dlg, DlgContext::eEvaluate, nullptr, caller.GetInstancePropsHandle()));
    context->SetNodeCountRemaining(maxEvals);
    ++sDownstreamDepth;
    DlgExecutor executor;
    DlgObjIDAndDlg found;
    const bool reached = executor.EvaluateToNode(context, dlg, startNode, startChild, criteria, false, found);
    --sDownstreamDepth;
    // The search ran in a context sharing this run state, so what is left of the budget can be
    // read here and passed back for the caller's next search.
    maxEvals = context->GetNodeCountRemaining();
    return reached;
}
