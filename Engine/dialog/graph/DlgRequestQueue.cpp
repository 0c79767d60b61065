// The request queue of a dialog run.
#include "dialog/graph/DlgRequestQueue.h"

// Walks past every request of equal or higher priority and inserts before the first lower one.
// With 1000 and 500 queued, a new 500 passes both and goes last, while a 2000 stops at the head.
DlgRequest* DlgRequestQueue::Push(int32_t kind, int32_t priority)
{
    auto* request = new DlgRequest(kind, priority);
    DlgRequest* position = mList.GetHead();
    while (position != nullptr && position->mPriority >= priority)
        position = LinkedList<DlgRequest, 0>::GetNext(position);
    mList.Insert(position, request);
    return request;
}

bool DlgRequestQueue::PopFront()
{
    DlgRequest* front = mList.GetHead();
    if (front == nullptr)
        return false;
    mList.Remove(front);
    delete front;
    return true;
}

void DlgRequestQueue::Clear()
{
    while (PopFront()) {
    }
}

void DlgRequestQueue::CopyFrom(const DlgRequestQueue& source)
{
    // Clear would otherwise empty the source before anything was copied.
    if (&source == this)
        return;
    Clear();
    for (DlgRequest* r = source.mList.GetHead(); r != nullptr; r = LinkedList<DlgRequest, 0>::GetNext(r)) {
        // The source is already in order, so each Push passes all earlier copies and lands at the
        // end, which keeps the order.
        DlgRequest* copy = Push(r->mKind, r->mPriority);
        copy->mParams.ImportKeyValues(&r->mParams, false, false, Handle<PropertySet>());
    }
}

const Symbol& DlgRequest::JumpNodeKey()
{
    static const Symbol key("jump to node id");
    return key;
}

const Symbol& DlgRequest::JumpDlgKey()
{
    static const Symbol key("jump to node dlg");
    return key;
}

const Symbol& DlgRequest::PendingKey()
{
    static const Symbol key("pending nodes post jump");
    return key;
}
