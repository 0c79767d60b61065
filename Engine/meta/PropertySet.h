// PropertySet: a typed key/value set. Keys are Symbols, values any described
// type. A key the set lacks is looked up in its parents (other sets reached
// through handles), depth first in list order. Key changes mark the key's
// callbacks pending in this set and in every loaded child that inherits the
// value; PropertySet::UpdateAll delivers them. Main thread only.
//
// Files: PropertySet.cpp (records, life cycle, descriptions),
// PropertySetKeys.cpp, PropertySetCallbacks.cpp, PropertySetParents.cpp,
// PropertySetSerialize.cpp.
#pragma once

#include "core/Callback.h"
#include "core/GPool.h"
#include "core/IntrusiveSet.h"
#include "core/LinkedList.h"
#include "core/List.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "meta/ContainerDescriptions.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"

#include <cstddef>
#include <cstdint>
#include <forward_list>
#include <list>

class PropertySet;

// One value of any described type: inline when it fits, else in a block of
// the global heap.
class PropertyValue {
public:
    static constexpr uint32_t kInlineSize = 28;

    PropertyValue() = default;
    // Starts empty, then takes a copy of the source's value.
    PropertyValue(const PropertyValue& other) { Assign(other); }
    PropertyValue& operator=(const PropertyValue& other)
    {
        if (this != &other)
            Assign(other);
        return *this;
    }
    ~PropertyValue() { Clear(); }

    // A default value of type when source is null, else a copy of source.
    void Set(const void* source, MetaClassDescription* type);
    void Assign(const PropertyValue& other) { Set(other.GetValueAddress(), other.mpType); }
    void Clear();

    MetaClassDescription* GetType() const { return mpType; }
    void* GetValueAddress() const;

private:
    static bool FitsInline(const MetaClassDescription* type);

    MetaClassDescription* mpType = nullptr;
    alignas(8) unsigned char mStorage[kInlineSize] = {};
};

struct TagPropertyKeyInfoSet {};

// PropertySet::KeyInfo: one own key of a set.
class PropertyKeyInfo : public IntrusiveSetHook<TagPropertyKeyInfoSet> {
    DECLARE_POOLED_CLASS(PropertyKeyInfo)

public:
    enum : uint32_t {
        eKeyRemoved = 0x1,
        eKeyValueExposed = 0x2,
        eKeyNoInitialCallback = 0x4,
    };

    PropertyKeyInfo() = default;
    // In no set, empty key, a copy of the value, and the source's
    // eKeyNoInitialCallback.
    PropertyKeyInfo(const PropertyKeyInfo& other)
        : IntrusiveSetHook<TagPropertyKeyInfoSet>(), mKeyFlags(other.mKeyFlags & eKeyNoInitialCallback),
          mValue(other.mValue)
    {
    }
    PropertyKeyInfo& operator=(const PropertyKeyInfo&) = delete;

    // Always true.
    bool SetValue(PropertySet* owner, const void* source, MetaClassDescription* type);
    // What setting the value does besides the copy, for a value changed in
    // place: the set is kept from purging and the key's callbacks are due.
    void MarkChanged(PropertySet* owner);

    uint32_t mKeyFlags = 0;
    Symbol mKeyName;
    PropertyValue mValue;
};

template <>
struct IntrusiveSetKeyOf<Symbol, PropertyKeyInfo, TagPropertyKeyInfoSet> {
    static const Symbol& Get(const PropertyKeyInfo& info) { return info.mKeyName; }
};

// The callbacks of one key in one set.
struct PropertyKeyCallbacks : public ListNode<PropertyKeyCallbacks, 0> {
    DECLARE_POOLED_CLASS(PropertyKeyCallbacks)

public:
    enum : uint32_t {
        ePending = 0x1,
    };

    PropertyKeyCallbacks() = default;
    ~PropertyKeyCallbacks();
    PropertyKeyCallbacks(const PropertyKeyCallbacks&) = delete;
    PropertyKeyCallbacks& operator=(const PropertyKeyCallbacks&) = delete;

    Symbol mKey;
    uint32_t mFlags = 0;
    LinkedList<FunctionBase, 0> mCallbacks;
};

class PropertySet : public ListNode<PropertySet, 0> {
    DECLARE_POOLED_CLASS(PropertySet)

public:
    using KeyInfo = PropertyKeyInfo;
    using KeyCallbacks = PropertyKeyCallbacks;
    using KeyMap = IntrusiveSet<Symbol, KeyInfo, TagPropertyKeyInfoSet, std::less<Symbol>>;

    // mPropertyFlags.
    enum : uint32_t {
        eEmbeddedSetFollows = 0x400,
        eNotSerializable = 0x800,
        eQueuedForPostLoad = 0x1000,
        eLockedForPostLoad = 0x2000,
        eTransientSet = 0x10000,
        eRuntimeSet = 0x10,
        eNotInSaveGames = 0x200,
    };

    // Runtime flags.
    enum : uint32_t {
        eInModifiedList = 0x1,
        ePendingRemovals = 0x40,
    };

    // The most sweeps of one set in one pass.
    static constexpr int kMaxSweeps = 10;
    // The most passes of one set in one UpdateAll: more means callbacks keep
    // modifying each other's sets, and the rest waits for the next call.
    static constexpr int kMaxPassesPerUpdate = 10;

    PropertySet() = default;
    // An empty set: the source is not read.
    PropertySet(const PropertySet&) : PropertySet() {}
    PropertySet& operator=(const PropertySet&) = delete;
    ~PropertySet();

    void Clear();

    // ---- Keys ----
    KeyInfo* GetKeyInfo(const Symbol& key, bool create, bool searchParents);
    bool ExistKey(const Symbol& key, bool searchParents);
    void* GetKeyValuePtr(const Symbol& key, bool searchParents);
    MetaClassDescription* GetKeyType(const Symbol& key);
    void GetKeys(Set<Symbol>& out, bool searchParents);
    bool HasAllKeysOf(const PropertySet& other);

    void AddKey(const Symbol& key, MetaClassDescription* type);
    void MakeKeyLocal(const Symbol& key);
    bool RemoveKey(const Symbol& key);
    bool RestoreKey(const Symbol& key);
    void ClearKeys(bool alsoCallbacks);
    void RemoveKeysMatchingParents();
    void ImportKeyValues(PropertySet* source, bool recurse, bool addParents, Handle<PropertySet> filter);

    template <class T>
    void SetKeyValue(const Symbol& key, const T* value, bool overwrite);
    template <class T>
    T* GetKeyValuePtr(const Symbol& key, bool searchParents);
    template <class T>
    bool GetKeyValue(const Symbol& key, T* out, bool searchParents);

    // ---- Callbacks and the update pass ----
    // Takes ownership of callback; a null callback is refused (false).
    bool AddKeyCallback(const Symbol& key, FunctionBase* callback);
    template <class T>
    bool AddKeyCallback(const Symbol& key, void (*function)(T));
    template <class T>
    bool AddKeyCallback(const Symbol& key, void (*function)(T*));
    bool RemoveKeyCallback(const Symbol& key, const FunctionBase& pattern);
    void RemoveAllCallbacksOfOwner(const void* owner);
    bool HasKeyCallback(const Symbol& key, const FunctionBase* pattern);
    void ClearKeyCallbacks(const Symbol& key);

    void MarkModified(uint32_t bits = 0);
    void MarkKeyCallbackPending(PropertySet* origin, const Symbol& key);
    void CallPendingCallbacks(bool recurseIntoChildren);
    static void UpdateAll();
    void CallAllKeyCallbacks(bool searchParents);
    void CallKeyCallbacksOfOwner(const void* owner, bool searchParents);

    static void BeginLoad();
    static void EndLoad();

    // ---- Parents, children and handles ----
    bool AddParent(const Handle<PropertySet>& parent, bool runCallbacks);
    void RemoveParent(const Handle<PropertySet>& parent, int mode);
    void ClearParents();
    bool IsMyParent(const Handle<PropertySet>& handle, bool recursive);
    void GetParents(Set<Handle<PropertySet>>& out, bool recursive);
    bool IsKeyInParents(const Symbol& key);
    bool HasChild(const PropertySet* set) const;
    int CountOwnDefinedKeys();
    Handle<PropertySet> FindValueOwner(const Symbol& key);
    Handle<PropertySet> FindKeyDefiner(const Symbol& key);

    void LinkToParents();
    void AddChild(PropertySet* child, const Handle<PropertySet>& handle);
    void RemoveChild(PropertySet* child);
    void UnlinkChildren();

    Handle<PropertySet> GetHandle();
    // The run-time set of that name (flag eRuntimeSet): the cached set, else
    // a new empty one entered in the cache; either way never purged. Empty
    // without a cache or for a name the cache refuses.
    static Handle<PropertySet> GetOrCreateHandle(const String& name);
    void SetHandleObjectInfo(HandleObjectInfo* record);
    void SetHandleObjectInfo(const Ptr<HandleObjectInfo>& record) { SetHandleObjectInfo(record.Get()); }
    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }

    // ---- Meta operations ----
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Load(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                           void* userData);
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription* type,
                                                          MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SetObjectName(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData);

    uint32_t GetRuntimeFlags() const { return mRuntimeFlags; }
    // A module's set lists every agent made from it: the nodes come and go
    // with the agents, from a pool.
    using ChildList = std::list<PropertySet*, GPoolAllocator<PropertySet*>>;
    const ChildList& GetChildren() const { return mChildList; }
    const LinkedList<KeyCallbacks, 0>& GetKeyCallbackRecords() const { return mKeyCallbacks; }
    // Sets waiting for the update pass.
    static const LinkedList<PropertySet, 0>& GetModifiedList();

    int32_t mPropVersion = 0;
    Flags mPropertyFlags;
    List<Handle<PropertySet>> mParentList;
    KeyMap mKeyMap;

private:
    friend class PropertyKeyInfo;

    KeyCallbacks* FindKeyCallbacks(const Symbol& key) const;
    void FreeKeyCallbacks(KeyCallbacks* record);
    void ClearAllKeyCallbacks();
    // Removing callbacks while this set delivers them only withdraws them: the
    // delivery loops still hold the records and the next callback in line.
    void DropKeyCallback(KeyCallbacks* record, FunctionBase* callback);
    void DropKeyCallbacksIfEmpty(KeyCallbacks* record);
    void DeleteWithdrawnKeyCallbacks();
    template <class Test>
    void DropKeyCallbacksWhere(Test test);
    void DestroyKeyInfo(KeyInfo* info);
    // One pass of the update: removals, then sweeps. False when a callback
    // destroyed the set: the caller must not touch it then.
    bool RunPass();
    // Delivery sweeps. all: the first sweep visits every record; owner non-null
    // restricts them to that owner's callbacks. False as for RunPass.
    bool RunSweeps(bool all, bool searchParents, bool skipNoInitial, const void* owner);
    void LeaveModifiedList();
    // The set of a handle, loaded on demand; a set still being read answers
    // through the post-load queue.
    static PropertySet* SetOfHandle(const Handle<PropertySet>& handle);
    // True when the set behind handle is this set or has it among the linked
    // ancestors.
    bool WouldCloseCycle(const Handle<PropertySet>& handle);

    // The sweeps running on this set, innermost first; the destructor marks
    // them so that none touches the set after a callback destroyed it.
    struct SweepGuard {
        bool mbDestroyed = false;
        SweepGuard* mpOuter = nullptr;
    };
    SweepGuard* mpSweepGuard = nullptr;
    bool mbWithdrawnKeyCallbacks = false;
    uint32_t mRuntimeFlags = 0;
    LinkedList<KeyCallbacks, 0> mKeyCallbacks;
    ChildList mChildList;
    // Where this set stands in each parent's child list: a child leaves
    // through its own entry (a set has a few parents) instead of a search of
    // the parent's list, thousands long for a module's set.
    struct PlaceInParent {
        PropertySet* mpParent;
        ChildList::iterator mPlace;
    };
    std::forward_list<PlaceInParent, GPoolAllocator<PlaceInParent>> mPlacesInParents;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

// Copies each delivered value into the same key of a target set.
class PropertyKeyFunction : public FunctionBase {
public:
    PropertyKeyFunction(PropertySet* target, const Symbol& key) : FunctionBase(3), mpTarget(target), mKey(key) {}

    bool IsEqual(const FunctionBase* other) const override;
    void Call(void* argument, MetaClassDescription* type) override;

    PropertySet* mpTarget;
    Symbol mKey;
};

// Loads of property sets in progress, and the sets that finished reading
// meanwhile; a removed set leaves a null entry.
struct PropertySetPostLoadQueue {
    int32_t mDepth = 0;
    List<PropertySet*> mSets;

    static PropertySetPostLoadQueue& Get();
};

// ---- Templates ---------------------------------------------------------------

template <class T>
void PropertySet::SetKeyValue(const Symbol& key, const T* value, bool overwrite)
{
    if (!overwrite && ExistKey(key, true))
        return;
    if (KeyInfo* info = GetKeyInfo(key, true, false))
        info->SetValue(this, value, MetaClassDescriptionStore<T>::Get());
}

template <class T>
T* PropertySet::GetKeyValuePtr(const Symbol& key, bool searchParents)
{
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    auto it = mKeyMap.find(key);
    if (it != mKeyMap.end())
        return it->mValue.GetType() == type ? static_cast<T*>(it->mValue.GetValueAddress()) : nullptr;
    if (!searchParents)
        return nullptr;
    for (const Handle<PropertySet>& parent : mParentList) {
        PropertySet* set = parent.Get();
        if (set == nullptr)
            continue;
        if (T* value = set->GetKeyValuePtr<T>(key, true))
            return value;
    }
    return nullptr;
}

template <class T>
bool PropertySet::GetKeyValue(const Symbol& key, T* out, bool searchParents)
{
    if (out == nullptr)
        return false;
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    T* value = nullptr;
    auto it = mKeyMap.find(key);
    if (it != mKeyMap.end()) {
        if (it->mValue.GetType() != type)
            return false;
        value = static_cast<T*>(it->mValue.GetValueAddress());
    } else if (searchParents) {
        for (const Handle<PropertySet>& parent : mParentList) {
            PropertySet* set = parent.Get();
            if (set != nullptr && (value = set->GetKeyValuePtr<T>(key, true)) != nullptr)
                break;
        }
    }
    if (value == nullptr)
        return false;
    if (value != out)
        *out = *value;
    return true;
}

template <class T>
bool PropertySet::AddKeyCallback(const Symbol& key, void (*function)(T))
{
    return AddKeyCallback(key, new Function1<T>(function));
}

template <class T>
bool PropertySet::AddKeyCallback(const Symbol& key, void (*function)(T*))
{
    return AddKeyCallback(key, new Function1<T>(function, 4));
}

// ---- Descriptions --------------------------------------------------------------

META_CLASS_NAME(PropertySet);
META_TYPE_NAME(PropertyKeyInfo, "class PropertySet::KeyInfo");
META_CLASS_NAME(PropertyValue);
META_STRUCT_NAME(TagPropertyKeyInfoSet);

META_DECLARE_BUILDER(PropertySet);
META_DECLARE_BUILDER(PropertyKeyInfo);
META_DECLARE_BUILDER(PropertyValue);
