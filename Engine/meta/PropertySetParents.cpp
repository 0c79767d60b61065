// Parents, child lists and handles of property sets.
#include "core/Console.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <iterator>
#include <set>
#include <vector>

// A true result does not prove a link was made: it also covers a handle with no set. False means
// the handle names this set or one of its ancestors.
bool PropertySet::AddParent(const Handle<PropertySet>& parent, bool runCallbacks)
{
    PropertySet* parentSet = parent.Get();
    if (parentSet == nullptr)
        return true;
    if (IsMyParent(parent, true))
        return false;
    mParentList.push_back(parent);
    parentSet->AddChild(this, parent);
    if (runCallbacks) {
        MarkModified();
        Set<Symbol> keys;
        parentSet->GetKeys(keys, true);
        for (const Symbol& key : keys)
            MarkKeyCallbackPending(this, key);
    }
    return true;
}

void PropertySet::RemoveParent(const Handle<PropertySet>& parent, int mode)
{
    PropertySet* parentSet = parent.Get();
    if (parentSet == nullptr)
        return;
    // Collected while the link still stands, because FindKeyDefiner walks mParentList. With key A
    // in both this set and the parent, it names the parent now; after the unlink it no longer
    // would.
    std::vector<Symbol> defined;
    for (const KeyInfo& info : mKeyMap) {
        // The definer is the topmost holder, so a key that the parent itself inherits belongs to a
        // set further up and is not collected.
        if (FindKeyDefiner(info.mKeyName) == parent)
            defined.push_back(info.mKeyName);
    }
    parentSet->RemoveChild(this);
    mParentList.remove_if([&](const Handle<PropertySet>& h) { return h == parent; });
    // Other modes, such as the 0 passed by UnlinkChildren, drop the link and leave the keys
    // unflagged.
    if (mode == 1 || mode == 2) {
        for (const Symbol& key : defined) {
            auto it = mKeyMap.find(key);
            if (it == mKeyMap.end())
                continue;
            it->mKeyFlags |= KeyInfo::eKeyRemoved;
            MarkKeyCallbackPending(this, key);
        }
    }
    MarkModified(ePendingRemovals);
}

// Unlinks through the handles first, then through mPlacesInParents. The second loop ends because
// each RemoveChild call takes out the front record.
void PropertySet::ClearParents()
{
    for (const Handle<PropertySet>& parent : mParentList) {
        if (!parent.IsLoaded())
            continue;
        if (PropertySet* set = parent.Get())
            set->RemoveChild(this);
    }
    mParentList.clear();
    // A parent that the handles no longer reach still lists this set.
    while (!mPlacesInParents.empty())
        mPlacesInParents.front().mpParent->RemoveChild(this);
}

// A set counts as its own parent here, which is how AddParent turns down a link to itself.
bool PropertySet::IsMyParent(const Handle<PropertySet>& handle, bool recursive)
{
    if (handle.Get() == this)
        return true;
    for (const Handle<PropertySet>& parent : mParentList) {
        if (parent == handle)
            return true;
        if (recursive) {
            PropertySet* set = parent.Get();
            if (set != nullptr && set->IsMyParent(handle, true))
                return true;
        }
    }
    return false;
}

// Adds to what out already holds; an ancestor reached by two paths is walked twice but listed
// once.
void PropertySet::GetParents(Set<Handle<PropertySet>>& out, bool recursive)
{
    for (const Handle<PropertySet>& parent : mParentList) {
        PropertySet* set = parent.Get();
        if (set == nullptr)
            continue;
        out.insert(parent);
        if (recursive)
            set->GetParents(out, true);
    }
}

bool PropertySet::IsKeyInParents(const Symbol& key)
{
    for (const Handle<PropertySet>& parent : mParentList) {
        PropertySet* set = parent.Get();
        if (set != nullptr && set->ExistKey(key, true))
            return true;
    }
    return false;
}

// Searches the child's record of its parents, not mChildList, so both sides must change together.
bool PropertySet::HasChild(const PropertySet* set) const
{
    if (set == nullptr || set == this)
        return false;
    for (const PlaceInParent& place : set->mPlacesInParents) {
        if (place.mpParent == this)
            return true;
    }
    return false;
}

// A key that a parent also has is not counted: with A, B and C in the map and B in a parent too,
// the result is 2.
int PropertySet::CountOwnDefinedKeys()
{
    std::vector<Symbol> keys;
    for (const KeyInfo& info : mKeyMap)
        keys.push_back(info.mKeyName);
    int count = 0;
    for (const Symbol& key : keys) {
        if (FindKeyDefiner(key).Get() == this)
            ++count;
    }
    return count;
}

// Finds the nearest holder: own map first, then the parents in list order, each searched to the
// top before the next. For a key in both this set and its parent, this returns the set, while
// FindKeyDefiner returns the parent.
Handle<PropertySet> PropertySet::FindValueOwner(const Symbol& key)
{
    if (mKeyMap.find(key) != mKeyMap.end())
        return GetHandle();
    for (const Handle<PropertySet>& parent : mParentList) {
        PropertySet* set = parent.Get();
        if (set == nullptr)
            continue;
        Handle<PropertySet> owner = set->FindValueOwner(key);
        if (owner.Get() != nullptr)
            return owner;
    }
    return Handle<PropertySet>();
}

// Finds the topmost holder, following the first parent that has the key. When this set, its parent
// P and P's parent G all hold it, P passes the search on and G's handle comes back.
Handle<PropertySet> PropertySet::FindKeyDefiner(const Symbol& key)
{
    for (const Handle<PropertySet>& parent : mParentList) {
        PropertySet* set = parent.Get();
        if (set == nullptr || !set->ExistKey(key, true))
            continue;
        if (set->IsKeyInParents(key))
            return set->FindKeyDefiner(key);
        return parent;
    }
    if (mKeyMap.find(key) != mKeyMap.end())
        return GetHandle();
    return Handle<PropertySet>();
}

// ---- Child lists -------------------------------------------------------------------

void PropertySet::AddChild(PropertySet* child, const Handle<PropertySet>& handle)
{
    if (child == nullptr || HasChild(child))
        return;
    if (mpHandleObjectInfo == nullptr)
        SetHandleObjectInfo(handle.GetHandleObjectInfo());
    // One lock covers the whole child list: taken with the first child, given back when the list
    // empties. The record must therefore be set before this test.
    if (mChildList.empty() && mpHandleObjectInfo != nullptr)
        mpHandleObjectInfo->ModifyLockCount(1);
    mChildList.push_back(child);
    child->mPlacesInParents.push_front({this, std::prev(mChildList.end())});
}

void PropertySet::RemoveChild(PropertySet* child)
{
    if (child == nullptr)
        return;
    // A child is listed once: AddChild refuses a second entry.
    auto& places = child->mPlacesInParents;
    // A forward list can erase only after a given node, so before trails place by one.
    for (auto before = places.before_begin(), place = places.begin(); place != places.end(); before = place++) {
        if (place->mpParent != this)
            continue;
        // Must come before erase_after, which destroys the record holding mPlace.
        mChildList.erase(place->mPlace);
        places.erase_after(before);
        if (mChildList.empty() && mpHandleObjectInfo != nullptr)
            mpHandleObjectInfo->ModifyLockCount(-1);
        return;
    }
}

// Falls back on the post-load queue, where a set is recognised by its record when the handle does
// not yield it.
PropertySet* PropertySet::SetOfHandle(const Handle<PropertySet>& handle)
{
    if (PropertySet* set = handle.Get())
        return set;
    HandleObjectInfo* record = handle.GetHandleObjectInfo();
    if (record == nullptr)
        return nullptr;
    for (PropertySet* queued : PropertySetPostLoadQueue::Get().mSets) {
        if (queued != nullptr && queued->mpHandleObjectInfo == record)
            return queued;
    }
    return nullptr;
}

// Walks upward from the handle's set. If this set is A and the handle names B, whose parent is A,
// then B is popped, A is recognised among its parents, and the result is true.
bool PropertySet::WouldCloseCycle(const Handle<PropertySet>& handle)
{
    // Only links already made are followed: a set still waiting in the queue
    // checks its own parents when its turn comes.
    std::set<PropertySet*> seen;
    std::vector<PropertySet*> open;
    if (PropertySet* start = SetOfHandle(handle))
        open.push_back(start);
    while (!open.empty()) {
        PropertySet* set = open.back();
        open.pop_back();
        if (set == this)
            return true;
        if (!seen.insert(set).second || set->mPropertyFlags.Has(eQueuedForPostLoad))
            continue;
        for (const Handle<PropertySet>& parent : set->mParentList) {
            // Comparing records recognises this set even where SetOfHandle finds no object.
            if (mpHandleObjectInfo != nullptr && parent.GetHandleObjectInfo() == mpHandleObjectInfo)
                return true;
            if (PropertySet* next = SetOfHandle(parent))
                open.push_back(next);
        }
    }
    return false;
}

// Makes the child links for a parent list filled from a stream. A parent with no set stays listed
// but unlinked; AddChild passes over links already made.
void PropertySet::LinkToParents()
{
    auto it = mParentList.begin();
    while (it != mParentList.end()) {
        const Handle<PropertySet>& parent = *it;
        if (WouldCloseCycle(parent)) {
            ConsoleLog(1) << "PropertySet: parent \"" << parent.GetObjectName() << "\" of \""
                          << (mpHandleObjectInfo != nullptr ? mpHandleObjectInfo->GetObjectName() : String())
                          << "\" would make the set its own ancestor; link refused.\n";
            // This ends the life of the reference parent, so the message is built first. The
            // iterator returned is already the next entry, hence no increment.
            it = mParentList.erase(it);
            continue;
        }
        if (PropertySet* set = parent.Get())
            set->AddChild(this, parent);
        ++it;
    }
}

void PropertySet::UnlinkChildren()
{
    if (mChildList.empty())
        return;
    Handle<PropertySet> self(mpHandleObjectInfo);
    // A copy, because RemoveParent calls RemoveChild, which erases from mChildList.
    ChildList children = mChildList;
    for (PropertySet* child : children)
        child->RemoveParent(self, 0);
    // Children that could not reach this set through the handle still go.
    if (!mChildList.empty()) {
        for (PropertySet* child : mChildList)
            child->mPlacesInParents.remove_if([this](const PlaceInParent& place) { return place.mpParent == this; });
        mChildList.clear();
        // Needed only in this branch: where RemoveChild emptied the list, it has already given the
        // lock back.
        if (mpHandleObjectInfo != nullptr)
            mpHandleObjectInfo->ModifyLockCount(-1);
    }
}

// ---- Handles ------------------------------------------------------------------------

void PropertySet::SetHandleObjectInfo(HandleObjectInfo* record)
{
    if (record == nullptr)
        return;
    // A repeated call with the same record returns early, so the reference below is taken once.
    if (mpHandleObjectInfo == nullptr)
        mpHandleObjectInfo = record;
    else if (mpHandleObjectInfo == record)
        return;
    // The first record stays; only one outside the cache is held here.
    if (mpHandleObjectInfo == record && !record->HasFlags(HandleObjectInfo::eCached))
        record->ModifyRefCount(1);
}

// Uses the stored record, else one found in the first child's parent handles, else a new one if
// there are no children. A record found or made is stored, so later calls return the same one.
Handle<PropertySet> PropertySet::GetHandle()
{
    if (mpHandleObjectInfo != nullptr)
        return Handle<PropertySet>(mpHandleObjectInfo);
    if (!mChildList.empty()) {
        for (const Handle<PropertySet>& parent : mChildList.front()->mParentList) {
            HandleObjectInfo* record = parent.GetHandleObjectInfo();
            if (record != nullptr && record->GetObject() == this) {
                SetHandleObjectInfo(record);
                return Handle<PropertySet>(record);
            }
        }
        return Handle<PropertySet>();
    }
    Ptr<HandleObjectInfo> record = HandleObjectInfo::Create(String(), MetaClassDescriptionStore<PropertySet>::Get(), this);
    SetHandleObjectInfo(record.Get());
    return Handle<PropertySet>(record);
}
