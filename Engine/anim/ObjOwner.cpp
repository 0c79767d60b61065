/*
 * Keeps a doubly linked list of type-erased objects, looked up by type key and name together. New
 * records go to the tail while searches start at the head, so among duplicates the oldest is found
 * and removed first. Each record carries its own deleter, which FreeObjData calls once the record
 * is unlinked.
 */
#include "anim/ObjOwner.h"

#include "core/PoolSizes.h"

DEFINE_POOLED_CLASS(ObjOwner::ObjData, PoolSizes::kObjOwnerObjData)

void ObjOwner::Append(const Symbol& name, const void* typeKey, void* object, void (*deleter)(void*))
{
    ObjData* record = new ObjData{mpTail, nullptr, name, typeKey, object, deleter};
    if (mpTail != nullptr)
        mpTail->mpNext = record;
    else
        mpHead = record;
    mpTail = record;
    ++mCount;
}

void* ObjOwner::Find(const Symbol& name, const void* typeKey) const
{
    for (ObjData* record = mpHead; record != nullptr; record = record->mpNext) {
        // Both must match, since GetObjData casts the result to the type behind the key.
        if (record->mpTypeKey == typeKey && record->mName == name)
            return record->mpObject;
    }
    return nullptr;
}

bool ObjOwner::Remove(const Symbol& name, const void* typeKey)
{
    for (ObjData* record = mpHead; record != nullptr; record = record->mpNext) {
        if (record->mpTypeKey != typeKey || record->mName != name)
            continue;
        (record->mpPrev != nullptr ? record->mpPrev->mpNext : mpHead) = record->mpNext;
        (record->mpNext != nullptr ? record->mpNext->mpPrev : mpTail) = record->mpPrev;
        // Links and count are settled before the object's destructor runs, as that may call back
        // into this owner.
        --mCount;
        FreeObjData(record);
        return true;
    }
    return false;
}

void ObjOwner::FreeObjData(ObjData* record)
{
    if (record->mpObject != nullptr)
        record->mpDelete(record->mpObject);
    delete record;
}

void ObjOwner::ClearObjData()
{
    // Each record leaves the list before its object goes, so a destructor
    // that looks at the owner sees only what is still attached.
    while (ObjData* record = mpTail) {
        mpTail = record->mpPrev;
        if (mpTail != nullptr)
            mpTail->mpNext = nullptr;
        else
            mpHead = nullptr;
        --mCount;
        FreeObjData(record);
    }
}
