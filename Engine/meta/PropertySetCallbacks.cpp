// Key callbacks of property sets, the update pass over the modified sets, and
// the post-load queue that defers linking freshly read sets to their parents.
#include "meta/MetaDefaults.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include "core/Console.h"

#include <unordered_map>
#include <vector>

namespace {

// Keeps the callbacks of a set in one record per key and delivers them later than the change that
// calls for them. A change marks the key's record pending, in the set and in children that inherit
// the value, and links the marked sets into this shared list. UpdateAll takes sets from the list
// and gives each a pass, which destroys removed keys and sweeps over the pending records.
// Callbacks dropped during a sweep are only withdrawn, and the outermost sweep frees them at its
// end. Apart from that, sets read during a load wait in a queue until the outermost EndLoad links
// them to their parents.
LinkedList<PropertySet, 0>& ModifiedList()
{
    static LinkedList<PropertySet, 0> sList;
    return sList;
}

} // namespace

const LinkedList<PropertySet, 0>& PropertySet::GetModifiedList()
{
    return ModifiedList();
}

// ---- Registration ----------------------------------------------------------------

PropertySet::KeyCallbacks* PropertySet::FindKeyCallbacks(const Symbol& key) const
{
    for (KeyCallbacks* record = mKeyCallbacks.GetHead(); record != nullptr;
         record = LinkedList<KeyCallbacks, 0>::GetNext(record)) {
        if (record->mKey == key)
            return record;
    }
    return nullptr;
}

void PropertySet::FreeKeyCallbacks(KeyCallbacks* record)
{
    mKeyCallbacks.Remove(record);
    delete record;
}

void PropertySet::DropKeyCallback(KeyCallbacks* record, FunctionBase* callback)
{
    // A sweep further up the call stack may still hold pointers into this list, so the callback
    // stays linked and is merely no longer called.
    if (mpSweepGuard != nullptr) {
        callback->Withdraw();
        mbWithdrawnKeyCallbacks = true;
        return;
    }
    record->mCallbacks.Remove(callback);
    delete callback;
}

void PropertySet::DropKeyCallbacksIfEmpty(KeyCallbacks* record)
{
    if (mpSweepGuard == nullptr && record->mCallbacks.IsEmpty())
        FreeKeyCallbacks(record);
}

// Both successors are read before anything is dropped, because a drop can delete the callback and
// then the emptied record. The test is also given withdrawn callbacks.
template <class Test>
void PropertySet::DropKeyCallbacksWhere(Test test)
{
    KeyCallbacks* record = mKeyCallbacks.GetHead();
    while (record != nullptr) {
        KeyCallbacks* next = LinkedList<KeyCallbacks, 0>::GetNext(record);
        FunctionBase* c = record->mCallbacks.GetHead();
        while (c != nullptr) {
            FunctionBase* nextCallback = LinkedList<FunctionBase, 0>::GetNext(c);
            if (test(c))
                DropKeyCallback(record, c);
            c = nextCallback;
        }
        DropKeyCallbacksIfEmpty(record);
        record = next;
    }
}

// Must run with no sweep active, or DropKeyCallback would withdraw the callbacks again and set the
// flag anew.
void PropertySet::DeleteWithdrawnKeyCallbacks()
{
    mbWithdrawnKeyCallbacks = false;
    DropKeyCallbacksWhere([](const FunctionBase* c) { return c->IsWithdrawn(); });
}

void PropertySet::ClearAllKeyCallbacks()
{
    DropKeyCallbacksWhere([](const FunctionBase*) { return true; });
}

// On success the set owns the callback and deletes it when it is dropped. A null callback is
// refused before a record is made.
bool PropertySet::AddKeyCallback(const Symbol& key, FunctionBase* callback)
{
    if (callback == nullptr)
        return false;
    KeyCallbacks* record = FindKeyCallbacks(key);
    if (record == nullptr) {
        record = new KeyCallbacks();
        record->mKey = key;
        mKeyCallbacks.Insert(nullptr, record);
    }
    record->mCallbacks.Insert(nullptr, callback);
    return true;
}

// Matches with IsEqual, not by address, and drops at most one callback per record, so equal
// callbacks added twice must be removed twice. The inner loop has to stop after a drop because c
// may be deleted by then.
bool PropertySet::RemoveKeyCallback(const Symbol& key, const FunctionBase& pattern)
{
    bool removed = false;
    KeyCallbacks* record = mKeyCallbacks.GetHead();
    while (record != nullptr) {
        KeyCallbacks* next = LinkedList<KeyCallbacks, 0>::GetNext(record);
        if (record->mKey == key) {
            for (FunctionBase* c = record->mCallbacks.GetHead(); c != nullptr;
                 c = LinkedList<FunctionBase, 0>::GetNext(c)) {
                if (!c->IsWithdrawn() && pattern.IsEqual(c)) {
                    DropKeyCallback(record, c);
                    removed = true;
                    break;
                }
            }
            DropKeyCallbacksIfEmpty(record);
        }
        record = next;
    }
    return removed;
}

void PropertySet::RemoveAllCallbacksOfOwner(const void* owner)
{
    DropKeyCallbacksWhere([owner](const FunctionBase* c) { return !c->IsWithdrawn() && c->GetObject() == owner; });
}

bool PropertySet::HasKeyCallback(const Symbol& key, const FunctionBase* pattern)
{
    KeyCallbacks* record = FindKeyCallbacks(key);
    if (record == nullptr)
        return false;
    for (FunctionBase* c = record->mCallbacks.GetHead(); c != nullptr; c = LinkedList<FunctionBase, 0>::GetNext(c)) {
        if (!c->IsWithdrawn() && (pattern == nullptr || pattern->IsEqual(c)))
            return true;
    }
    return false;
}

void PropertySet::ClearKeyCallbacks(const Symbol& key)
{
    KeyCallbacks* record = FindKeyCallbacks(key);
    if (record == nullptr)
        return;
    FunctionBase* c = record->mCallbacks.GetHead();
    while (c != nullptr) {
        FunctionBase* next = LinkedList<FunctionBase, 0>::GetNext(c);
        DropKeyCallback(record, c);
        c = next;
    }
}

// ---- Marking -----------------------------------------------------------------------

void PropertySet::MarkModified(uint32_t bits)
{
    if ((mRuntimeFlags & eInModifiedList) == 0) {
        ModifiedList().Insert(nullptr, this);
        mRuntimeFlags |= eInModifiedList;
    }
    mRuntimeFlags |= bits;
}

void PropertySet::LeaveModifiedList()
{
    if ((mRuntimeFlags & eInModifiedList) != 0)
        ModifiedList().Remove(this);
    mRuntimeFlags &= ~eInModifiedList;
}

// The mark spreads down from the origin. A child that takes the key's value from elsewhere ends
// its branch, its own children included.
void PropertySet::MarkKeyCallbackPending(PropertySet* origin, const Symbol& key)
{
    if (this != origin) {
        // Only children that see the origin's value are reached.
        Handle<PropertySet> owner = FindValueOwner(key);
        if (owner.Get() != origin)
            return;
    }
    // A record that is already pending ends the walk without visiting the children. A set with no
    // record for the key is not queued but still passes the mark down.
    if (KeyCallbacks* record = FindKeyCallbacks(key)) {
        if ((record->mFlags & KeyCallbacks::ePending) != 0)
            return;
        record->mFlags |= KeyCallbacks::ePending;
        MarkModified();
    }
    // A copy: marking never changes the list, but a child's lookup may load.
    ChildList children = mChildList;
    for (PropertySet* child : children)
        child->MarkKeyCallbackPending(origin, key);
}

// ---- Delivery ----------------------------------------------------------------------

bool PropertySet::RunSweeps(bool all, bool searchParents, bool skipNoInitial, const void* owner)
{
    // The guard links to that of an enclosing sweep over the same set, so a callback may start a
    // nested one. A false return means that a callback destroyed the set, and the caller must not
    // touch it again.
    SweepGuard guard;
    guard.mpOuter = mpSweepGuard;
    mpSweepGuard = &guard;
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        int calls = 0;
        KeyCallbacks* record = mKeyCallbacks.GetHead();
        while (record != nullptr) {
            bool visit = (all && sweep == 0) || (record->mFlags & KeyCallbacks::ePending) != 0;
            if (!visit) {
                record = LinkedList<KeyCallbacks, 0>::GetNext(record);
                continue;
            }
            KeyInfo* info = GetKeyInfo(record->mKey, false, searchParents);
            if (info != nullptr && skipNoInitial && (info->mKeyFlags & KeyInfo::eKeyNoInitialCallback) != 0)
                info = nullptr;
            if (info != nullptr) {
                FunctionBase* c = record->mCallbacks.GetHead();
                while (c != nullptr) {
                    // The successor outlives the call: while the guard is set, a dropped callback
                    // is withdrawn, not deleted.
                    FunctionBase* next = LinkedList<FunctionBase, 0>::GetNext(c);
                    if (!c->IsWithdrawn() && (owner == nullptr || c->GetObject() == owner)) {
                        // The value is looked up again: an earlier callback may
                        // have changed or replaced it.
                        c->Call(info->mValue.GetValueAddress(), info->mValue.GetType());
                        // The record went with the set, so no member may be used now, not even to
                        // restore mpSweepGuard.
                        if (guard.mbDestroyed)
                            return false;
                        // Cleared after the call, so a callback that writes its own key does not
                        // ask for another round. Marks it puts on other keys stay for later in
                        // this sweep or for the next.
                        record->mFlags &= ~KeyCallbacks::ePending;
                        ++calls;
                    }
                    c = next;
                    info = GetKeyInfo(record->mKey, false, searchParents);
                    if (info == nullptr)
                        break;
                }
            }
            record = LinkedList<KeyCallbacks, 0>::GetNext(record);
        }
        // If A's callback writes B and B's record comes before A's, sweep 0 calls A, sweep 1 calls
        // B, and sweep 2 calls nothing and ends the loop. Callbacks that keep marking each other
        // are cut off after kMaxSweeps.
        if (calls == 0)
            break;
    }
    mpSweepGuard = guard.mpOuter;
    if (mpSweepGuard == nullptr && mbWithdrawnKeyCallbacks)
        DeleteWithdrawnKeyCallbacks();
    return true;
}

bool PropertySet::RunPass()
{
    if ((mRuntimeFlags & ePendingRemovals) != 0) {
        std::vector<Symbol> removed;
        auto it = mKeyMap.begin();
        while (it != mKeyMap.end()) {
            KeyInfo& info = *it++;
            if ((info.mKeyFlags & KeyInfo::eKeyRemoved) != 0) {
                removed.push_back(info.mKeyName);
                DestroyKeyInfo(&info);
            }
        }
        for (const Symbol& key : removed)
            MarkKeyCallbackPending(this, key);
    }
    // Comes after the removals, so callbacks of a removed key get the value that is now inherited:
    // if the set loses its own 5 and a parent holds 3, they are called with 3. They are not called
    // if no parent has the key.
    if (!RunSweeps(false, true, false, nullptr))
        return false;
    LeaveModifiedList();
    return true;
}

void PropertySet::CallPendingCallbacks(bool recurseIntoChildren)
{
    if (!RunPass())
        return;
    if (recurseIntoChildren) {
        ChildList children = mChildList;
        for (PropertySet* child : children) {
            // RunPass leaves ePendingRemovals set, so handing the flags down makes the children
            // look for removed keys too.
            child->mRuntimeFlags |= mRuntimeFlags;
            child->CallPendingCallbacks(true);
        }
    }
    mRuntimeFlags &= ~(eInModifiedList | ePendingRemovals);
}

void PropertySet::UpdateAll()
{
    LinkedList<PropertySet, 0>& list = ModifiedList();
    // Passes per set in this call; a destroyed set's address only counts.
    std::unordered_map<const PropertySet*, int> passes;
    while (PropertySet* set = list.GetHead()) {
        // Two sets whose callbacks write each other would relist each other forever. Each set gets
        // kMaxPassesPerUpdate passes, and the next attempt ends the call. Sets still listed stay
        // so, and the next call counts from zero.
        if (++passes[set] > kMaxPassesPerUpdate) {
            ConsoleLog(0) << "PropertySet::UpdateAll: key callbacks keep modifying \""
                          << (set->mpHandleObjectInfo != nullptr ? set->mpHandleObjectInfo->GetObjectName() : String())
                          << "\" and the sets they write; the rest waits for the next update.\n";
            return;
        }
        if (set->RunPass())
            set->mRuntimeFlags &= ~(eInModifiedList | ePendingRemovals);
    }
}

void PropertySet::CallAllKeyCallbacks(bool searchParents)
{
    RunSweeps(true, searchParents, true, nullptr);
}

// Includes keys flagged eKeyNoInitialCallback, which CallAllKeyCallbacks skips. A null owner means
// no filter, so callbacks of all owners would be called.
void PropertySet::CallKeyCallbacksOfOwner(const void* owner, bool searchParents)
{
    RunSweeps(true, searchParents, false, owner);
}

// ---- Post-load queue --------------------------------------------------------------

void PropertySet::BeginLoad()
{
    // Loads nest, and each call needs its EndLoad: only the one that finds a depth of 1 links the
    // queued sets.
    ++PropertySetPostLoadQueue::Get().mDepth;
}

void PropertySet::EndLoad()
{
    PropertySetPostLoadQueue& queue = PropertySetPostLoadQueue::Get();
    // The depth stays at 1 while linking. A parent loaded from LinkToParents raises it to 2, so
    // that load's EndLoad only counts back to 1 and leaves its sets to this loop.
    if (queue.mDepth == 1) {
        // Linking loads parents, whose sets join the queue behind this point.
        for (auto it = queue.mSets.begin(); it != queue.mSets.end(); ++it) {
            PropertySet* set = *it;
            if (set == nullptr)
                continue;
            // Cleared first: from here on the set's parent links count as made.
            bool locked = set->mPropertyFlags.Has(eLockedForPostLoad);
            set->mPropertyFlags.Clear(eQueuedForPostLoad | eLockedForPostLoad);
            set->LinkToParents();
            // Gives back the lock taken in MetaOperation_SetHandleObjectInfo, once the links are
            // made.
            if (locked && set->mpHandleObjectInfo != nullptr)
                set->mpHandleObjectInfo->ModifyLockCount(-1);
        }
        queue.mSets.clear();
    }
    --queue.mDepth;
}

MetaOpResult PropertySet::MetaOperation_Load(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                             void* userData)
{
    BeginLoad();
    Meta::MetaOperation_Load(object, type, member, userData);
    MetaLoadInfo* info = static_cast<MetaLoadInfo*>(userData);
    // The record that is loading this set is known now, so that a set read
    // later in the same load can tell that it names this one.
    if (info != nullptr && info->mpObject != nullptr && ObjCacheMgr::Get() != nullptr) {
        PropertySet* set = static_cast<PropertySet*>(info->mpObject);
        HandleObjectInfo* record = ObjCacheMgr::Get()->FindCachedObject(info->mName);
        // A record that has an object and a set that has a record are left alone. This must
        // precede EndLoad, where linking can load further sets that name this one.
        if (record != nullptr && record->HasFlags(HandleObjectInfo::eLoading) && record->GetObject() == nullptr &&
            set->mpHandleObjectInfo == nullptr)
            set->SetHandleObjectInfo(record);
    }
    EndLoad();
    return eMetaOpSuccess;
}

MetaOpResult PropertySet::MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription*,
                                                            MetaMemberDescription*, void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    PropertySet* set = static_cast<PropertySet*>(object);
    HandleObjectInfo* record = static_cast<HandleObjectInfo*>(userData);
    set->SetHandleObjectInfo(record);
    // A set still waiting for its links is locked through its record, and the flag tells EndLoad
    // to lower the count again.
    if (set->mPropertyFlags.Has(eQueuedForPostLoad) && record != nullptr) {
        set->mPropertyFlags.Set(eLockedForPostLoad);
        record->ModifyLockCount(1);
    }
    return eMetaOpSuccess;
}
