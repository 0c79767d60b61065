// The request queue of one dialog run: what node instances and visitors ask
// the dialog instance that runs them to do between node updates (jump,
// return, stop, halt). Ordered by priority, highest first; requests of equal
// priority keep their posting order.
//
// Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "meta/PropertySet.h"

#include <cstdint>

class DlgRequest : public ListNode<DlgRequest, 0> {
public:
    enum Kind : int32_t { eJump = 1, eReturn = 2, eStop = 3, eHalt = 4 };
    enum Priority : int32_t { eJumpPriority = 500, eStopPriority = 1000, eHaltPriority = 2000 };

    DlgRequest(int32_t kind, int32_t priority) : mKind(kind), mPriority(priority) {}

    // The parameters of a jump: "jump to node id", "jump to node dlg" and
    // the return points, "pending nodes post jump".
    static const Symbol& JumpNodeKey();
    static const Symbol& JumpDlgKey();
    static const Symbol& PendingKey();

    int32_t mKind;
    int32_t mPriority;
    PropertySet mParams;
};

class DlgRequestQueue {
public:
    DlgRequestQueue() = default;
    DlgRequestQueue(const DlgRequestQueue&) = delete;
    DlgRequestQueue& operator=(const DlgRequestQueue&) = delete;
    ~DlgRequestQueue() { Clear(); }

    // The new request, so that the caller can fill its parameters.
    DlgRequest* Push(int32_t kind, int32_t priority);
    DlgRequest* Front() const { return mList.GetHead(); }
    bool PopFront();
    void Clear();
    // The same requests, parameters copied.
    void CopyFrom(const DlgRequestQueue& source);
    int32_t GetCount() const { return mList.GetCount(); }

private:
    LinkedList<DlgRequest, 0> mList;
};
