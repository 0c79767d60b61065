/*
 * Manages the slot through which weak pointers learn that their object has died. Whichever goes
 * last, the object or the final holder, deletes the slot.
 */
#include "core/Ptr.h"

#include "core/PoolSizes.h"

#include <new>

DEFINE_POOLED_CLASS(WeakPointerSlot, PoolSizes::kWeakPointerSlot)

WeakPointerSlot* WeakPointerSlot::Acquire(WeakPointerID* object)
{
    if (!object)
        return nullptr;
    WeakPointerSlot* slot = object->mpWeakPointerSlot;
    if (slot) {
        ++slot->mCount;
        return slot;
    }
    // The pool may give nothing; the object then stays without a slot.
    void* block = GetPool().Alloc(sizeof(WeakPointerSlot), "WeakPointerSlot");
    if (!block)
        return nullptr;
    slot = ::new (block) WeakPointerSlot{object, 1};
    object->mpWeakPointerSlot = slot;
    return slot;
}

void WeakPointerSlot::Release(WeakPointerSlot* slot)
{
    if (!slot)
        return;
    // At count 0 with the object alive, the slot stays attached for the next Acquire.
    if (--slot->mCount == 0 && !slot->mpObject)
        delete slot;
}

WeakPointerID::~WeakPointerID()
{
    WeakPointerSlot* slot = mpWeakPointerSlot;
    if (!slot)
        return;
    mpWeakPointerSlot = nullptr;
    // Remaining holders still read the slot, so it is only emptied here.
    if (slot->mCount != 0)
        slot->mpObject = nullptr;
    else
        delete slot;
}
