// The context visitors that evaluation walks gather with: a caller of
// callbacks per visited node, a finder of nodes by criteria, which halts the
// walk at the first node it accepts or collects every one, and a collector
// of object properties; with the factories that make them.
//
// Main thread only.
#pragma once

#include "core/Callback.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "dialog/DlgObjID.h"
#include "dialog/graph/DlgContext.h"
#include "dialog/graph/DlgNode.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/PropertySet.h"

#include <cstdint>

// What a node callback receives: the visited node and its instance's id.
struct DlgNodeAndInstanceID {
    DlgNode* mpNode = nullptr;
    int32_t mInstanceID = -1;
};

META_STRUCT_NAME(DlgNodeAndInstanceID);
META_DECLARE_BUILDER(DlgNodeAndInstanceID);

// Calls its callbacks in list order for every node instance whose node
// still exists.
class DlgVisitorNodeCallback : public DlgContextVisitor {
public:
    DlgVisitorNodeCallback() = default;
    ~DlgVisitorNodeCallback() override;
    void VisitInstance(const Ptr<DlgInstance>& instance) override { ++mVisitCount; }
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& node) override;
    // Takes ownership; a callback already in a list is deleted.
    void AddCallback(FunctionBase* callback);

    LinkedList<FunctionBase, 0> mCallbacks;
};

class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
    explicit DlgVisitorNodeFinderCrit(bool halt) : mbHalt(halt) {}
    void VisitInstance(const Ptr<DlgInstance>& instance) override { ++mVisitCount; }
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& node) override;

    DlgNodeCriteria mCriteria;
    DCArray<DlgObjIDAndDlg> mFound;
    bool mbHalt;
};

// Gathers the visited nodes' and children's property sets of one object
// property group; later objects overwrite earlier ones' keys. With defaults
// that hold keys, only those keys are gathered.
class DlgVisitorPropCollector : public DlgContextVisitor {
public:
    DlgVisitorPropCollector();
    void VisitInstance(const Ptr<DlgInstance>& instance) override { ++mVisitCount; }
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& node) override;
    void VisitChildInstance(const Ptr<DlgChildInstance>& child) override;

    PropertySet mProps;
    PropertySet mDefaults;
    Handle<PropertySet> mhDefaults;
    // 1 user, 2 production, 4 auxiliary; set by the caller before the walk.
    int32_t mGroup = 0;

private:
    void Collect(DlgObjectPropsOwner* owner);
};

class DlgVisitorNodeCallbackFactory : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> CreateVisitor() override;
    static DlgVisitorNodeCallbackFactory sFactory;
};

// Its finders halt at the first node they accept.
class DlgVisitorNodeFinderCritFactory : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> CreateVisitor() override;
    static DlgVisitorNodeFinderCritFactory sFactory;
};

class DlgVisitorPropCollectorFactory : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> CreateVisitor() override;
    static DlgVisitorPropCollectorFactory sFactory;
};
