// Node instances, child instances and the organizer of sub-chains.
#include "dialog/graph/DlgNodeInstance.h"

#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"

// DLG_NODE_KIND declares an override of this, so a kind that uses the macro has to define its own,
// even if it answers null as well.
Ptr<DlgNodeInstance> DlgNode::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg)
{
    return Ptr<DlgNodeInstance>();
}

// ---- DlgNodeInstance ---------------------------------------------------------------

DlgNodeInstance::DlgNodeInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgContext(context, dlg), DlgVisibilityConditionsOwnerInstance(node != nullptr ? &node->mVisCond : nullptr),
      mpNode(node)
{
}

// The constructor does not call this, since a virtual call from there would not reach a kind's
// override. Whoever creates the instance calls it afterwards, whereas DlgChildInstance registers
// its key in its constructor.
void DlgNodeInstance::InitVisibilityState()
{
    if (DlgNode* node = GetNode())
        RegisterDiedOffKey(*node, node->mDlgObjID);
}

Ptr<DlgChildInstance> DlgNodeInstance::CreateChildInstance(const DlgObjID& child)
{
    return Ptr<DlgChildInstance>();
}

Ptr<DlgInstance> DlgNodeInstance::GetSubInstance()
{
    return Ptr<DlgInstance>();
}

// Up to two walks: one through the active child, then one from mNext if the first finds nothing. A
// kind that keeps the base HasActiveChild goes straight to the second.
bool DlgNodeInstance::EvaluateDownstreamVisibility()
{
    DlgNode* node = GetNode();
    if (node == nullptr)
        return false;
    const DlgDownstreamVisibilityConditions& conditions = node->mVisCond.mDownstreamVisCond;
    int32_t budget = conditions.mMaxNumNodeEvals;
    DlgObjID child;
    if (HasActiveChild(child)) {
        // The id is looked up again in the node's own sets; one that no set contains skips this
        // walk rather than failing the test.
        DlgChildSet* set = node->FindChildSetContaining(child, nullptr, nullptr);
        if (set != nullptr && set->FindChild(child) &&
            DlgExecutor::EvaluateDownstream(conditions, *this, budget, node->mDlgObjID, child))
            return true;
    }
    return DlgExecutor::EvaluateDownstream(conditions, *this, budget, node->mNext.mDlgObjID, DlgObjID());
}

// A missing node counts as visible here but fails the downstream test, so the two defaults are
// opposite.
bool DlgNodeInstance::TestVisibility()
{
    DlgNode* node = GetNode();
    if (node == nullptr)
        return true;
    return EvaluateVisibility(node->mDlgObjID.mID, GetInstanceProps());
}

void DlgNodeInstance::SetDiedOff()
{
    if (DlgNode* node = GetNode())
        DlgVisibilityConditionsOwnerInstance::SetDiedOff(node->mDlgObjID.mID, GetInstanceProps());
}

// The result reports only the stop check: an invisible node skips its visitors and still gets
// true.
bool DlgNodeInstance::EnterUpdate()
{
    if (TestVisibility())
        ApplyContextVisitors();
    // Checked after the visitors, so a stop requested while they run takes effect in this same
    // update.
    CheckStopRequest();
    return mState != eStopped;
}

void DlgNodeInstance::RecordNode()
{
    if (DlgNode* node = GetNode())
        RecordExecution(node->mDlgObjID);
}

// The live path leaves mState at eNotStarted. The caller has to move it on after a true result, or
// the next call records the node again and returns true again.
bool DlgNodeInstance::FirstLiveUpdate()
{
    const int32_t mode = GetRunMode();
    if (mode == DlgContext::eEvaluate || mode == DlgContext::eEvaluateAndCount) {
        // The state test keeps a repeated evaluation from counting twice, because the first pass
        // leaves eComplete behind.
        if (mode == DlgContext::eEvaluateAndCount && mState == eNotStarted)
            RecordNode();
        mState = eComplete;
        return false;
    }
    if (mState != eNotStarted)
        return false;
    RecordNode();
    return true;
}

// A live run is not recorded here, so a kind that opens with this has to record its own execution.
bool DlgNodeInstance::EnterLiveRun()
{
    if (!EnterUpdate())
        return false;
    const int32_t mode = GetRunMode();
    if (mode == DlgContext::eEvaluate || mode == DlgContext::eEvaluateAndCount) {
        FirstLiveUpdate();
        return false;
    }
    return true;
}

void DlgNodeInstance::CheckStopRequest()
{
    // The state test limits OnStop to one call from here, as mbStopRequested is never cleared.
    // OnStop still sees the old state, and a completed node with a pending request ends as
    // eStopped.
    if (mbStopRequested && mState != eStopped) {
        OnStop();
        mState = eStopped;
    }
}

// ---- DlgChildInstance ----------------------------------------------------------------

namespace {

// Works from its arguments because it runs while the bases are initialised, before mpNode and
// mChildID are set and GetChild could be used.
DlgVisibilityConditions* ChildConditions(DlgNode* node, const DlgObjID& child)
{
    if (node == nullptr)
        return nullptr;
    DlgChildSet* set = node->FindChildSetContaining(child, nullptr, nullptr);
    Ptr<DlgChild> found = set != nullptr ? set->FindChild(child) : Ptr<DlgChild>();
    return found ? &found->mVisCond : nullptr;
}

} // namespace

DlgChildInstance::DlgChildInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node,
                                   const DlgObjID& child)
    : DlgContext(context, dlg), DlgVisibilityConditionsOwnerInstance(ChildConditions(node, child)), mpNode(node),
      mChildID(child)
{
    if (DlgChild* owner = GetChild())
        RegisterDiedOffKey(*owner, mChildID);
}

void DlgChildInstance::Accept(const Ptr<DlgContextVisitor>& visitor)
{
    if (visitor)
        visitor->VisitChildInstance(Ptr<DlgChildInstance>(this));
}

bool DlgChildInstance::EvaluateDownstreamVisibility()
{
    DlgChild* child = GetChild();
    if (child == nullptr)
        return false;
    int32_t budget = child->mVisCond.mDownstreamVisCond.mMaxNumNodeEvals;
    return DlgExecutor::EvaluateDownstream(child->mVisCond.mDownstreamVisCond, *this, budget,
                                           child->mLink.mDlgObjID, DlgObjID());
}

// Searches by id on every call instead of keeping a pointer, so a child removed from its set gives
// null rather than a dangling pointer.
DlgChild* DlgChildInstance::GetChild() const
{
    DlgNode* node = GetNode();
    if (node == nullptr)
        return nullptr;
    DlgChildSet* set = node->FindChildSetContaining(mChildID, nullptr, nullptr);
    return set != nullptr ? set->FindChild(mChildID).Get() : nullptr;
}

bool DlgChildInstance::TestVisibility()
{
    if (GetChild() == nullptr)
        return true;
    return EvaluateVisibility(mChildID.mID, GetInstanceProps());
}

// ---- DlgNodeInstanceOrganizer ------------------------------------------------------------

int32_t DlgNodeInstanceOrganizer::Update(const Ptr<DlgNodeInstance>& node)
{
    // Tells the second half that the sub-instance was started in this call. A first Update can go
    // from eNotStarted (1) to eRunning (2) and fall through; a later one steps the executor and
    // sets eComplete (3) once it is empty.
    bool started = false;
    if (node->GetState() == DlgNodeInstance::eNotStarted) {
        const int32_t mode = node->GetRunMode();
        DlgNode* graphNode = node->GetNode();
        // Recorded before a target is chosen, so a node that finds nothing to run still counts as
        // executed.
        if (graphNode != nullptr && mode != DlgContext::eEvaluate)
            node->RecordExecution(graphNode->mDlgObjID);
        DlgObjID target;
        DlgObjID child;
        Handle<Dlg> dlg = node->GetDlg();
        // In eEvaluate the consume flag is false, asking the kind to choose without using up the
        // child.
        ChooseTarget(target, mode, child, true, mode != DlgContext::eEvaluate, dlg);
        if (target.IsNull()) {
            node->SetState(DlgNodeInstance::eComplete);
            return node->GetState();
        }
        // The node instance serves as the sub-run's context, so it carries the target's dialog
        // only while StartInstance runs, then gets its own back.
        const Handle<Dlg> own = node->GetDlg();
        node->SetDlg(dlg);
        const int32_t id = mExecutor.StartInstance(Ptr<DlgContext>(node.Get()), target, true);
        node->SetDlg(own);
        started = true;
        Ptr<DlgInstance> sub = mExecutor.FindInstance(id);
        // A target that names no node runs nothing: the node is done.
        if (!sub || sub->GetState() == DlgInstance::eFinished)
            node->SetState(DlgNodeInstance::eComplete);
        else if (sub->GetState() == DlgInstance::eRunning)
            node->SetState(DlgNodeInstance::eRunning);
    }
    if (node->GetState() == DlgNodeInstance::eRunning) {
        // A sub-instance started just now has had its step this frame.
        if (mExecutor.HasInstances() && !started)
            mExecutor.Update();
        if (!mExecutor.HasInstances())
            node->SetState(DlgNodeInstance::eComplete);
    }
    return node->GetState();
}
