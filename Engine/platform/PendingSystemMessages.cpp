/*
 * Keeps posted functions in a map by id and their order in a queue; a pass walks the queue, then
 * empties both.
 */
#include "platform/PendingSystemMessages.h"

#include <algorithm>

PendingSystemMessages& PendingSystemMessages::Get()
{
    static PendingSystemMessages sInstance;
    return sInstance;
}

int32_t PendingSystemMessages::Post(Function function)
{
    const int32_t id = GetNextUniqueID(true);
    // Doubles the capacity, but adds at least 10: 0, 10, 20, 40.
    if (mQueue.GetSize() == mQueue.GetCapacity())
        mQueue.Reallocate(mQueue.GetCapacity() + std::max(10, mQueue.GetCapacity()));
    mQueue.Add(id);
    mCalls[id] = function;
    return id;
}

void PendingSystemMessages::ProcessPending()
{
    // The length is read again after every call: a function may post more.
    for (int i = 0; i < mQueue.GetSize(); ++i) {
        auto it = mCalls.find(mQueue[i]);
        // Null functions keep their place but are skipped.
        if (it != mCalls.end() && it->second != nullptr)
            it->second();
    }
    mQueue.ClearElements();
    mCalls.clear();
}
