// The context visitor that evaluation walks gather with: a finder of nodes
// by criteria, which halts the walk at the first node it accepts or collects
// every one; with the factory that makes finders.
//
// Main thread only.
#pragma once

#include "core/DCArray.h"
#include "dialog/DlgObjID.h"
#include "dialog/graph/DlgContext.h"
#include "dialog/graph/DlgNode.h"

#include <cstdint>

class DlgVisitorNodeFinderCrit : public DlgContextVisitor {
public:
    explicit DlgVisitorNodeFinderCrit(bool halt) : mbHalt(halt) {}
    void VisitInstance(const Ptr<DlgInstance>& instance) override { ++mVisitCount; }
    void VisitNodeInstance(const Ptr<DlgNodeInstance>& node) override;

    DlgNodeCriteria mCriteria;
    DCArray<DlgObjIDAndDlg> mFound;
    bool mbHalt;
};

// Its finders halt at the first node they accept.
class DlgVisitorNodeFinderCritFactory : public DlgContextVisitorFactory {
public:
    Ptr<DlgContextVisitor> CreateVisitor() override;
    static DlgVisitorNodeFinderCritFactory sFactory;
};
