// Records, life cycle and descriptions of property sets.
#include "meta/PropertySet.h"

#include "core/PoolSizes.h"
#include "core/TlsPtr.h"
#include "meta/ObjCacheMgr.h"

#include <new>

DEFINE_POOLED_CLASS(PropertySet, PoolSizes::kPropertySet)
DEFINE_POOLED_CLASS(PropertyKeyInfo, PoolSizes::kPropertySetKeyInfo)
DEFINE_POOLED_CLASS(PropertyKeyCallbacks, PoolSizes::kPropertySetKeyCallbacks)

// ---- PropertyValue -------------------------------------------------------------

bool PropertyValue::FitsInline(const MetaClassDescription* type)
{
    // The limit is inclusive: a 28-byte type lives in mStorage itself, while a 29-byte one gets a
    // heap block and mStorage holds only its address.
    return type->mClassSize <= kInlineSize;
}

void* PropertyValue::GetValueAddress() const
{
    if (mpType == nullptr)
        return nullptr;
    if (FitsInline(mpType))
        return const_cast<unsigned char*>(mStorage);
    return *reinterpret_cast<void* const*>(mStorage);
}

void PropertyValue::Clear()
{
    if (mpType == nullptr)
        return;
    void* value = GetValueAddress();
    if (value != nullptr)
        mpType->Destroy(value);
    if (!FitsInline(mpType))
        GlobalHeap::Free(value);
    // The type goes last, because it selects the destructor and tells whether mStorage holds the
    // value or a block address to free.
    mpType = nullptr;
    std::memset(mStorage, 0, sizeof(mStorage));
}

void PropertyValue::Set(const void* source, MetaClassDescription* type)
{
    // Setting a value to itself changes nothing.
    if (source != nullptr && source == GetValueAddress() && type == mpType)
        return;
    // The old value is destroyed before source is read, so source must not point inside the value
    // being replaced.
    Clear();
    if (type == nullptr)
        return;
    void* value = mStorage;
    if (!FitsInline(type)) {
        value = GlobalHeap::Alloc(type->mClassSize);
        // Clear has already run, so a failed allocation leaves the value empty, with a null type,
        // and the old value is gone.
        if (value == nullptr)
            return;
        *reinterpret_cast<void**>(mStorage) = value;
    }
    mpType = type;
    if (source != nullptr)
        type->CopyConstruct(value, source);
    else
        type->Construct(value);
}

// ---- Key callback records ------------------------------------------------------

PropertyKeyCallbacks::~PropertyKeyCallbacks()
{
    // Each callback is unlinked before it is deleted, so the next GetHead never reads a freed
    // node.
    while (FunctionBase* callback = mCallbacks.GetHead()) {
        mCallbacks.Remove(callback);
        delete callback;
    }
}

// ---- Life cycle ------------------------------------------------------------------

PropertySet::~PropertySet()
{
    // Sweeps on one set can nest, so every guard out to the outermost is marked, not just the
    // innermost.
    for (SweepGuard* guard = mpSweepGuard; guard != nullptr; guard = guard->mpOuter)
        guard->mbDestroyed = true;
    // No sweep touches the set again: its callbacks go now.
    mpSweepGuard = nullptr;
    LeaveModifiedList();
    PropertySetPostLoadQueue& queue = PropertySetPostLoadQueue::Get();
    // Entries are nulled in place, which keeps the list's length and order, so a walk of the queue
    // in progress stays valid but must skip nulls.
    for (PropertySet*& queued : queue.mSets) {
        if (queued == this)
            queued = nullptr;
    }
    Clear();
    // The count drops only for a record outside the cache's table; a cached record's count is left
    // alone.
    if (mpHandleObjectInfo != nullptr && !mpHandleObjectInfo->HasFlags(HandleObjectInfo::eCached))
        mpHandleObjectInfo->ModifyRefCount(-1);
    mpHandleObjectInfo = nullptr;
}

void PropertySet::Clear()
{
    ClearParents();
    UnlinkChildren();
    ClearKeys(true);
}

void PropertySet::DestroyKeyInfo(KeyInfo* info)
{
    // A key info in no map, such as a fresh copy, is simply freed. A linked one must leave the map
    // first, since the map's node is part of the object.
    if (info->is_linked())
        mKeyMap.erase(mKeyMap.iterator_to(*info));
    delete info;
}

void PropertySet::ClearKeys(bool alsoCallbacks)
{
    // Each turn starts again from begin(), because DestroyKeyInfo frees the element and an
    // iterator to it would dangle.
    while (!mKeyMap.empty())
        DestroyKeyInfo(&*mKeyMap.begin());
    // Callback records live apart from the keys, so passing false empties the values and leaves
    // the registered callbacks in place.
    if (alsoCallbacks)
        ClearAllKeyCallbacks();
}

// ---- Post-load queue ------------------------------------------------------------

namespace {
// One queue per thread, so mDepth counts only that thread's loads; sFallback is a single queue
// shared by all threads that fall back to it.
TlsPtr<PropertySetPostLoadQueue> sPostLoadQueue;
}

PropertySetPostLoadQueue& PropertySetPostLoadQueue::Get()
{
    PropertySetPostLoadQueue* queue = sPostLoadQueue.Get();
    // Without a per-thread value (no memory) a static one still lets loads run.
    static PropertySetPostLoadQueue sFallback;
    return queue != nullptr ? *queue : sFallback;
}

// ---- PropertyKeyFunction ------------------------------------------------------------

bool PropertyKeyFunction::IsEqual(const FunctionBase* other) const
{
    // The cast gives null for a null pointer or another kind of callback, so both compare unequal.
    // Two separately made functions are equal when target and key match.
    const PropertyKeyFunction* function = dynamic_cast<const PropertyKeyFunction*>(other);
    return function != nullptr && function->mpTarget == mpTarget && function->mKey == mKey;
}

void PropertyKeyFunction::Call(void* argument, MetaClassDescription* type)
{
    if (mpTarget == nullptr)
        return;
    // The key is looked up in the target alone and created if missing, so the delivered value
    // overrides an inherited one instead of changing a parent. The target is a raw pointer and
    // must outlive this callback.
    if (PropertySet::KeyInfo* info = mpTarget->GetKeyInfo(mKey, true, false))
        info->SetValue(mpTarget, argument, type);
}

// ---- Descriptions ------------------------------------------------------------------

namespace {

void* PropertySetNew()
{
    return new PropertySet();
}
void PropertySetDelete(void* object)
{
    delete static_cast<PropertySet*>(object);
}
void PropertySetConstruct(void* storage)
{
    ::new (storage) PropertySet();
}
// The copy of the function table carries keys and direct parents.
void PropertySetCopyConstruct(void* storage, const void* source)
{
    // The class's copy constructor reads nothing from its source, so the content has to come from
    // ImportKeyValues: no recursion, parents added, empty filter.
    PropertySet* set = ::new (storage) PropertySet();
    set->ImportKeyValues(const_cast<PropertySet*>(static_cast<const PropertySet*>(source)), false, true,
                         Handle<PropertySet>());
}
// Ends the object but leaves its storage to the owner, as PropertyValue::Clear needs: it calls
// Destroy, then frees the block itself.
void PropertySetDestroy(void* object)
{
    static_cast<PropertySet*>(object)->~PropertySet();
}

void* KeyInfoNew()
{
    return new PropertyKeyInfo();
}
void KeyInfoDelete(void* object)
{
    delete static_cast<PropertyKeyInfo*>(object);
}
void KeyInfoConstruct(void* storage)
{
    ::new (storage) PropertyKeyInfo();
}
// The copy has an empty key name and is in no map; it needs its name before insertion, because the
// map orders by it.
void KeyInfoCopyConstruct(void* storage, const void* source)
{
    ::new (storage) PropertyKeyInfo(*static_cast<const PropertyKeyInfo*>(source));
}
void KeyInfoDestroy(void* object)
{
    static_cast<PropertyKeyInfo*>(object)->~PropertyKeyInfo();
}

} // namespace

META_DEFINE_BUILDER(PropertySet)
{
    // With this extension the cache can choose the type from a resource name alone.
    description.mpExt = "prop";
    // Static, because the description keeps the table's address after the builder returns.
    static MetaClassDescription::FunctionTable sTable = {&PropertySetNew,           &PropertySetDelete,
                                                         &PropertySetConstruct,     &PropertySetCopyConstruct,
                                                         &PropertySetDestroy,       nullptr};
    description.mpVTable = &sTable;
    MetaMemberList members(description);
    META_MEMBER(members, PropertySet, mPropVersion, 0);
    META_MEMBER(members, PropertySet, mPropertyFlags, 0);
    META_MEMBER(members, PropertySet, mParentList, 0);
    // The map is visible to reflection but flagged out of serialization as a member; the set
    // installs its own serialize operation below.
    META_MEMBER(members, PropertySet, mKeyMap, eMemberFlag_NotSerialized);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &PropertySet::MetaOperation_Serialize, nullptr};
    static MetaOperationRecord sSetObjectName = {eMetaOpSetObjectName, &PropertySet::MetaOperation_SetObjectName,
                                                 nullptr};
    static MetaOperationRecord sSetHandleObjectInfo = {eMetaOpSetHandleObjectInfo,
                                                       &PropertySet::MetaOperation_SetHandleObjectInfo, nullptr};
    static MetaOperationRecord sLoad = {eMetaOpLoad, &PropertySet::MetaOperation_Load, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sSetObjectName);
    description.InstallOperation(&sSetHandleObjectInfo);
    description.InstallOperation(&sLoad);
}

META_DEFINE_BUILDER(PropertyKeyInfo)
{
    static MetaClassDescription::FunctionTable sTable = {&KeyInfoNew,           &KeyInfoDelete, &KeyInfoConstruct,
                                                         &KeyInfoCopyConstruct, &KeyInfoDestroy, nullptr};
    description.mpVTable = &sTable;
    MetaMemberList members(description);
    // Only name and value are described, so mKeyFlags is invisible to member-by-member operations.
    META_MEMBER(members, PropertyKeyInfo, mKeyName, 0);
    META_MEMBER(members, PropertyKeyInfo, mValue, 0);
}

META_DEFINE_BUILDER(PropertyValue)
{
    // No members are listed, since what the storage holds depends on the value's current type.
    description.mpVTable = MetaObjectFunctions<PropertyValue>::Table();
}

MetaOpResult PropertySet::MetaOperation_SetObjectName(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    // Succeeds without reading its arguments: a set has no name field, and names belong to the
    // cache records.
    return eMetaOpSuccess;
}

Handle<PropertySet> PropertySet::GetOrCreateHandle(const String& name)
{
    ObjCacheMgr* cache = ObjCacheMgr::Get();
    if (cache == nullptr)
        return Handle<PropertySet>();
    HandleObjectInfo* record = cache->FindCachedObject(name);
    // A miss may come back as the cache's null record, so testing for a null pointer is not
    // enough.
    if (record != nullptr && record != cache->GetNullRecord()) {
        Handle<PropertySet> found(record);
        if (found.Get() != nullptr) {
            record->SetNonPurgeable(true);
            return found;
        }
        // A set that cannot be loaded gives way to a new, empty one.
        cache->RemoveCachedObject(found);
    }
    // The name must be free by now, as AddCachedObject refuses one that is still in the table.
    PropertySet* set = new PropertySet();
    set->mPropertyFlags.Set(eRuntimeSet);
    record = cache->AddCachedObject<PropertySet>(name, set);
    // After a refusal the set still belongs to this function and is deleted here; after success
    // the record owns it.
    if (record == nullptr || record == cache->GetNullRecord()) {
        delete set;
        return Handle<PropertySet>();
    }
    // Values set at run time may exist only in memory, so reclaiming the set would lose them.
    record->SetNonPurgeable(true);
    return Handle<PropertySet>(record);
}
