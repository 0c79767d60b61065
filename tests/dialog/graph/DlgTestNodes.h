// Node kinds for tests of running dialogs: each test node does what its
// NodeSpec says (waits some frames, jumps, exits, is invisible or runs a
// sub-chain) and reports its stops, pauses and resumes to the Log sink.
#pragma once

#include "dialog/DlgObjIDDescriptions.h"
#include "dialog/graph/DlgGraph.h"
#include "dialog/graph/DlgInstance.h"
#include "dialog/graph/DlgNodeInstance.h"
#include "meta/ContainerDescriptions.h"
#include "platform/os/OsWarnings.h"

#include <functional>
#include <string>
#include <vector>

namespace DlgTestNodes {

// What one test node does when it runs.
struct NodeSpec {
    const char* mName;
    const char* mNext = nullptr;
    // Updates that answer "running" before the node completes.
    int mFrames = 0;
    const char* mJumpTo = nullptr;
    // The return point a jump leaves.
    const char* mPendingAfter = nullptr;
    // Posts a stop request as an exit does.
    bool mExit = false;
    bool mVisible = true;
    // Runs the chain from that node as a sub-dialog.
    const char* mSub = nullptr;
    // The kind the node poses as (0: Marker).
    int32_t mType = 0;
};

// Where the nodes report their stops, pauses and resumes.
inline std::function<void(const std::string&)>& Log()
{
    static std::function<void(const std::string&)> sink;
    return sink;
}

inline void Report(const std::string& text)
{
    if (Log())
        Log()(text);
}

inline DlgObjID IDOf(const char* name)
{
    return DlgObjID(1000 + static_cast<uint64_t>(Symbol(name).mCrc64 % 1000));
}

class TestNode : public DlgNodeMarker {
public:
    Ptr<DlgNodeInstance> CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg) override;
    int32_t GetTypeID() const override { return mSpec.mType != 0 ? mSpec.mType : DlgNodeMarker::GetTypeID(); }
    NodeSpec mSpec;
};

class TestNodeInstance : public DlgNodeInstance, public DlgNodeInstanceOrganizer {
public:
    using DlgNodeInstance::DlgNodeInstance;

    const char* Name() const
    {
        auto* node = static_cast<TestNode*>(GetNode());
        return node != nullptr ? node->mSpec.mName : "?";
    }

    void Accept(const Ptr<DlgContextVisitor>& visitor) override
    {
        if (visitor)
            visitor->VisitMarker(Ptr<DlgNodeInstance>(this));
    }

    bool EvaluateVisibility(const Symbol& id, PropertySet* props) override
    {
        auto* node = static_cast<TestNode*>(GetNode());
        if (node != nullptr && !node->mSpec.mVisible)
            return false;
        return DlgNodeInstance::EvaluateVisibility(id, props);
    }

    int32_t Update() override
    {
        if (TestVisibility())
            ApplyContextVisitors();
        CheckStopRequest();
        if (mState == eStopped)
            return mState;
        auto* node = static_cast<TestNode*>(GetNode());
        if (node == nullptr) {
            mState = eComplete;
            return mState;
        }
        const NodeSpec& spec = node->mSpec;
        if (spec.mSub != nullptr)
            return DlgNodeInstanceOrganizer::Update(Ptr<DlgNodeInstance>(this));
        if (mState == eNotStarted) {
            if (GetRunMode() != eEvaluate)
                RecordExecution(node->mDlgObjID);
            if (spec.mJumpTo != nullptr) {
                DlgRequest* jump = GetRequestQueue()->Push(DlgRequest::eJump, DlgRequest::eJumpPriority);
                const DlgObjID target = IDOf(spec.mJumpTo);
                jump->mParams.SetKeyValue<DlgObjID>(Symbol("jump to node id"), &target, true);
                if (spec.mPendingAfter != nullptr) {
                    DCArray<DlgObjIDAndDlg> pending;
                    pending.Add(DlgObjIDAndDlg{IDOf(spec.mPendingAfter), Handle<Dlg>()});
                    jump->mParams.SetKeyValue<DCArray<DlgObjIDAndDlg>>(Symbol("pending nodes post jump"), &pending,
                                                                        true);
                }
                mState = eRunning;
                return mState;
            }
            if (spec.mExit) {
                GetRequestQueue()->Push(DlgRequest::eStop, DlgRequest::eStopPriority);
                mState = eRunning;
                return mState;
            }
            mLeft = spec.mFrames;
        }
        mState = mLeft-- > 0 ? eRunning : eComplete;
        return mState;
    }

    void ChooseTarget(DlgObjID& target, int32_t, DlgObjID&, bool, bool, Handle<Dlg>&) override
    {
        target = IDOf(static_cast<TestNode*>(GetNode())->mSpec.mSub);
    }
    Ptr<DlgInstance> GetSubInstance() override { return mExecutor.GetFirstInstance(); }
    void OnStop() override { Report(std::string("stop ") + Name()); }
    void Pause() override { Report(std::string("pause ") + Name()); }
    void Resume() override { Report(std::string("resume ") + Name()); }

    int mLeft = 0;
};

// GCC inlines the count's change on taking the instance and reports the
// instance used after the path on which the count reached 0: taking a new
// instance raises its count to 1.
GCC_WRONG_WARNING_BEGIN("-Wuse-after-free")
inline Ptr<DlgNodeInstance> TestNode::CreateInstance(const Ptr<DlgContext>& context, const Handle<Dlg>& dlg)
{
    auto* instance = new TestNodeInstance(context, dlg, this);
    Ptr<DlgNodeInstance> result(instance);
    instance->InitVisibilityState();
    return result;
}
GCC_WRONG_WARNING_END

// A graph of test nodes linked as the specs say; owned by the caller.
inline Dlg* MakeDlg(const std::vector<NodeSpec>& nodes)
{
    auto* dlg = new Dlg();
    for (const NodeSpec& spec : nodes) {
        auto* node = new TestNode();
        node->mSpec = spec;
        node->mDlgObjID = IDOf(spec.mName);
        node->mName = Symbol(spec.mName);
        if (spec.mNext != nullptr)
            node->mNext.mDlgObjID = IDOf(spec.mNext);
        dlg->AddNode(node);
    }
    return dlg;
}

} // namespace DlgTestNodes
