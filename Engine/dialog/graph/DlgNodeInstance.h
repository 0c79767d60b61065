// Node instances and child instances: what a running dialog drives instead
// of its nodes. A dialog instance asks a node for a fresh node instance when
// it reaches it and calls its Update frame by frame until it reports that it
// has finished; children (choices, elements, cases) get child instances when
// a node instance runs or offers them. Each node kind derives its own
// instance; this file holds the common base, its state machine, and the
// organizer base of the kinds that run a sub-chain as a dialog of their own.
//
// A node instance holds its node weakly and tolerates a node that is
// unloaded while it runs. Main thread only.
#pragma once

#include "dialog/DlgConditionInstance.h"
#include "dialog/graph/DlgContext.h"
#include "dialog/graph/DlgExecutor.h"
#include "dialog/graph/DlgInstance.h"

#include <cstdint>

class DlgChild;
class DlgNode;

class DlgNodeInstance : public DlgContext, public WeakPointerID, public DlgVisibilityConditionsOwnerInstance {
public:
    // mState, also the result of Update.
    enum State : int32_t { eNotStarted = 1, eRunning = 2, eComplete = 3, eStopped = 4 };

    // A context in the creator's run, working in dlg, for the node.
    DlgNodeInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node);
    ~DlgNodeInstance() override = default;

    // Each kind calls its visitor slot with itself; the base calls none.
    void Accept(const Ptr<DlgContextVisitor>& visitor) override {}
    // Registers the node's died-off key; kinds with run state of their own
    // reset it after calling this.
    virtual void InitVisibilityState();
    // The kind's step function.
    virtual int32_t Update() = 0;
    virtual void ReservedNodeHook() {}
    // Kinds that run sub-dialogs answer the innermost running node instance
    // of their sub-dialog (null when none runs).
    virtual Ptr<DlgNodeInstance> GetCurrentInstance() { return Ptr<DlgNodeInstance>(this); }
    virtual Ptr<DlgChildInstance> CreateChildInstance(const DlgObjID& child);
    virtual void Stop() { OnStop(); }
    virtual void Pause() {}
    virtual void Resume() {}
    virtual Ptr<DlgInstance> GetSubInstance();
    virtual bool HasActiveChild(DlgObjID& child) { return false; }
    virtual void OnStop() {}
    virtual void LoadState() {}
    virtual void SaveState() {}
    virtual bool QueryState() { return false; }
    virtual void InitStateKeys() {}

    // The node is gone: false. Otherwise a walk in evaluation mode from the
    // child that the kind would run now, else from after the node.
    bool EvaluateDownstreamVisibility() override;

    int32_t GetState() const { return mState; }
    void SetState(int32_t state) { mState = state; }
    DlgNode* GetNode() const { return mpNode.Get(); }
    // Visible when the node is gone.
    bool TestVisibility();
    void SetDiedOff();
    // A stop asked for from outside ends the node at its next Update.
    void RequestStop() { mbStopRequested = true; }
    void CheckStopRequest();

    WeakPtr<DlgNode> mpNode;
    int32_t mState = eNotStarted;
    bool mbStopRequested = false;

protected:
    // The opening of every kind's Update: visitors when the node is visible
    // (or gone), then the stop check. False when the instance is stopped.
    bool EnterUpdate();
    // Records the node's execution in the run.
    void RecordNode();
    // The run-mode steps of the kinds that act once in a live run:
    // evaluation completes (counting in mode 3); true when a live run acts
    // now.
    bool FirstLiveUpdate();
    // The opening of the kinds that keep running in a live run: entered,
    // and in evaluation completed as FirstLiveUpdate does. True when a live
    // run goes on.
    bool EnterLiveRun();
};

class DlgChildInstance : public DlgContext, public DlgVisibilityConditionsOwnerInstance {
public:
    // Registers the child's died-off key.
    DlgChildInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg, DlgNode* node, const DlgObjID& child);

    void Accept(const Ptr<DlgContextVisitor>& visitor) override;
    bool EvaluateDownstreamVisibility() override;

    DlgNode* GetNode() const { return mpNode.Get(); }
    // Null when the node or the child is gone.
    DlgChild* GetChild() const;
    bool TestVisibility();

    WeakPtr<DlgNode> mpNode;
    DlgObjID mChildID;
};

// The base part of the node instances that run a sub-chain of the graph as a
// dialog of their own (Sequence, Jump, Conditional): one sub-instance in a
// private executor, started at the target the kind chooses, in the node
// instance's own context.
class DlgNodeInstanceOrganizer {
public:
    virtual ~DlgNodeInstanceOrganizer() = default;

    // The node id to start at (null: nothing to run); child is the chosen
    // child's id; dlg the graph to start in, which the kind may replace.
    virtual void ChooseTarget(DlgObjID& target, int32_t runMode, DlgObjID& child, bool applyVisitors,
                              bool consumeAndDieOff, Handle<Dlg>& dlg) = 0;

    // Called by the kind's Update with itself; the node instance's new state.
    int32_t Update(const Ptr<DlgNodeInstance>& node);

    DlgExecutor mExecutor;
};
