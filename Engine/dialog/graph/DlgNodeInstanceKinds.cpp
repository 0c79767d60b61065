// The run-time instances of the simple kinds and of the organizer kinds
// (Jump, Conditional, Sequence, Parallel); Choices and the chore players are
// in DlgChoiceInstances.cpp.
#include "dialog/graph/DlgNodeInstanceKinds.h"

#include "core/Console.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgRunStateDescriptions.h"
#include "meta/PropertySet.h"
#include "platform/os/OsWarnings.h"

#include <cstdlib>

// Runs the behaviour of dialog nodes once a walk reaches them. MakeInstance builds an instance and
// sets up its visibility state, after which repeated Update calls move mState from eNotStarted
// through eRunning to eComplete, the simpler kinds skipping the middle step. Exit and Jump do not
// move the walk themselves: they push requests on the run's queue and rest in eRunning.
// Conditional, Sequence and execute-and-return jumps hand their Update to DlgNodeInstanceOrganizer
// and supply the child through ChooseTarget, while Parallel drives one executor per element.
// Sequence also keeps its place in the instance property set, so a rebuilt instance continues
// where the last one stood.
DlgNodeServices& DlgNodeServices::Get()
{
    // One table for the whole process, built on the first call with null entries. Code that calls
    // through an entry has to test it first.
    static DlgNodeServices sServices;
    return sServices;
}


// ---- Start, Text, Marker, Notes ---------------------------------------------------

template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
int32_t DlgNodeInstancePassThrough<Visit>::Update()
{
    this->ApplyContextVisitors();
    // The state is tested before the line below overwrites it, so repeated updates record the node
    // once, and a pure evaluation does not record it at all.
    if (this->GetRunMode() != DlgContext::eEvaluate && this->mState == DlgNodeInstance::eNotStarted)
        this->RecordNode();
    this->mState = DlgNodeInstance::eComplete;
    return this->mState;
}

// Update is defined in this source file and the header merely declares it, so these instantiations
// give other files something to link to. A further pass-through kind needs its own line here.
template class DlgNodeInstancePassThrough<&DlgContextVisitor::VisitStart>;
template class DlgNodeInstancePassThrough<&DlgContextVisitor::VisitText>;
template class DlgNodeInstancePassThrough<&DlgContextVisitor::VisitMarker>;
template class DlgNodeInstancePassThrough<&DlgContextVisitor::VisitNotes>;

// ---- Exit ---------------------------------------------------------------------------

int32_t DlgNodeInstanceExit::Update()
{
    ApplyContextVisitors();
    switch (GetRunMode()) {
    case DlgContext::eEvaluate:
        // An evaluation walk goes no further than an exit.
        mState = eRunning;
        return mState;
    // The counting walk records the exit and completes, but pushes no stop request: counting must
    // not end the dialog that is really running.
    case DlgContext::eEvaluateAndCount:
        if (mState == eNotStarted)
            RecordNode();
        mState = eComplete;
        return mState;
    default:
        break;
    }
    // After the first live update the state is eRunning, so later updates return here and the stop
    // is pushed once.
    if (mState != eNotStarted)
        return mState;
    RecordNode();
    if (DlgRequestQueue* queue = GetRequestQueue())
        queue->Push(DlgRequest::eStop, DlgRequest::eStopPriority);
    // The node does not complete, which would let the walk go on past the exit; it rests here
    // while the stop request waits in the queue.
    mState = eRunning;
    return mState;
}

// ---- Script ------------------------------------------------------------------------

void DlgNodeInstanceScript::ReleaseThread()
{
    // Both Update and the destructor come here. The null test, with the pointer cleared at the
    // end, makes the second call do nothing, so a thread is handed back once.
    if (mpThread == nullptr)
        return;
    if (DlgNodeServices::Get().mpReleaseScriptThread != nullptr)
        DlgNodeServices::Get().mpReleaseScriptThread(mpThread);
    mpThread = nullptr;
}

// Starts the text once and, for a blocking node, polls the thread on each update until it is done.
// A non-blocking node completes at once but keeps holding its thread until the instance is
// destroyed.
int32_t DlgNodeInstanceScript::Update()
{
    if (!EnterLiveRun())
        return mState;
    if (mState == eNotStarted) {
        RecordNode();
        auto* node = static_cast<DlgNodeScript*>(GetNode());
        if (mpThread == nullptr && node != nullptr && !node->mScriptText.empty()) {
            // Text meant for the instance's retirement is queued instead of started. mpThread then
            // stays null, so even a blocking node completes in this same update.
            if (node->mbExecuteOnInstanceRetire)
                AddPostExitScriptCall(node->mScriptText);
            else if (DlgNodeServices::Get().mpStartScriptThread != nullptr)
                mpThread = DlgNodeServices::Get().mpStartScriptThread(node->mScriptText);
        }
        mState = node != nullptr && node->mbBlocking ? eRunning : eComplete;
    }
    // Reached in the starting update too, so a script that has already ended by then costs the
    // dialog no extra update.
    if (mState == eRunning) {
        const DlgNodeServices& services = DlgNodeServices::Get();
        // No thread, or no service to ask about it, counts as done. Otherwise a blocking node
        // whose script could not be started would hold the dialog for ever.
        if (mpThread == nullptr || services.mpIsScriptThreadDone == nullptr ||
            services.mpIsScriptThreadDone(mpThread)) {
            ReleaseThread();
            mState = eComplete;
        }
    }
    return mState;
}

// ---- Wait -------------------------------------------------------------------------

DlgNodeInstanceWait::DlgNodeInstanceWait(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNodeWait* node)
    : DlgNodeInstanceOf(context, dlg, node), DlgConditionSetInstance(node)
{
}

int32_t DlgNodeInstanceWait::Update()
{
    if (!EnterLiveRun())
        return mState;
    // There is no return after starting: the conditions are tested in the same call, so a wait
    // whose conditions already hold completes in its first update.
    if (mState == eNotStarted) {
        RecordNode();
        mState = eRunning;
    }
    if (mState == eRunning) {
        int32_t input = 0;
        FindInputConditionUID(input);
        // Polled again on each update while the node is running; until the set holds, the state
        // stays eRunning and the walk rests here.
        if (DlgConditionSetInstance::Evaluate())
            mState = eComplete;
    }
    return mState;
}

// ---- Logic, Idle, Cancel Choices ----------------------------------------------------

int32_t DlgNodeInstanceLogic::Update()
{
    if (!EnterUpdate())
        return mState;
    if (FirstLiveUpdate()) {
        // Set before the rule runs, so anything the rule reaches already sees this node as
        // complete. In updates other than the first live one, the state is returned as it stands.
        mState = eComplete;
        if (auto* node = static_cast<DlgNodeLogic*>(GetNode()))
            node->mRule.Execute();
    }
    return mState;
}

int32_t DlgNodeInstanceIdle::Update()
{
    if (!EnterUpdate())
        return mState;
    DlgNode* node = GetNode();
    // The type test guards the downcast below. Outside the first live update no idle is started,
    // yet the node still completes at the end.
    if (FirstLiveUpdate() && node != nullptr && node->GetTypeID() == 6) {
        auto* idle = static_cast<DlgNodeIdle*>(node);
        // Style and time are overridden independently. A node that overrides just the time, with
        // 0.5, passes style 1 and time 0.5; one that overrides neither passes 1 and -1.
        const int32_t style =
            idle->mOverrideOptionStyle == DlgNodeIdle::eOverride ? idle->mTransitionStyleOverride : 1;
        const float time = idle->mOverrideOptionTime == DlgNodeIdle::eOverride ? idle->mTransitionTimeOverride : -1.0f;
        DlgNodeServices& services = DlgNodeServices::Get();
        // A missing service and a missing group end in the same warning. Neither holds up the
        // dialog, since the state becomes eComplete either way.
        if (services.mpStartIdle == nullptr ||
            !services.mpStartIdle(GetIdleGroupName(), idle->mIdleSlot, idle->mhIdle, style, time))
            ConsoleLog(0) << "Warning, Idle Node Instance unable to find idle group.  Not initiating idle...\n";
    }
    mState = eComplete;
    return mState;
}

int32_t DlgNodeInstanceCancelChoices::Update()
{
    if (!EnterUpdate())
        return mState;
    DlgNode* node = GetNode();
    // The instance passes itself as the context, which is how CancelChoices knows whose run to
    // clear. Any other update withdraws nothing and just completes.
    if (FirstLiveUpdate() && node != nullptr && node->GetTypeID() == 15)
        DlgNodeInstanceChoices::CancelChoices(Ptr<DlgContext>(this));
    mState = eComplete;
    return mState;
}

// ---- Jump -------------------------------------------------------------------------

DlgNodeInstanceJump::DlgNodeInstanceJump(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node)
    : DlgNodeInstanceOf(context, dlg, node)
{
    mExecutor.mModeFlags = DlgExecutor::eModeEvaluate;
}

namespace {

// The innermost running node instance of an executor's first dialog.
Ptr<DlgNodeInstance> InnermostOf(const DlgExecutor& executor)
{
    Ptr<DlgInstance> sub = executor.GetFirstInstance();
    if (!sub)
        return Ptr<DlgNodeInstance>();
    Ptr<DlgNodeInstance> current = sub->GetCurrentNodeInstance();
    // When the current node is itself a Jump, Conditional or Sequence, its GetCurrentInstance
    // comes back here with its own executor, so nested sub-dialogs are followed inwards. The
    // result is null as soon as one level has nothing running.
    return current ? current->GetCurrentInstance() : Ptr<DlgNodeInstance>();
}

// Folds an empty handle and a handle without an object into one null result, so callers need a
// single test.
Dlg* GraphOf(const Handle<Dlg>& dlg)
{
    return dlg.IsEmpty() ? nullptr : dlg.Get();
}

} // namespace

Ptr<DlgNodeInstance> DlgNodeInstanceJump::GetCurrentInstance()
{
    return InnermostOf(mExecutor);
}

Handle<Dlg> DlgNodeInstanceJump::GetTargetDlg()
{
    auto* node = static_cast<DlgNodeJump*>(GetNode());
    if (node != nullptr && GraphOf(node->mhJumpToDlg) != nullptr)
        return node->mhJumpToDlg;
    return GetDlg();
}

// A null result has several causes: no node, no name given, a name that matches nothing, a parent
// that cannot be found, or another target class. Update treats them alike and asks for the dialog
// to stop.
DlgObjID DlgNodeInstanceJump::ResolveTarget()
{
    auto* node = static_cast<DlgNodeJump*>(GetNode());
    if (node == nullptr)
        return DlgObjID();
    if (node->mJumpTargetClass == DlgNodeJump::eToName) {
        if (node->mJumpToName == Symbol::EmptySymbol || node->mJumpToName.mCrc64 == 0) {
            ConsoleLog(0) << "Warning, jumping did not specify target name, terminating...\n";
            return DlgObjID();
        }
        // Names are looked up in the jump's target dialog, whereas the parent search further down
        // uses the instance's own graph, because the chain it climbs is the one this node stands
        // in.
        Dlg* graph = GraphOf(GetTargetDlg());
        DlgNode* target = graph != nullptr ? graph->FindNodeByName(node->mJumpToName) : nullptr;
        return target != nullptr ? target->mDlgObjID : DlgObjID();
    }
    if (node->mJumpTargetClass != DlgNodeJump::eToParent)
        return DlgObjID();
    Dlg* graph = GraphOf(GetDlg());
    if (graph == nullptr)
        return DlgObjID();
    // Climbs mPrev links to the head of the chain. If the jump is third in a chain, two steps
    // reach the head, whose mPrev no longer names a chain node but the entry the chain hangs from;
    // the node owning that entry is the parent.
    DlgNode* first = node;
    // Bounded by the graph's size, so a damaged chain that loops ends.
    for (int left = graph->GetNumNodes(); first != nullptr && !first->IsFirstInChain() && left-- > 0;)
        first = graph->FindNode(first->mPrev.mDlgObjID);
    // The loop can also end on a missing node or a spent count, so the head is tested again before
    // its mPrev is taken for the link to an owner.
    const DlgObjID parent = first != nullptr && first->IsFirstInChain()
                                ? graph->GetOwnerNodeID(first->mPrev.mDlgObjID)
                                : DlgObjID();
    if (parent.IsNull() || graph->FindNode(parent) == nullptr) {
        ConsoleLog(0) << "Error attempting to jump to parent of node with id \"" << node->mDlgObjID.ToText()
                      << "\" - parent not found\n";
        return DlgObjID();
    }
    return parent;
}

void DlgNodeInstanceJump::ChooseTarget(DlgObjID& target, int32_t, DlgObjID& child, bool, bool, Handle<Dlg>& dlg)
{
    // Used when the organizer runs the target as a sub-dialog. A jump has no child entries and
    // nothing to use up, so the child is null and the run mode and flags are ignored.
    target = ResolveTarget();
    child = DlgObjID();
    dlg = GetTargetDlg();
}

int32_t DlgNodeInstanceJump::Update()
{
    if (!EnterUpdate())
        return mState;
    auto* node = static_cast<DlgNodeJump*>(GetNode());
    if (node == nullptr) {
        mState = eComplete;
        return mState;
    }
    // Taken before any look at mState: in this behaviour the organizer runs the target and owns
    // all state changes, and no jump request is pushed.
    if (node->mJumpBehavior == DlgNodeJump::eJumpExecuteAndReturn)
        return DlgNodeInstanceOrganizer::Update(Ptr<DlgNodeInstance>(this));
    DlgRequestQueue* queue = GetRequestQueue();
    if (mState == eNotStarted) {
        RecordNode();
        // A return takes two steps. This update pushes the request and rests; if the request is
        // still at the front of the queue on a later update, the block at the end removes it and
        // completes the node.
        if (node->mJumpBehavior == DlgNodeJump::eReturn) {
            if (queue != nullptr)
                queue->Push(DlgRequest::eReturn, DlgRequest::eJumpPriority);
            mState = eRunning;
            return mState;
        }
        const DlgObjID target = ResolveTarget();
        if (target.IsNull()) {
            // Nothing to jump to: the dialog ends here rather than resting
            // on the node for ever.
            if (queue != nullptr)
                queue->Push(DlgRequest::eStop, DlgRequest::eStopPriority);
            mState = eRunning;
            return mState;
        }
        Handle<Dlg> dlg = GetTargetDlg();
        Dlg* graph = GraphOf(dlg);
        // Unlike a null target, which stops the dialog, a target that is not in the graph, or a
        // run without a queue, just completes the node and the walk goes on after it.
        if (graph == nullptr || graph->FindNode(target) == nullptr || queue == nullptr) {
            mState = eComplete;
            return mState;
        }
        DlgRequest* request = queue->Push(DlgRequest::eJump, DlgRequest::eJumpPriority);
        // The node ID is searched for within one graph, so the dialog travels with it: a jump by
        // name may lead into another dialog than the one running.
        request->mParams.SetKeyValue<DlgObjID>(DlgRequest::JumpNodeKey(), &target, true);
        request->mParams.SetKeyValue<Handle<Dlg>>(DlgRequest::JumpDlgKey(), &dlg, true);
        mState = eRunning;
        return mState;
    }
    if (mState == eRunning && node->mJumpBehavior == DlgNodeJump::eReturn && queue != nullptr) {
        // A return nobody took: the walk goes on after the jump.
        DlgRequest* front = queue->Front();
        // Looks at the front entry and no deeper. While another request stands before the return,
        // the node stays running and looks again on the next update.
        if (front != nullptr && front->mKind == DlgRequest::eReturn) {
            queue->PopFront();
            mState = eComplete;
        }
    }
    return mState;
}

// ---- Conditional and Sequence -------------------------------------------------------

template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
int32_t DlgNodeInstanceChildChooser<Visit>::Update()
{
    // After the common entry step the organizer does the work and gets the child from the derived
    // class's ChooseTarget.
    if (!this->EnterUpdate())
        return this->mState;
    return DlgNodeInstanceOrganizer::Update(Ptr<DlgNodeInstance>(this));
}

template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
Ptr<DlgNodeInstance> DlgNodeInstanceChildChooser<Visit>::GetCurrentInstance()
{
    return InnermostOf(mExecutor);
}

template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
void DlgNodeInstanceChildChooser<Visit>::Stop()
{
    // The sub-dialog is stopped first, so nothing started below this node is still running when
    // the node's own OnStop is called.
    mExecutor.StopAll();
    this->OnStop();
}

template <void (DlgContextVisitor::*Visit)(const Ptr<DlgNodeInstance>&)>
bool DlgNodeInstanceChildChooser<Visit>::HasActiveChild(DlgObjID& child)
{
    DlgObjID target;
    Handle<Dlg> dlg;
    // The evaluate mode and the two false flags keep the query from using up a Sequence element or
    // marking a Conditional case as died off, so it can be asked repeatedly.
    ChooseTarget(target, DlgContext::eEvaluate, child, false, false, dlg);
    // The answer rests on the target, not on the child: a chosen child whose link is null still
    // sets the child argument but counts as not active.
    return !target.IsNull();
}

template class DlgNodeInstanceChildChooser<&DlgContextVisitor::VisitConditional>;
template class DlgNodeInstanceChildChooser<&DlgContextVisitor::VisitSequence>;

void DlgNodeInstanceConditional::InitVisibilityState()
{
    DlgNodeInstance::InitVisibilityState();
    // Cleared first so that a second set-up does not keep cases the node no longer has.
    mCaseInstances.clear();
    auto* node = static_cast<DlgNodeConditional*>(GetNode());
    if (node == nullptr)
        return;
    for (int i = 0; i < node->mCases.GetNumChildren(); ++i) {
        const DlgObjID id = node->mCases.GetChild(i)->mDlgObjID;
        Ptr<DlgChildInstance> instance = CreateChildInstance(id);
        // The downcast holds because this class's CreateChildInstance makes nothing but
        // DlgConditionalCaseInstance objects; an override in a derived class would have to keep to
        // that.
        if (instance)
            mCaseInstances[id] = Ptr<DlgConditionalCaseInstance>(static_cast<DlgConditionalCaseInstance*>(instance.Get()));
    }
}

Ptr<DlgChildInstance> DlgNodeInstanceConditional::CreateChildInstance(const DlgObjID& child)
{
    DlgNode* node = GetNode();
    if (node == nullptr)
        return Ptr<DlgChildInstance>();
    return Ptr<DlgChildInstance>(new DlgConditionalCaseInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, child));
}

void DlgNodeInstanceConditional::ChooseTarget(DlgObjID& target, int32_t, DlgObjID& child, bool applyVisitors,
                                              bool consumeAndDieOff, Handle<Dlg>& dlg)
{
    target = DlgObjID();
    child = DlgObjID();
    auto* node = static_cast<DlgNodeConditional*>(GetNode());
    if (node == nullptr)
        return;
    dlg = GetDlg();
    // Order is priority. With cases A, B and C where A's conditions fail and B's and C's hold, B
    // is taken and C is not tested. When no case holds, target and child stay null.
    for (int i = 0; i < node->mCases.GetNumChildren(); ++i) {
        Ptr<DlgChild> entry = node->mCases.GetChild(i);
        auto found = mCaseInstances.find(entry->mDlgObjID);
        if (found == mCaseInstances.end() || !found->second)
            continue;
        const Ptr<DlgConditionalCaseInstance>& instance = found->second;
        if (!instance->TestVisibility())
            continue;
        if (applyVisitors)
            instance->ApplyContextVisitors();
        // Marks the case as used up in the instance properties. Callers that are merely asking
        // pass false and leave no trace.
        if (consumeAndDieOff)
            instance->SetDiedOff(entry->mDlgObjID.mID, GetInstanceProps());
        // A case that holds but has nothing linked still ends the search, with a null target;
        // later cases do not stand in for it.
        target = entry->mLink.mDlgObjID;
        child = entry->mDlgObjID;
        return;
    }
}


// ---- Sequence --------------------------------------------------------------------------

DlgSequenceElemInstance::DlgSequenceElemInstance(const Ptr<DlgContext>& context, DlgNode* node,
                                                 const DlgSequenceElemInstanceData& data)
    : DlgChildInstance(context, Handle<Dlg>(), node, data.mElemID), mData(data)
{
}

namespace {

// Turns the repeat setting into a count. It relies on eOne to eSix being consecutive: a setting
// two above eOne gives 2 + 1 = 3 uses. The unlimited setting becomes -1, the value the usability
// tests look for.
int32_t UsesOf(int32_t repeat)
{
    using Element = DlgNodeSequence::Element;
    if (repeat == Element::eIndefinitely)
        return -1;
    if (repeat >= Element::eOne && repeat <= Element::eSix)
        return repeat - Element::eOne + 1;
    // The end marker and unknown values: never usable.
    return 0;
}

} // namespace

DlgNodeSequence* DlgNodeInstanceSequence::SequenceNode() const
{
    return static_cast<DlgNodeSequence*>(GetNode());
}

DlgNodeSequence::Element* DlgNodeInstanceSequence::FindElement(const DlgObjID& id) const
{
    DlgNodeSequence* node = SequenceNode();
    Ptr<DlgChild> child = node != nullptr ? node->mElements.FindChild(id) : Ptr<DlgChild>();
    return static_cast<DlgNodeSequence::Element*>(child.Get());
}

Ptr<DlgChildInstance> DlgNodeInstanceSequence::CreateChildInstance(const DlgObjID& child)
{
    DlgNodeSequence* node = SequenceNode();
    if (node == nullptr)
        return Ptr<DlgChildInstance>();
    // A new record starts with the element's full number of uses. An ID the node does not know
    // gets 0 and so can never be usable. LoadState does not come through here, since it must keep
    // the saved counts.
    ElemInstanceData data;
    data.mElemID = child;
    DlgNodeSequence::Element* element = FindElement(child);
    data.miCurNumUsesRemaining = element != nullptr ? UsesOf(element->mRepeat) : 0;
    return Ptr<DlgChildInstance>(new ElemInstance(Ptr<DlgContext>(this), node, data));
}

Ptr<DlgNodeInstanceSequence::ElemInstance> DlgNodeInstanceSequence::GetCurrentElem()
{
    // A finished sequence has no current element even though mCurElemIndex is 0 and the list may
    // be full.
    if (mbFinished || mCurElemIndex < 0 || mCurElemIndex >= mElements.GetSize())
        return Ptr<ElemInstance>();
    return mElements[mCurElemIndex];
}

bool DlgNodeInstanceSequence::IsUsable(const Ptr<ElemInstance>& elem)
{
    // The record may name an element the node no longer has, so the lookup comes before the
    // visibility test and the count.
    if (!elem || FindElement(elem->mData.mElemID) == nullptr || !elem->TestVisibility())
        return false;
    return elem->mData.miCurNumUsesRemaining > 0 || elem->mData.miCurNumUsesRemaining == -1;
}

// Takes one use from the current element. With 2 uses, the first call leaves 1 and the second
// leaves 0 and, if executing is set, marks the element as died off. An unlimited element stays at
// -1 and does not die off. False means nothing was taken.
bool DlgNodeInstanceSequence::UseCurrentElem(bool executing)
{
    Ptr<ElemInstance> elem = GetCurrentElem();
    if (!elem || FindElement(elem->mData.mElemID) == nullptr)
        return false;
    int32_t& remaining = elem->mData.miCurNumUsesRemaining;
    bool usesLeft = false;
    if (remaining > 0) {
        --remaining;
        usesLeft = remaining > 0;
    } else if (remaining == -1) {
        usesLeft = true;
    } else {
        return false;
    }
    if (!usesLeft && executing)
        elem->SetDiedOff(elem->mData.mElemID.mID, GetInstanceProps());
    // Counts uses since the last Reset; AdvanceCurrentElem reads it to tell a cycle that played
    // something from an empty one.
    ++mElemUsesInCycle;
    return true;
}

// Builds the play order for one cycle, with fresh instances and full counts: the eFirst elements,
// then the rest in node or shuffled order, then the eLast elements. The first and last groups keep
// the node's order in either mode.
void DlgNodeInstanceSequence::RebuildElements()
{
    mElements.ClearElements();
    DlgNodeSequence* node = SequenceNode();
    if (node == nullptr) {
        mCurElemIndex = 0;
        return;
    }
    DCArray<Ptr<ElemInstance>> groups[3];
    for (int i = 0; i < node->mElements.GetNumChildren(); ++i) {
        auto* element = static_cast<DlgNodeSequence::Element*>(node->mElements.GetChild(i).Get());
        Ptr<DlgChildInstance> made = CreateChildInstance(element->mDlgObjID);
        Ptr<ElemInstance> instance(static_cast<ElemInstance*>(made.Get()));
        const int group = element->mPlayPosition == DlgNodeSequence::Element::eFirst  ? 0
                          : element->mPlayPosition == DlgNodeSequence::Element::eLast ? 2
                                                                                      : 1;
        groups[group].Add(instance);
    }
    for (const Ptr<ElemInstance>& instance : groups[0])
        mElements.Add(instance);
    DCArray<Ptr<ElemInstance>>& middle = groups[1];
    if (node->mPlaybackMode == DlgNodeSequence::eSequential) {
        for (const Ptr<ElemInstance>& instance : middle)
            mElements.Add(instance);
    } else if (node->mPlaybackMode == DlgNodeSequence::eShuffle) {
        // The first pick of a new order is never the element that ended the
        // previous one.
        bool guard = middle.GetSize() >= 2 && !mFinalShuffle.IsNull();
        while (middle.GetSize() > 0) {
            const int n = middle.GetSize();
            int index = static_cast<int>(static_cast<double>(rand()) / 32767.0 * n);
            if (index > n - 1)
                index = n - 1;
            // The guard needs at least two elements, since with a single one this continue would
            // repeat for ever. It is dropped after the first pick, so the element that ended the
            // last order may stand anywhere but at the front of the shuffled part.
            if (guard && middle[index]->mData.mElemID == mFinalShuffle)
                continue;
            guard = false;
            mElements.Add(middle[index]);
            middle.RemoveElement(index);
        }
        // Taken before the eLast group is appended, so that it names the end of the shuffled part,
        // which is what the next shuffle compares with.
        if (mElements.GetSize() > 0)
            mFinalShuffle = mElements[mElements.GetSize() - 1]->mData.mElemID;
    }
    for (const Ptr<ElemInstance>& instance : groups[2])
        mElements.Add(instance);
    // Whatever element ends up last in this order gets unlimited uses, whatever its own repeat
    // setting, so the sequence settles on it once the earlier ones are used up.
    if (node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal && mElements.GetSize() > 0)
        mElements[mElements.GetSize() - 1]->mData.miCurNumUsesRemaining = -1;
    mCurElemIndex = 0;
}

// Begins a new cycle. mCompleteCycles and mbFinished are left alone, and the new order is saved at
// once so that the stored list matches the one in memory.
void DlgNodeInstanceSequence::Reset()
{
    RebuildElements();
    mElemUsesInCycle = 0;
    SaveState();
}

// Moves to the next usable element, starting a new cycle at the end of the list where the lifetime
// mode allows it. On true, the current element is usable; on false, nothing can be played now.
bool DlgNodeInstanceSequence::AdvanceCurrentElem()
{
    DlgNodeSequence* node = SequenceNode();
    if (node == nullptr || node->mElements.GetNumChildren() == 0)
        return false;
    if (!GetCurrentElem()) {
        ConsoleLog(0) << "Warning, DlgNodeInstanceSequence::AdvanceCurrentElem called when the current element "
                         "instance is invalid.  Resetting...\n";
        Reset();
        return IsUsable(GetCurrentElem());
    }
    int32_t index = mCurElemIndex + 1;
    // At most two ends are met. From the last of 3 elements the scan starts at 3 and ends at once,
    // Reset builds a new list, and 0 to 2 are tried; if none is usable, the second end returns
    // false instead of looping for ever.
    for (int ends = 0;;) {
        for (; index < mElements.GetSize(); ++index) {
            if (IsUsable(mElements[index])) {
                mCurElemIndex = index;
                return true;
            }
        }
        // A pass in which nothing was played is not a complete cycle. Reset sets the counter to 0,
        // so a second, fruitless pass is not counted either.
        if (mElemUsesInCycle > 0)
            ++mCompleteCycles;
        // A single sequence ends for good here: mbFinished makes GetCurrentElem return null and
        // hides the node through EvaluateVisibility.
        if (node->mLifetimeMode == DlgNodeSequence::eSingleSequence) {
            mbFinished = true;
            mCurElemIndex = 0;
            return false;
        }
        Reset();
        if (++ends == 2)
            return false;
        index = 0;
    }
}

void DlgNodeInstanceSequence::ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& child, bool applyVisitors,
                                           bool consumeAndDieOff, Handle<Dlg>& dlg)
{
    // In these two modes a choice costs a use; a plain evaluation takes none. Whether the element
    // is also marked as died off is decided separately by consumeAndDieOff.
    const bool executing = runMode == DlgContext::eLiveRun || runMode == DlgContext::eEvaluateAndCount;
    target = DlgObjID();
    child = DlgObjID();
    if (mbFinished)
        return;
    dlg = GetDlg();
    bool usable = IsUsable(GetCurrentElem());
    // Even an evaluation moves past an element that cannot play, and saves the new place, so that
    // the next run starts from the same element the evaluation reported.
    if (!usable) {
        usable = AdvanceCurrentElem();
        SaveState();
    }
    if (usable) {
        Ptr<ElemInstance> elem = GetCurrentElem();
        // Not tested for null: usable means that IsUsable has already found this element in the
        // node.
        DlgNodeSequence::Element* element = FindElement(elem->mData.mElemID);
        if (applyVisitors)
            elem->ApplyContextVisitors();
        target = element->mLink.mDlgObjID;
        child = element->mDlgObjID;
    }
    // Comes after target and child are filled in, because advancing may start a new cycle and
    // replace the whole element list.
    if (executing) {
        if (usable) {
            UseCurrentElem(consumeAndDieOff);
            // An element stays current while it has uses left, so A with 2 uses followed by B with
            // 1 plays A, A, B. Advancing now, not at the next choice, lets the saved state already
            // point at what comes next.
            if (!IsUsable(GetCurrentElem()))
                AdvanceCurrentElem();
        }
        SaveState();
    }
}


namespace {

// The Sequence node's state keys: number and name.
enum : int32_t {
    // These numbers select the property keys under which state is stored, so changing one leaves
    // values saved under the old number unread.
    eKeyCompleteCycles = 1, eKeyCurElemIndex = 2, eKeyFinished = 4, eKeyFinalShuffle = 5, eKeyElemData = 6,
    eKeyElemUsesInCycle = 7
};

} // namespace

void DlgNodeInstanceSequence::InitStateKeys()
{
    DlgNode* node = GetNode();
    if (node == nullptr)
        return;
    static const struct {
        int32_t mKey;
        const char* mName;
    } kKeys[] = {{eKeyCompleteCycles, "complete cycles"}, {eKeyCurElemIndex, "cur elem index"},
                 {eKeyFinished, "finished"},              {eKeyFinalShuffle, "final shuffle"},
                 {eKeyElemData, "elem data"},             {eKeyElemUsesInCycle, "elem uses in cycle"}};
    // InitVisibilityState registers the names before anything in this class asks for a state key.
    for (const auto& key : kKeys)
        node->RegisterStateKey(node->mDlgObjID, key.mKey, String(key.mName));
}

bool DlgNodeInstanceSequence::QueryState()
{
    DlgNode* node = GetNode();
    PropertySet* props = GetInstanceProps();
    // One key can speak for all of them because SaveState writes the whole set together.
    return node != nullptr && props != nullptr && props->ExistKey(node->GetStateKey(eKeyCompleteCycles), true);
}

template <class Access>
void DlgNodeInstanceSequence::ForEachStateWord(const DlgNode& node, Access access)
{
    // Saving and loading both go through this list, so a member added here is written and read
    // back under the same key. The callbacks take the value as auto&, which lets words of
    // different types share one path.
    access(node.GetStateKey(eKeyCompleteCycles), mCompleteCycles);
    access(node.GetStateKey(eKeyCurElemIndex), mCurElemIndex);
    access(node.GetStateKey(eKeyFinished), mbFinished);
    access(node.GetStateKey(eKeyFinalShuffle), mFinalShuffle);
    access(node.GetStateKey(eKeyElemUsesInCycle), mElemUsesInCycle);
}

void DlgNodeInstanceSequence::SaveState()
{
    DlgNode* node = GetNode();
    PropertySet* props = GetInstanceProps();
    if (node == nullptr || props == nullptr)
        return;
    ForEachStateWord(*node, [props](const Symbol& key, auto& value) { props->SetKeyValue(key, &value, true); });
    // Stored in play order, not in the node's order, so a shuffled cycle continues unchanged after
    // loading.
    DCArray<ElemInstanceData> data;
    for (const Ptr<ElemInstance>& elem : mElements)
        data.Add(elem->mData);
    props->SetKeyValue<DCArray<ElemInstanceData>>(node->GetStateKey(eKeyElemData), &data, true);
}

void DlgNodeInstanceSequence::LoadState()
{
    DlgNodeSequence* node = SequenceNode();
    PropertySet* props = GetInstanceProps();
    if (node == nullptr || props == nullptr)
        return;
    // A missing key leaves its word as it is.
    ForEachStateWord(*node, [props](const Symbol& key, auto& value) { props->GetKeyValue(key, &value, true); });
    DCArray<ElemInstanceData> data;
    props->GetKeyValue<DCArray<ElemInstanceData>>(node->GetStateKey(eKeyElemData), &data, true);
    // The instances are built straight from the saved records, which keeps partly used counts;
    // CreateChildInstance would give the elements their full uses again.
    mElements.ClearElements();
    for (const ElemInstanceData& record : data)
        mElements.Add(Ptr<ElemInstance>(new ElemInstance(Ptr<DlgContext>(this), node, record)));
    // Saved state that no longer fits the node is replaced by a fresh list.
    bool fits = mElements.GetSize() == node->mElements.GetNumChildren();
    for (int i = 0; fits && i < mElements.GetSize(); ++i) {
        const ElemInstanceData& record = mElements[i]->mData;
        DlgNodeSequence::Element* element = FindElement(record.mElemID);
        const bool repeatFinal =
            i == mElements.GetSize() - 1 && node->mLifetimeMode == DlgNodeSequence::eSingleSequenceRepeatFinal;
        // An unlimited count is accepted just for an element set to repeat indefinitely, or for
        // the last one when the final element repeats. If an element has since been changed from
        // indefinite to two uses, its saved -1 no longer fits.
        if (element == nullptr ||
            (record.miCurNumUsesRemaining == -1 && element->mRepeat != DlgNodeSequence::Element::eIndefinitely &&
             !repeatFinal))
            fits = false;
    }
    // The reset replaces order and counts but keeps the loaded mCompleteCycles and mbFinished, so
    // a finished sequence stays finished.
    if (!fits)
        Reset();
}

void DlgNodeInstanceSequence::InitVisibilityState()
{
    DlgNodeInstance::InitVisibilityState();
    InitStateKeys();
    mState = eNotStarted;
    // The words get their starting values before loading, because a key missing from the saved
    // state leaves its member untouched.
    mCurElemIndex = 0;
    mCompleteCycles = 0;
    mbFinished = false;
    mElemUsesInCycle = 0;
    mFinalShuffle = DlgObjID();
    if (QueryState())
        LoadState();
    else
        Reset();
    DlgObjID target;
    DlgObjID child;
    Handle<Dlg> dlg;
    // A trial choice whose result is dropped; what matters is its side effect of moving past
    // elements that cannot play. A single sequence with all its elements hidden becomes finished
    // here, in time for EvaluateVisibility to hide it.
    ChooseTarget(target, DlgContext::eEvaluate, child, false, false, dlg);
    SaveState();
}

bool DlgNodeInstanceSequence::EvaluateVisibility(const Symbol& ownerID, PropertySet* instanceProps)
{
    return DlgNodeInstance::EvaluateVisibility(ownerID, instanceProps) && !mbFinished;
}


// ---- Parallel ---------------------------------------------------------------------------

DlgNodeInstanceParallel::~DlgNodeInstanceParallel()
{
    ReleaseExecutors();
}

void DlgNodeInstanceParallel::ReleaseExecutors()
{
    // The executors are plain pointers owned by this instance. Both arrays are emptied together
    // because entry i of one belongs to entry i of the other.
    for (DlgExecutor* executor : mExecutors)
        delete executor;
    mExecutors.ClearElements();
    mElements.ClearElements();
}

Ptr<DlgChildInstance> DlgNodeInstanceParallel::CreateChildInstance(const DlgObjID& child)
{
    DlgNode* node = GetNode();
    if (node == nullptr)
        return Ptr<DlgChildInstance>();
    return Ptr<DlgChildInstance>(new DlgChildInstance(Ptr<DlgContext>(this), Handle<Dlg>(), node, child));
}

void DlgNodeInstanceParallel::InitVisibilityState()
{
    DlgNodeInstance::InitVisibilityState();
    mState = eNotStarted;
    ReleaseExecutors();
    auto* node = static_cast<DlgNodeParallel*>(GetNode());
    if (node == nullptr)
        return;
    for (int i = 0; i < node->mPElements.GetNumChildren(); ++i) {
        Ptr<DlgChildInstance> element = CreateChildInstance(node->mPElements.GetChild(i)->mDlgObjID);
        // Visibility is decided once, at set-up: an element whose conditions fail now gets no
        // executor, and Update does not test it again.
        if (!element || element->GetChild() == nullptr || !element->TestVisibility())
            continue;
        mElements.Add(element);
        mExecutors.Add(new DlgExecutor());
    }
}

int32_t DlgNodeInstanceParallel::Update()
{
    if (!EnterUpdate())
        return mState;
    if (mState == eNotStarted) {
        if (GetRunMode() != DlgContext::eEvaluate)
            RecordNode();
        // The first update just starts the branches, each with this instance as context; they are
        // first advanced on the next one.
        for (int i = 0; i < mElements.GetSize(); ++i)
            if (DlgChild* element = mElements[i]->GetChild())
                mExecutors[i]->StartInstance(Ptr<DlgContext>(this), element->mLink.mDlgObjID, true);
        mState = eRunning;
        return mState;
    }
    if (mState == eRunning) {
        // Counts the instances left after all executors have advanced, so the node lasts as long
        // as its longest branch. With no visible elements the count is 0 and the node completes on
        // its second update.
        int32_t running = 0;
        for (DlgExecutor* executor : mExecutors) {
            executor->Update();
            running += executor->GetNumInstances();
        }
        if (running == 0)
            mState = eComplete;
    }
    return mState;
}

void DlgNodeInstanceParallel::Stop()
{
    for (DlgExecutor* executor : mExecutors)
        executor->StopAll();
    OnStop();
}

Ptr<DlgInstance> DlgNodeInstanceParallel::GetSubInstance()
{
    // Stands for the first visible element alone; branches running beside it are not reported
    // through this call.
    return mExecutors.GetSize() > 0 ? mExecutors[0]->GetFirstInstance() : Ptr<DlgInstance>();
}

bool DlgNodeInstanceParallel::EvaluateDownstreamVisibility()
{
    DlgNode* node = GetNode();
    if (node == nullptr)
        return false;
    const DlgDownstreamVisibilityConditions& conditions = node->mVisCond.mDownstreamVisCond;
    // One budget variable is passed on for all elements, not a fresh allowance for each.
    int32_t budget = conditions.mMaxNumNodeEvals;
    bool found = false;
    // The call stands to the left of the ||, so each element with a child is evaluated even after
    // one has been found. The base class is asked only if none was.
    for (const Ptr<DlgChildInstance>& element : mElements)
        if (DlgChild* child = element->GetChild())
            found = DlgExecutor::EvaluateDownstream(conditions, *this, budget, child->mLink.mDlgObjID, DlgObjID()) ||
                    found;
    return found || DlgNodeInstance::EvaluateDownstreamVisibility();
}

// ---- The kinds' instances ------------------------------------------------------------------

namespace {

// The counted pointer takes the instance before it is set up: setting up
// hands out counted pointers to it, which would free it at a count of 0.
// GCC warns of a use after free through the inlined release, which it cannot
// see never runs here.
GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
template <class Instance, class Node>
Ptr<DlgNodeInstance> MakeInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, Node* node)
{
    auto* instance = new Instance(context, dlg, node);
    Ptr<DlgNodeInstance> result(instance);
    // By the time the caller gets the pointer, set-up is done: a Sequence has loaded or built its
    // list and a Parallel has its executors.
    instance->InitVisibilityState();
    return result;
}
GCC_WRONG_WARNING_END

} // namespace

// Here this has the exact node type, which a constructor such as Wait's needs. A new kind takes
// one more line below and an instance class that can be built from a context, a dialog handle and
// its node.
#define DLG_NODE_INSTANCE(Kind, Instance)                                                               \
    Ptr<DlgNodeInstance> Kind::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) \
    {                                                                                                  \
        return MakeInstance<Instance>(context, dlg, this);                                             \
    }

DLG_NODE_INSTANCE(DlgNodeStart, DlgNodeInstanceStart)
DLG_NODE_INSTANCE(DlgNodeText, DlgNodeInstanceText)
DLG_NODE_INSTANCE(DlgNodeMarker, DlgNodeInstanceMarker)
DLG_NODE_INSTANCE(DlgNodeNotes, DlgNodeInstanceNotes)
DLG_NODE_INSTANCE(DlgNodeExit, DlgNodeInstanceExit)
DLG_NODE_INSTANCE(DlgNodeScript, DlgNodeInstanceScript)
DLG_NODE_INSTANCE(DlgNodeWait, DlgNodeInstanceWait)
DLG_NODE_INSTANCE(DlgNodeLogic, DlgNodeInstanceLogic)
DLG_NODE_INSTANCE(DlgNodeIdle, DlgNodeInstanceIdle)
DLG_NODE_INSTANCE(DlgNodeCancelChoices, DlgNodeInstanceCancelChoices)
DLG_NODE_INSTANCE(DlgNodeJump, DlgNodeInstanceJump)
DLG_NODE_INSTANCE(DlgNodeConditional, DlgNodeInstanceConditional)
DLG_NODE_INSTANCE(DlgNodeSequence, DlgNodeInstanceSequence)
DLG_NODE_INSTANCE(DlgNodeParallel, DlgNodeInstanceParallel)
DLG_NODE_INSTANCE(DlgNodeChoices, DlgNodeInstanceChoices)
DLG_NODE_INSTANCE(DlgNodeChore, DlgNodeInstanceChore)
DLG_NODE_INSTANCE(DlgNodeExchange, DlgNodeInstanceExchange)
