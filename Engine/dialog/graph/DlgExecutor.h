// The dialog executor: a set of running dialog instances that it starts,
// finds, stops, pauses and steps together, and the evaluation walk that runs
// a graph without acting. The dialog manager is the one top-level executor;
// node instances that run sub-chains hold private ones, which their owners
// update.
//
// Main thread only. Update never changes the set while it walks it.
#pragma once

#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/Symbol.h"
#include "dialog/DlgObjID.h"
#include "dialog/graph/DlgContext.h"

#include <cstdint>

class DlgVisibilityConditions;
struct DlgDownstreamVisibilityConditions;
struct DlgNodeCriteria;
class DlgVisibilityConditionsOwnerInstance;

class DlgExecutor {
public:
    // mModeFlags.
    enum : uint32_t { eModeLive = 1, eModeEvaluate = 2, eModeStop = 4 };
    // The permission word: which request kinds an executor's instances consume.
    enum : int32_t { ePermitJump = 1, ePermitStop = 2, ePermitReturn = 4 };
    // The most requests one instance consumes in one pass.
    static constexpr int32_t kMaxStepsPerUpdate = 25;

    DlgExecutor() = default;
    DlgExecutor(const DlgExecutor&) = delete;
    DlgExecutor& operator=(const DlgExecutor&) = delete;
    virtual ~DlgExecutor();

    virtual void StopInstance(int32_t instanceID, bool removeNow, bool notifyEnd);
    virtual void OnInstanceAdded(const Ptr<DlgInstance>& instance) {}
    virtual void OnInstanceRemoved(const Ptr<DlgInstance>& instance) {}
    virtual bool AllowInstanceStart(DlgVisibilityConditionsOwnerInstance* visibility,
                                    const DlgVisibilityConditions* conditions, const Ptr<DlgNodeInstance>& probe)
    {
        return true;
    }
    virtual void OnNodeInstanceEvent(const Ptr<DlgNodeInstance>& node, int32_t a, int32_t b) {}

    Ptr<DlgInstance> FindInstance(int32_t instanceID) const;
    // The new instance id, or -1 when the node is not in the context's graph
    // or the start is refused.
    int32_t StartInstance(const Ptr<DlgContext>& context, const DlgObjID& nodeID, bool stepNow);
    // Starts at the first node of the chain the child heads.
    int32_t StartChildInstance(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID,
                               bool stepNow);
    int32_t StartInstanceAtNamedNode(const Ptr<DlgContext>& context, const Symbol& nodeName, bool stepNow);

    void RemoveInstance(int32_t instanceID);
    void StopAll();
    void RemoveAll();
    void Pause(int32_t instanceID);
    void Resume(int32_t instanceID);
    void StopAfterNodeCompletes(int32_t instanceID, bool flag = true);

    // One stepping pass over all instances.
    void Update();
    // A synchronous walk in evaluation mode from a node (or a child when
    // childID is not null); the context's queue is left as it was.
    void Evaluate(const Ptr<DlgContext>& context, const DlgObjID& nodeID, const DlgObjID& childID);

    // The queries of evaluation walks, in a context of the parent's run (a
    // new run when parent is null) working in dlg, from a node or, when
    // startChild is not null, from that child of the node. countExecutions
    // lets the walk count the nodes it runs.
    // The first node the walk reaches that the criteria accept.
    bool EvaluateToNode(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                        const DlgObjID& startChild, const DlgNodeCriteria& criteria, bool countExecutions,
                        DlgObjIDAndDlg& found);
    // Every node the walk reaches that the criteria accept, appended.
    void CollectNodesOfType(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                            const DlgObjID& startChild, const DlgNodeCriteria& criteria,
                            DCArray<DlgObjIDAndDlg>& found);
    // Whether the walk reaches an accepted node that has never run, looking
    // through the visible choices of Choices nodes down to depth levels.
    bool LeadsToUnplayedNode(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                             const DlgObjID& startChild, const DlgNodeCriteria& criteria, int32_t depth);
    // The downstream visibility test: whether a walk in evaluation mode from
    // the start reaches a node of a kind the flags name, within maxEvals node
    // evaluations (-999: no limit; what is left is written back).
    static bool EvaluateDownstream(const DlgDownstreamVisibilityConditions& conditions, DlgContext& caller,
                                   int32_t& maxEvals, const DlgObjID& startNode, const DlgObjID& startChild);

    int32_t GetPermissions() const;
    bool HasInstances() const { return !mInstances.empty(); }
    int32_t GetNumInstances() const { return static_cast<int32_t>(mInstances.size()); }
    // The first instance in set order, or null.
    Ptr<DlgInstance> GetFirstInstance() const;

    uint32_t mModeFlags = 0;

protected:
    void FindNodes(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                   const DlgObjID& startChild, const DlgNodeCriteria& criteria, bool countExecutions, bool halt,
                   DCArray<DlgObjIDAndDlg>& found);
    bool LeadsToUnplayed(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, const DlgObjID& startNode,
                         const DlgObjID& startChild, const DlgNodeCriteria& criteria, int32_t depth,
                         Set<DlgObjID, DlgObjIDLess>& visited);

    Set<Ptr<DlgInstance>> mInstances;
    DCArray<int32_t> mPendingRemovals;
};
