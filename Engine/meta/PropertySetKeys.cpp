// Key operations of property sets: lookups through the parents, values,
// removals and imports.
#include "core/Console.h"
#include "meta/MetaDefaults.h"
#include "meta/PropertySet.h"

#include <vector>

// Stores and finds the values of a property set. A lookup tries the set's own map first and then
// its parents, so an own value hides an inherited one. Writes go through SetValue, which stores
// the value and has MarkChanged mark the key's callbacks for later delivery. Removal only flags a
// key: it stays in the map, and lookups still find it, until the set's next update pass destroys
// it. ImportKeyValues copies another set's keys along the same write path.
bool PropertyKeyInfo::SetValue(PropertySet* owner, const void* source, MetaClassDescription* type)
{
    mValue.Set(source, type);
    MarkChanged(owner);
    return true;
}

// Writing to a key flagged as removed revives it, since the next pass destroys only keys that
// still carry the flag. Without an owner nothing else happens, and no callback is marked.
void PropertyKeyInfo::MarkChanged(PropertySet* owner)
{
    mKeyFlags &= ~eKeyRemoved;
    if (owner == nullptr)
        return;
    HandleObjectInfo* record = owner->mpHandleObjectInfo;
    // A cached set that holds changes must never be unloaded.
    if (record != nullptr && record->HasFlags(HandleObjectInfo::eCached) &&
        !record->HasFlags(HandleObjectInfo::eNeverPurged)) {
        ConsoleLog(2) << "\"" << record->GetObjectName() << "\" has been modified, marking it a non-purgable.\n";
        record->SetNonPurgeable(true);
    }
    owner->MarkKeyCallbackPending(owner, mKeyName);
}

// With create set, parents are ignored: the set gets a key of its own even if it inherits one, and
// the result is not null. A new key has no value until SetValue is called.
PropertySet::KeyInfo* PropertySet::GetKeyInfo(const Symbol& key, bool create, bool searchParents)
{
    if (create) {
        // One search: where a new key would go is kept for its insertion.
        KeyMap::insert_commit_data place;
        auto found = mKeyMap.insert_unique_check(key, place);
        if (!found.second)
            return &*found.first;
        KeyInfo* info = new KeyInfo();
        if (mPropertyFlags.Has(eTransientSet))
            info->mKeyFlags |= KeyInfo::eKeyNoInitialCallback;
        info->mKeyName = key;
        // The map must not change between the check and this commit. The mark follows the commit,
        // so that lookups made for the children can find the key here.
        mKeyMap.insert_unique_commit(*info, place);
        MarkKeyCallbackPending(this, key);
        return info;
    }
    auto it = mKeyMap.find(key);
    if (it != mKeyMap.end())
        return &*it;
    if (searchParents) {
        // Goes depth first, and the first hit wins: with parents P and Q, a key held by a parent
        // of P is taken before one held by Q.
        for (const Handle<PropertySet>& parent : mParentList) {
            PropertySet* set = parent.Get();
            if (set == nullptr)
                continue;
            if (KeyInfo* info = set->GetKeyInfo(key, false, true))
                return info;
        }
    }
    return nullptr;
}

bool PropertySet::ExistKey(const Symbol& key, bool searchParents)
{
    return GetKeyInfo(key, false, searchParents) != nullptr;
}

// An own key ends the search even if its value address is null, whereas a null result from one
// parent lets the next be tried.
void* PropertySet::GetKeyValuePtr(const Symbol& key, bool searchParents)
{
    auto it = mKeyMap.find(key);
    if (it != mKeyMap.end())
        return it->mValue.GetValueAddress();
    if (!searchParents)
        return nullptr;
    for (const Handle<PropertySet>& parent : mParentList) {
        PropertySet* set = parent.Get();
        if (set == nullptr)
            continue;
        if (void* value = set->GetKeyValuePtr(key, true))
            return value;
    }
    return nullptr;
}

MetaClassDescription* PropertySet::GetKeyType(const Symbol& key)
{
    KeyInfo* info = GetKeyInfo(key, false, true);
    return info != nullptr ? info->mValue.GetType() : nullptr;
}

void PropertySet::GetKeys(Set<Symbol>& out, bool searchParents)
{
    for (const KeyInfo& info : mKeyMap)
        out.insert(info.mKeyName);
    if (!searchParents)
        return;
    for (const Handle<PropertySet>& parent : mParentList) {
        if (PropertySet* set = parent.Get())
            set->GetKeys(out, true);
    }
}

// Compares against the other set's own keys, not those it inherits, but accepts values this set
// inherits.
bool PropertySet::HasAllKeysOf(const PropertySet& other)
{
    for (const KeyInfo& info : other.mKeyMap) {
        if (GetKeyValuePtr(info.mKeyName, true) == nullptr)
            return false;
    }
    return true;
}

void PropertySet::AddKey(const Symbol& key, MetaClassDescription* type)
{
    auto it = mKeyMap.find(key);
    if (it == mKeyMap.end()) {
        KeyInfo* info = new KeyInfo();
        if (mPropertyFlags.Has(eTransientSet))
            info->mKeyFlags |= KeyInfo::eKeyNoInitialCallback;
        info->mKeyName = key;
        mKeyMap.insert(*info);
        info->SetValue(this, nullptr, type);
    } else {
        MarkKeyCallbackPending(this, key);
    }
    // MarkKeyCallbackPending lists the set only if it has a record for the key, so this call lists
    // it in the other case too.
    MarkModified();
}

void PropertySet::MakeKeyLocal(const Symbol& key)
{
    if (mKeyMap.find(key) != mKeyMap.end() || !ExistKey(key, true))
        return;
    // Must be looked up before the insertion, or the search would stop at the new, still empty
    // key.
    KeyInfo* inherited = GetKeyInfo(key, false, true);
    KeyInfo* info = new KeyInfo();
    if (mPropertyFlags.Has(eTransientSet))
        info->mKeyFlags |= KeyInfo::eKeyNoInitialCallback;
    info->mKeyName = key;
    mKeyMap.insert(*info);
    info->SetValue(this, inherited->mValue.GetValueAddress(), inherited->mValue.GetType());
    MarkModified();
}

bool PropertySet::RemoveKey(const Symbol& key)
{
    auto it = mKeyMap.find(key);
    if (it == mKeyMap.end())
        return false;
    it->mKeyFlags |= KeyInfo::eKeyRemoved;
    MarkKeyCallbackPending(this, key);
    // RunPass scans the map for flagged keys only when this bit is set.
    MarkModified(ePendingRemovals);
    return true;
}

// Works only until the next pass has destroyed the key. The callback mark set by RemoveKey stays,
// so callbacks may still run with the unchanged value.
bool PropertySet::RestoreKey(const Symbol& key)
{
    auto it = mKeyMap.find(key);
    if (it == mKeyMap.end())
        return false;
    it->mKeyFlags &= ~KeyInfo::eKeyRemoved;
    return true;
}

void PropertySet::RemoveKeysMatchingParents()
{
    Set<Symbol> keys;
    GetKeys(keys, false);
    for (const Symbol& key : keys) {
        auto it = mKeyMap.find(key);
        if (it == mKeyMap.end() || (it->mKeyFlags & KeyInfo::eKeyValueExposed) != 0)
            continue;
        KeyInfo& info = *it;
        MetaClassDescription* type = info.mValue.GetType();
        void* own = info.mValue.GetValueAddress();
        if (type == nullptr)
            continue;
        for (const Handle<PropertySet>& parent : mParentList) {
            PropertySet* set = parent.Get();
            if (set == nullptr)
                continue;
            // A value of another type is another value, whatever its bytes.
            KeyInfo* parentInfo = set->GetKeyInfo(key, false, true);
            if (parentInfo == nullptr || parentInfo->mValue.GetType() != type)
                continue;
            void* inherited = parentInfo->mValue.GetValueAddress();
            if (inherited == nullptr)
                continue;
            MetaEquivalenceInfo equal{false, inherited};
            Meta::PerformOperation(own, type, nullptr, eMetaOpEquivalence, &equal);
            if (equal.mbEqual) {
                // Flagged as in RemoveKey, not destroyed here. With an own 5 and a single parent
                // that holds 5, lookups still give 5 after the pass, now from the parent.
                info.mKeyFlags |= KeyInfo::eKeyRemoved;
                MarkKeyCallbackPending(this, key);
                MarkModified(ePendingRemovals);
            }
        }
    }
}

void PropertySet::ImportKeyValues(PropertySet* source, bool recurse, bool addParents, Handle<PropertySet> filter)
{
    if (source == nullptr)
        return;
    PropertySet* filterSet = filter.Get();
    if (!source->mPropertyFlags.Has(eTransientSet)) {
        // Collected first: copying inserts keys, and a set may import from itself.
        std::vector<KeyInfo*> infos;
        for (KeyInfo& info : source->mKeyMap)
            infos.push_back(&info);
        for (KeyInfo* info : infos) {
            if (info->mValue.GetType() == nullptr || info->mValue.GetValueAddress() == nullptr)
                continue;
            if (filterSet != nullptr && !filterSet->ExistKey(info->mKeyName, true))
                continue;
            if (source == this)
                continue;
            if (KeyInfo* own = GetKeyInfo(info->mKeyName, true, false))
                own->SetValue(this, info->mValue.GetValueAddress(), info->mValue.GetType());
        }
    }
    if (!recurse && !addParents)
        return;
    // Copied because AddParent changes this set's parent list, which is the very list being walked
    // when a set imports from itself.
    List<Handle<PropertySet>> parents = source->mParentList;
    for (const Handle<PropertySet>& parent : parents) {
        if (recurse)
            ImportKeyValues(parent.Get(), recurse, addParents, filter);
        if (addParents && !IsMyParent(parent, false) && (filterSet == nullptr || parent == filter)) {
            PropertySet* parentSet = parent.Get();
            // A parent whose handle gives no set is still added; only one known to be transient is
            // left out.
            if (parentSet == nullptr || !parentSet->mPropertyFlags.Has(eTransientSet))
                AddParent(parent, false);
        }
    }
}
