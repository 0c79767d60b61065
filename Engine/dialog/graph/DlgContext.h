// The context of a dialog run: the base of the dialog instance, of every node
// instance and of every child instance. One run is a tree of contexts that
// share one instance id, one instance property set (what save games keep:
// how often each node ran), one run-state set (pausing, node budget,
// post-exit script lines, choices) and one request queue, and that start
// with copies of the same visitor set. Also the visitors' base: observers
// that every instance of a run hands itself to once, when it first runs.
//
// Contexts are shared through intrusive counts (Ptr) and delete themselves
// with the last one. Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/UID.h"
#include "dialog/DlgObjID.h"
#include "dialog/graph/DlgRequestQueue.h"
#include "meta/Handle.h"

#include <cstdint>
#include <memory>

class Dlg;
class DlgContext;
class DlgInstance;
class DlgNodeInstance;
class DlgChildInstance;
class DlgContextVisitor;
class DlgChoiceInstance;
class PropertySet;

// Contexts and visitors delete themselves with their last Ptr.
#define DLG_COUNTED_PTR(Type)                                                   \
    template <>                                                                 \
    struct PtrRefCountTraits<Type> {                                            \
        static constexpr PtrRefCountKind kKind = ePtrRefCountCountingWithRelease; \
    }

DLG_COUNTED_PTR(DlgContext);
DLG_COUNTED_PTR(DlgInstance);
DLG_COUNTED_PTR(DlgNodeInstance);
DLG_COUNTED_PTR(DlgChildInstance);
DLG_COUNTED_PTR(DlgContextVisitor);
DLG_COUNTED_PTR(DlgChoiceInstance);

// The choices a run offers, under the id of the Choices node that offered
// them, in the order built.
using DlgActiveChoiceSet = Map<DlgObjID, DCArray<Ptr<DlgChoiceInstance>>, DlgObjIDLess>;

// A derived visitor overrides VisitNodeInstance to see every node of every
// kind, and a kind's own slot only where it treats that kind specially.
class DlgContextVisitor {
public:
    DlgContextVisitor() = default;
    DlgContextVisitor(const DlgContextVisitor&) = delete;
    DlgContextVisitor& operator=(const DlgContextVisitor&) = delete;
    virtual ~DlgContextVisitor() = default;

    virtual void VisitInstance(const Ptr<DlgInstance>& instance) {}
    virtual void VisitCancelChoices(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitChoices(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitConditional(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitChore(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitExchange(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitExit(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitIdle(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitJump(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitLogic(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitNotes(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitScript(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitSequence(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitParallel(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitStart(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitWait(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitText(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitMarker(const Ptr<DlgNodeInstance>& node) { VisitNodeInstance(node); }
    virtual void VisitChildInstance(const Ptr<DlgChildInstance>& child) {}
    virtual void VisitNodeInstance(const Ptr<DlgNodeInstance>& node) {}

    int32_t ModifyRefCount(int32_t delta) { return mRefCount += delta; }

    int32_t mRefCount = 0;
    // Derived visitors count the node instances they visit.
    int32_t mVisitCount = 0;
};

class DlgContextVisitorFactory {
public:
    virtual ~DlgContextVisitorFactory() = default;
    virtual Ptr<DlgContextVisitor> CreateVisitor() = 0;
};

class DlgContext : public UID::Owner {
public:
    enum RunMode : int32_t { eLiveRun = 1, eEvaluate = 2, eEvaluateAndCount = 3 };

    static constexpr const char* kDefaultInstanceProps = "all_dlg_state.prop";
    static constexpr int32_t kNoNodeBudget = -999;

    // A new run: its id from the generator (null: the dialog manager's), its
    // instance property set (empty handle: "all_dlg_state.prop").
    DlgContext(const Handle<Dlg>& dlg, int32_t runMode, UID::Generator* generator,
               const Handle<PropertySet>& instanceProps);
    // A context inside the parent's run, working in dlg (empty: the parent's).
    DlgContext(const Ptr<DlgContext>& parent, const Handle<Dlg>& dlg);
    // Every field, the visited flag too; the run's holders are shared.
    DlgContext(const DlgContext& other);
    DlgContext& operator=(const DlgContext&) = delete;
    ~DlgContext() override;

    virtual void Accept(const Ptr<DlgContextVisitor>& visitor) {}

    int32_t ModifyRefCount(int32_t delta) { return mRefCount += delta; }
    int32_t GetRefCount() const { return mRefCount; }
    int32_t GetInstanceID() const { return miUniqueID; }
    int32_t GetRunMode() const { return mRunMode; }
    void SetRunMode(int32_t mode) { mRunMode = mode; }

    const Handle<Dlg>& GetDlg() const { return mhDlg; }
    void SetDlg(const Handle<Dlg>& dlg) { mhDlg = dlg; }

    PropertySet* GetInstanceProps() const;
    const Handle<PropertySet>& GetInstancePropsHandle() const { return mhInstanceProps; }
    PropertySet* GetRunState();
    // Shared by the whole run; emptied when its dialog instance is removed.
    DlgActiveChoiceSet& GetActiveChoiceSet();
    DlgRequestQueue* GetRequestQueue();

    Ptr<DlgContextVisitor> AddVisitor(DlgContextVisitorFactory& factory);
    void AddVisitor(const Ptr<DlgContextVisitor>& visitor) { mVisitors.insert(visitor); }
    void AcceptAllVisitors(const Ptr<DlgContext>& target);
    // Once per context: every visitor visits it when it first runs.
    void ApplyContextVisitors();
    bool IsVisited() const { return mbVisited; }

    // -999 (also when absent) means no limit.
    void SetNodeCountRemaining(int32_t count);
    int32_t GetNodeCountRemaining();
    bool IsPaused();
    void SetPaused(bool paused);
    void AddPostExitScriptCall(const String& line);
    void GetPostExitScriptCalls(DCArray<String>& out);

    // Counts in the instance property set, kept under "id_execution_count_map".
    void RecordExecution(const DlgObjID& node);
    int32_t GetExecutionCount(const DlgObjID& node) const;
    static void ResetExecutionCount(PropertySet& props, const DlgObjID& node);

    // "DlgContext" and the instance id: the run's idle group.
    String GetIdleGroupName() const;

    // The queue as it is now, to put back after an evaluation walk (null:
    // the run had no queue).
    std::unique_ptr<DlgRequestQueue> SaveRequestQueue();
    void RestoreRequestQueue(std::unique_ptr<DlgRequestQueue> saved);

private:
    struct RunShared {
        std::unique_ptr<PropertySet> mpRunState;
        std::unique_ptr<DlgRequestQueue> mpRequests;
        DlgActiveChoiceSet mChoices;
    };

    int32_t mRefCount = 0;
    Handle<PropertySet> mhInstanceProps;
    std::shared_ptr<RunShared> mpRun;
    int32_t mRunMode = eLiveRun;
    HandleLock<Dlg> mhDlg;
    bool mbVisited = false;
    Set<Ptr<DlgContextVisitor>> mVisitors;
};
