// Dialog instances: one walk through a graph, node instance by node instance.
#include "dialog/graph/DlgInstance.h"

#include "core/Callback.h"
#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgManager.h"
#include "dialog/graph/DlgNodeInstance.h"
#include "meta/ContainerDescriptions.h"
#include "meta/MetaDescribe.h"

namespace {

// Walks a dialog graph one node instance at a time. Begin makes the first node instance, and
// Update runs the current one until it reports running, moving on through Advance when it
// completes. Advance follows the mNext links to a visible node and, if it finds none, takes a
// return point, a node to resume once a chain has ended. Jumps, stops and returns arrive through a
// shared request queue and replace or clear the current node. With no current node left, Update
// marks the instance finished and calls the end callbacks.
DlgNode* FindNodeIn(const Handle<Dlg>& dlg, const DlgObjID& id)
{
    Dlg* graph = dlg.IsEmpty() ? nullptr : dlg.Get();
    return graph != nullptr ? graph->FindNode(id) : nullptr;
}

enum NodeEvent { eNodeBegin, eNodeEnd };

// The node callbacks, for live runs of nodes that still exist.
void NotifyNode(DlgNodeInstance* instance, NodeEvent event)
{
    DlgManager* manager = DlgManager::Get();
    DlgNode* node = instance->GetNode();
    if (manager == nullptr || node == nullptr || instance->GetRunMode() != DlgContext::eLiveRun)
        return;
    // The count is read at the moment of the event: for a begin that is before the node's first
    // Update, for an end after its last.
    const int32_t count = instance->GetExecutionCount(node->mDlgObjID);
    if (event == eNodeBegin)
        manager->NotifyNodeBegin(node->GetTypeID(), instance->GetDlg(), node->mDlgObjID, instance->GetInstanceID(),
                                 count);
    else
        manager->NotifyNodeEnd(node->GetTypeID(), instance->GetDlg(), node->mDlgObjID, instance->GetInstanceID(),
                               count);
}

} // namespace

// The base class is built before mpStartNode, so GetDlg() already works in the initializer. An
// empty dialog or unknown ID leaves the start node null, which Begin handles.
DlgInstance::DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNodeID)
    : DlgContext(parent, dlg), mpStartNode(FindNodeIn(GetDlg(), startNodeID))
{
}

DlgInstance::~DlgInstance()
{
    mpCurNodeInstance = nullptr;
    // The instance owns its end callbacks. Each one is unlinked before it is deleted, so the list
    // never holds a dead head.
    while (FunctionBase* callback = mEndCallbacks.GetHead()) {
        mEndCallbacks.Remove(callback);
        delete callback;
    }
}

void DlgInstance::Accept(const Ptr<DlgContextVisitor>& visitor)
{
    if (visitor)
        visitor->VisitInstance(Ptr<DlgInstance>(this));
}

// Charges one node and returns what is left; kNoNodeBudget means unlimited and passes through
// unchanged. With 1 left it stores and returns 0, and callers still make that node, as they refuse
// only negative results.
int32_t DlgInstance::ConsumeNodeBudget()
{
    const int32_t remaining = GetNodeCountRemaining();
    if (remaining == kNoNodeBudget)
        return remaining;
    SetNodeCountRemaining(remaining - 1);
    return remaining - 1;
}

void DlgInstance::MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg)
{
    const int32_t budget = ConsumeNodeBudget();
    // A refusal leaves mpCurNodeInstance as it was. PopReturnPoint and Jump clear it beforehand,
    // so for them it stays null.
    if (budget != kNoNodeBudget && budget < 0)
        return;
    mpCurNodeInstance = node->CreateInstance(Ptr<DlgContext>(this), dlg);
}

void DlgInstance::Begin()
{
    if (DlgNode* start = mpStartNode.Get())
        MakeNodeInstance(start, GetDlg());
    // The start node is used once; from here on only mpCurNodeInstance tells where the walk is.
    mpStartNode = nullptr;
    if (!mpCurNodeInstance)
        PopReturnPoint();
}

// Ends the walk early with eStoppedAfterNode. Unlike a normal finish, this does not run the end
// callbacks.
int32_t DlgInstance::StopPath()
{
    PostStopRequest(DlgRequest::eStopPriority);
    mbStopAfterNodeCompletes = false;
    mState = eStoppedAfterNode;
    mpCurNodeInstance = nullptr;
    return mState;
}

int32_t DlgInstance::Update()
{
    ApplyContextVisitors();
    while (mpCurNodeInstance) {
        // Held: a callback may replace the current node instance.
        Ptr<DlgNodeInstance> node = mpCurNodeInstance;
        if (node->GetState() == DlgNodeInstance::eNotStarted) {
            // Nodes made by Begin, Jump or PopReturnPoint have not been tested for visibility yet,
            // unlike those chosen by Advance, so the test has to be here too.
            if (!node->TestVisibility()) {
                if (mbStopAfterNodeCompletes)
                    return StopPath();
                Advance();
                continue;
            }
            NotifyNode(node.Get(), eNodeBegin);
        }
        // A node that completes does not end the call: the loop goes straight on to its successor,
        // so one Update can run several nodes.
        const int32_t result = node->Update();
        if (result == DlgNodeInstance::eRunning) {
            mState = eRunning;
            return mState;
        }
        if (result == DlgNodeInstance::eComplete) {
            NotifyNode(node.Get(), eNodeEnd);
            if (mbStopAfterNodeCompletes)
                return StopPath();
            // If a jump during the node's update or end notification has already installed another
            // node, advancing now would skip the jump's target.
            if (mpCurNodeInstance == node)
                Advance();
        } else if (result == DlgNodeInstance::eStopped) {
            // A stopped node has no successor: neither mNext nor the return points are consulted.
            if (mpCurNodeInstance == node)
                mpCurNodeInstance = nullptr;
        }
    }
    mState = eFinished;
    CallEndCallbacks();
    return mState;
}

void DlgInstance::Advance()
{
    Ptr<DlgNodeInstance> current = mpCurNodeInstance;
    if (!current) {
        PopReturnPoint();
        return;
    }
    // Node and dialog are read before the reference is dropped. The dialog comes from the node
    // instance, because a jump or return point may have led into a different one than GetDlg().
    DlgNode* node = current->GetNode();
    const Handle<Dlg> dlg = current->GetDlg();
    if (GetRunMode() == eLiveRun)
        current->SetDiedOff();
    mpCurNodeInstance = nullptr;
    current = nullptr;
    Dlg* graph = dlg.IsEmpty() ? nullptr : dlg.Get();
    if (node != nullptr && graph != nullptr && !HasHaltRequest()) {
        // Bounded by the graph's size, so a loop of invisible nodes ends.
        int32_t left = graph->GetNumNodes();
        // Each candidate costs budget, even one that is passed over. If GetNumNodes() gives 4 and
        // the links loop through invisible nodes, four candidates are tried before the search
        // gives up.
        for (DlgNode* next = graph->FindNode(node->mNext.mDlgObjID); next != nullptr && left-- > 0;
             next = graph->FindNode(next->mNext.mDlgObjID)) {
            const int32_t budget = ConsumeNodeBudget();
            if (budget != kNoNodeBudget && budget < 0)
                break;
            Ptr<DlgNodeInstance> candidate = next->CreateInstance(Ptr<DlgContext>(this), dlg);
            // A kind without a run-time object is passed over like an
            // invisible node.
            if (candidate && candidate->TestVisibility()) {
                mpCurNodeInstance = candidate;
                break;
            }
        }
    }
    if (!mpCurNodeInstance)
        PopReturnPoint();
}

void DlgInstance::PopReturnPoint()
{
    mpCurNodeInstance = nullptr;
    if (mReturnPoints.empty())
        return;
    // Copied, because pop_front removes the entry. An empty dialog handle in it stands for this
    // instance's own dialog.
    const DlgObjIDAndDlg point = mReturnPoints.front();
    mReturnPoints.pop_front();
    const Handle<Dlg> dlg = point.mDlg.IsEmpty() ? GetDlg() : point.mDlg;
    if (DlgNode* node = FindNodeIn(dlg, point.mID))
        MakeNodeInstance(node, dlg);
}

// Looks only at the front request and handles it if the matching permission bit is set. Otherwise
// it returns false and leaves the queue untouched.
bool DlgInstance::ProcessRequest(int32_t permissions)
{
    DlgRequestQueue* queue = GetRequestQueue();
    DlgRequest* front = queue != nullptr ? queue->Front() : nullptr;
    if (front == nullptr)
        return false;
    if (front->mKind == DlgRequest::eJump && (permissions & DlgExecutor::ePermitJump) != 0) {
        DlgObjID target;
        Handle<Dlg> dlg;
        DCArray<DlgObjIDAndDlg> pending;
        // The parameters belong to the request, so they are copied out before PopFront.
        front->mParams.GetKeyValue<DlgObjID>(DlgRequest::JumpNodeKey(), &target, false);
        front->mParams.GetKeyValue<Handle<Dlg>>(DlgRequest::JumpDlgKey(), &dlg, false);
        front->mParams.GetKeyValue<DCArray<DlgObjIDAndDlg>>(DlgRequest::PendingKey(), &pending, false);
        queue->PopFront();
        Jump(dlg, target, &pending);
        return true;
    }
    if ((front->mKind == DlgRequest::eStop && (permissions & DlgExecutor::ePermitStop) != 0) ||
        (front->mKind == DlgRequest::eReturn && (permissions & DlgExecutor::ePermitReturn) != 0)) {
        mpCurNodeInstance = nullptr;
        queue->PopFront();
        return true;
    }
    return false;
}

void DlgInstance::Jump(const Handle<Dlg>& dlg, const DlgObjID& nodeID, const DCArray<DlgObjIDAndDlg>* pending)
{
    if (mpCurNodeInstance) {
        // The extra reference keeps the node instance alive through Stop, even if that call leads
        // to the member being changed.
        Ptr<DlgNodeInstance> current = mpCurNodeInstance;
        current->Stop();
        mpCurNodeInstance = nullptr;
    }
    const Handle<Dlg> target = dlg.IsEmpty() ? GetDlg() : dlg;
    if (DlgNode* node = FindNodeIn(target, nodeID))
        MakeNodeInstance(node, target);
    // The old return points belong to the path being left. The pending list replaces them, and a
    // null list leaves none.
    mReturnPoints.clear();
    if (pending != nullptr)
        for (const DlgObjIDAndDlg& point : *pending)
            mReturnPoints.push_back(point);
}

void DlgInstance::Stop()
{
    if (mpCurNodeInstance) {
        Ptr<DlgNodeInstance> current = mpCurNodeInstance;
        current->Stop();
    }
    mpCurNodeInstance = nullptr;
}

// Follows the current node's sub-instance down recursively. If a node here runs a sub-instance
// whose own node has none, that sub-instance is the result.
Ptr<DlgInstance> DlgInstance::GetInnermostInstance()
{
    if (mpCurNodeInstance) {
        Ptr<DlgInstance> sub = mpCurNodeInstance->GetSubInstance();
        if (sub)
            return sub->GetInnermostInstance();
    }
    return Ptr<DlgInstance>(this);
}

void DlgInstance::SetStopAfterNodeCompletes(bool flag)
{
    // Update checks the mark on its own instance only, so it is set on the innermost one, whose
    // node is the next to complete.
    Ptr<DlgInstance> innermost = GetInnermostInstance();
    innermost->mbStopAfterNodeCompletes = true;
    innermost->mbStopAfterNodeFlag = flag;
}

void DlgInstance::PostStopRequest(int32_t priority)
{
    if (DlgRequestQueue* queue = GetRequestQueue())
        queue->Push(DlgRequest::eStop, priority);
}

bool DlgInstance::HasHaltRequest()
{
    DlgRequestQueue* queue = GetRequestQueue();
    DlgRequest* front = queue != nullptr ? queue->Front() : nullptr;
    // A halt waiting behind another request does not count yet.
    return front != nullptr && front->mKind == DlgRequest::eHalt;
}

// Takes ownership: a callback that cannot be inserted is deleted at once, so the caller must not
// rely on the pointer afterwards.
void DlgInstance::AddEndCallback(FunctionBase* callback)
{
    if (callback != nullptr && !mEndCallbacks.Insert(nullptr, callback))
        delete callback;
}

bool DlgInstance::RemoveEndCallback(FunctionBase* callback)
{
    // A callback that is not in the list is not deleted and stays the caller's.
    if (!mEndCallbacks.Remove(callback))
        return false;
    delete callback;
    return true;
}

void DlgInstance::CallEndCallbacks()
{
    int32_t id = GetInstanceID();
    MetaClassDescription* type = MetaClassDescriptionStore<int32_t>::Get();
    for (FunctionBase* callback = mEndCallbacks.GetHead(); callback != nullptr;) {
        // The successor is read before the call, so the loop does not touch a callback again once
        // it has run.
        FunctionBase* next = LinkedList<FunctionBase, 0>::GetNext(callback);
        // Callbacks receive the address of a local copy of the instance ID, valid only during the
        // call.
        callback->Call(&id, type);
        callback = next;
    }
}
