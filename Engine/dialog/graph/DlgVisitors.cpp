// The node finder of evaluation walks.
#include "dialog/graph/DlgVisitors.h"

#include "dialog/graph/DlgNodeInstance.h"

DlgVisitorNodeFinderCritFactory DlgVisitorNodeFinderCritFactory::sFactory;

void DlgVisitorNodeFinderCrit::VisitNodeInstance(const Ptr<DlgNodeInstance>& instance)
{
    ++mVisitCount;
    DlgNode* node = instance ? instance->GetNode() : nullptr;
    if (node == nullptr || !mCriteria.Test(node))
        return;
    mFound.Add(DlgObjIDAndDlg{node->mDlgObjID, instance->GetDlg()});
    if (mbHalt) {
        instance->RequestStop();
        if (DlgRequestQueue* queue = instance->GetRequestQueue())
            queue->Push(DlgRequest::eHalt, DlgRequest::eHaltPriority);
    }
}

Ptr<DlgContextVisitor> DlgVisitorNodeFinderCritFactory::CreateVisitor()
{
    return Ptr<DlgContextVisitor>(new DlgVisitorNodeFinderCrit(true));
}
