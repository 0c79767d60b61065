// A dialog instance: one running walk through a graph. It holds the node
// instance that runs now, a queue of return points, a stop-after-node flag,
// a state and the callbacks called when the walk ends; it moves from node
// instance to node instance along node links, jumps and return points, and
// consumes the run's requests that its executor permits.
//
// Main thread only.
#pragma once

#include "core/Deque.h"
#include "core/LinkedList.h"
#include "dialog/graph/DlgContext.h"

#include <cstdint>

class DlgNode;
class FunctionBase;

class DlgInstance : public DlgContext {
public:
    // mState.
    enum State : int32_t { eFinished = 1, eRunning = 2, eNew = 3, eStoppedAfterNode = 4 };

    DlgInstance(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNodeID);
    ~DlgInstance() override;

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;

    void Begin();
    // Runs node instances until one yields or the walk ends: the new state.
    int32_t Update();
    // Consumes the front request when the permission word allows its kind.
    bool ProcessRequest(int32_t permissions);
    void Jump(const Handle<Dlg>& dlg, const DlgObjID& nodeID, const DCArray<DlgObjIDAndDlg>* pending);
    void Advance();
    void PopReturnPoint();
    void Stop();

    const Ptr<DlgNodeInstance>& GetCurrentNodeInstance() const { return mpCurNodeInstance; }
    Ptr<DlgInstance> GetInnermostInstance();
    void SetStopAfterNodeCompletes(bool flag = true);
    void PostStopRequest(int32_t priority);
    bool HasHaltRequest();
    // The node budget after one more node instance: -999 no limit, below 0
    // none left.
    int32_t ConsumeNodeBudget();
    int32_t GetState() const { return mState; }
    void AddReturnPoint(const DlgObjIDAndDlg& point) { mReturnPoints.push_back(point); }

    // Owned from here on; called with the instance id (an int) when the walk
    // ends.
    void AddEndCallback(FunctionBase* callback);
    // Removed and deleted; false when not in the list.
    bool RemoveEndCallback(FunctionBase* callback);
    void CallEndCallbacks();

private:
    // The node's instance in its graph, when the budget allows; it becomes
    // the current one.
    void MakeNodeInstance(DlgNode* node, const Handle<Dlg>& dlg);
    int32_t StopPath();

    Ptr<DlgNodeInstance> mpCurNodeInstance;
    WeakPtr<DlgNode> mpStartNode;
    Deque<DlgObjIDAndDlg> mReturnPoints;
    bool mbStopAfterNodeCompletes = false;
    bool mbStopAfterNodeFlag = false;
    int32_t mState = eNew;
    LinkedList<FunctionBase, 0> mEndCallbacks;
};
