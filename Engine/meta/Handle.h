// Handles: names of resources that give access to them without owning them.
// A handle points to the resource's cache record (meta/HandleObjectInfo.h) and
// holds one handle reference on it; copies share the record. Dereferencing
// loads the resource on demand; the object cache may unload it whenever it is
// not locked, and the next dereference loads it again. HandleLock<T> also
// holds a lock, which keeps the object loaded and its address valid.
//
// Handles are reflected: their meta operations store them as resource names,
// compare, convert and turn them into text.
#pragma once

#include "core/ComputedValue.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"

#include <cstdint>

class MetaStream;

class HandleBase {
public:
    constexpr HandleBase() = default;
    HandleBase(const HandleBase& other);
    explicit HandleBase(const Ptr<HandleObjectInfo>& record);
    explicit HandleBase(HandleObjectInfo* record);
    ~HandleBase();

    // The new record is counted before the old one is let go, so assigning a
    // handle to itself keeps the count.
    HandleBase& operator=(const HandleBase& other);
    HandleBase& operator=(const Ptr<HandleObjectInfo>& record);
    HandleBase& operator=(HandleObjectInfo* record);
    void Clear();

    // The object cache's record of the name (the null record when there is
    // none); loads nothing.
    void SetObjectByName(const String& name, MetaClassDescription* type);

    HandleObjectInfo* GetHandleObjectInfo() const { return mpHandleObjectInfo; }
    const String& GetObjectName() const;
    MetaClassDescription* GetHandleMetaClassDescription() const;
    // The object, loaded on demand; null for an empty handle, the null record
    // and a record whose load failed (which is not tried again).
    void* GetHandleObjectPointer() const;

    bool IsEmpty() const { return mpHandleObjectInfo == nullptr; }
    // A record outside the cache (an object registered from memory) counts
    // as loaded.
    bool IsLoaded() const;
    // The object loads (on demand) and the flag is true; a null flag is
    // false. The handle is resolved whatever the flag says.
    bool IsLoadedAndTrue(const bool* flag) const;
    bool IsLoadFailed() const;
    bool IsCached() const;
    bool IsLoadNotNeeded() const;
    bool QuickSave();
    bool Reload(const String& nameOverride = String::EmptyString);

    // Objects when both records hold one, else records.
    bool operator==(const HandleBase& other) const;
    bool operator!=(const HandleBase& other) const { return !(*this == other); }
    // By resource name, byte-wise; an empty handle has the empty name.
    bool operator<(const HandleBase& other) const { return GetObjectName() < other.GetObjectName(); }
    bool operator>=(const HandleBase& other) const { return !(*this < other); }
    bool operator<(const String& name) const { return GetObjectName() < name; }
    bool operator>=(const String& name) const { return !(*this < name); }

    // True when the object cache holds a record of that object.
    static bool IsObjectCached(const void* object);

    // Meta operations of HandleBase.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ConvertFrom(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ObjectState(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_LoadDependentResources(void* object, MetaClassDescription* type,
                                                             MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_GetObjectName(void* object, MetaClassDescription* type,
                                                    MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_Equivalence(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_FromString(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);
    // Operation 10 of every Handle<T>: HandleBase's own, with HandleBase's
    // description.
    static MetaOpResult MetaOperation_FromStringWrap(void* object, MetaClassDescription* type,
                                                     MetaMemberDescription* member, void* userData);

    // The shared parts of the typed handles' operations: the handle takes the
    // resource of a name with the type's description.
    static MetaOpResult SerializeTyped(HandleBase& handle, MetaClassDescription* resourceType, MetaStream& stream);
    static MetaOpResult ConvertFromTyped(HandleBase& handle, MetaClassDescription* resourceType,
                                         MetaClassDescription* handleType, MetaMemberDescription* member,
                                         void* userData);

private:
    HandleObjectInfo* mpHandleObjectInfo = nullptr;
};

template <class T>
class Handle : public HandleBase {
public:
    constexpr Handle() = default;
    Handle(const Handle& other) = default;
    Handle& operator=(const Handle& other) = default;
    explicit Handle(const Ptr<HandleObjectInfo>& record) : HandleBase(record) {}
    explicit Handle(HandleObjectInfo* record) : HandleBase(record) {}
    // The named resource with T's description, not loaded yet.
    explicit Handle(const String& name) { SetObjectByName(name, MetaClassDescriptionStore<T>::Get()); }

    T* Get() const { return static_cast<T*>(GetHandleObjectPointer()); }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }

    // User data: the address of the ComputedValueBase pointer to fill; an
    // exhausted pool leaves null there and still succeeds.
    static MetaOpResult MetaOperation_CreateComputedValue(void* object, MetaClassDescription* type,
                                                          MetaMemberDescription* member, void* userData);
};

// A handle that also holds one lock on its record for as long as it refers
// to it.
template <class T>
class HandleLock : public Handle<T> {
public:
    constexpr HandleLock() = default;
    HandleLock(const HandleLock& other) : Handle<T>(other) { Lock(); }
    explicit HandleLock(const Handle<T>& handle) : Handle<T>(handle) { Lock(); }
    explicit HandleLock(HandleObjectInfo* record) : Handle<T>(record) { Lock(); }
    ~HandleLock() { Unlock(); }

    HandleLock& operator=(const HandleLock& other) { return *this = other.GetHandleObjectInfo(); }
    HandleLock& operator=(const Handle<T>& handle) { return *this = handle.GetHandleObjectInfo(); }
    // The new record is locked before the old one is unlocked, so assigning
    // the same record keeps its lock.
    HandleLock& operator=(HandleObjectInfo* record)
    {
        if (record != nullptr)
            record->ModifyLockCount(1);
        Unlock();
        HandleBase::operator=(record);
        return *this;
    }
    void Clear()
    {
        Unlock();
        HandleBase::Clear();
    }

private:
    void Lock()
    {
        if (HandleObjectInfo* record = this->GetHandleObjectInfo())
            record->ModifyLockCount(1);
    }
    void Unlock()
    {
        if (HandleObjectInfo* record = this->GetHandleObjectInfo())
            record->ModifyLockCount(-1);
    }
};

// ---- Descriptions ------------------------------------------------------------

META_CLASS_NAME(HandleBase);

template <class T>
struct MetaTypeName<Handle<T>> {
    static constexpr auto kName = kMetaTemplateName<"class Handle", MetaTypeName<T>::kName>;
};

META_DECLARE_BUILDER(HandleBase);

namespace MetaHandleDetail {

template <class T>
MetaOpResult TypedSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    return HandleBase::SerializeTyped(*static_cast<HandleBase*>(object), MetaClassDescriptionStore<T>::Get(),
                                      *static_cast<MetaStream*>(userData));
}

template <class T>
MetaOpResult TypedConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                              void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    return HandleBase::ConvertFromTyped(*static_cast<HandleBase*>(object), MetaClassDescriptionStore<T>::Get(),
                                        type, member, userData);
}

} // namespace MetaHandleDetail

// The computed value of a handle: the result is the held handle whatever the
// weight. Members go in reverse, so the additive handle is released first.
template <class T>
class ComputedValueDerived<Handle<T>> : public ComputedValue<Handle<T>> {
public:
    static void* operator new(size_t) noexcept { return ComputedValuePool<ComputedValueDerived>::Alloc(); }
    static void operator delete(void* block) { ComputedValuePool<ComputedValueDerived>::Free(block); }

    bool HasContribution() const override { return this->mContribution > kComputedValueMinContribution; }
    void ComputeValue(void* output, float) override
    {
        if (output != nullptr)
            *static_cast<Handle<T>*>(output) = this->mValue;
    }
};

template <class T>
MetaOpResult Handle<T>::MetaOperation_CreateComputedValue(void*, MetaClassDescription*, MetaMemberDescription*,
                                                          void* userData)
{
    if (userData == nullptr)
        return eMetaOpFail;
    *static_cast<ComputedValueBase**>(userData) = new ComputedValueDerived<Handle<T>>();
    return eMetaOpSuccess;
}

// Handle<T>: the handle-type flag, HandleBase as its base-class member, and
// the typed operations; 9, 13 and 24 behave as HandleBase's.
template <class T>
struct MetaClassDescriptionBuilder<Handle<T>> {
    static constexpr uint32_t kInitialFlags = eMetaFlag_Handle | eMetaFlag_ValueType;

    static void Build(MetaClassDescription& description)
    {
        // New and Delete on the global heap; copies take the source's record.
        description.mpVTable = MetaObjectFunctions<Handle<T>>::Table();
        MetaMemberList members(description);
        META_BASE(members, Handle<T>, HandleBase, 0);

        static MetaOperationRecord sSerialize = {eMetaOpSerialize, &MetaHandleDetail::TypedSerialize<T>, nullptr};
        static MetaOperationRecord sObjectState = {eMetaOpObjectState, &HandleBase::MetaOperation_ObjectState,
                                                   nullptr};
        static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &HandleBase::MetaOperation_Equivalence,
                                                   nullptr};
        static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &MetaHandleDetail::TypedConvertFrom<T>,
                                                   nullptr};
        static MetaOperationRecord sLoadDependents = {eMetaOpLoadDependentResources,
                                                      &HandleBase::MetaOperation_LoadDependentResources, nullptr};
        static MetaOperationRecord sGetObjectName = {eMetaOpGetObjectName, &HandleBase::MetaOperation_GetObjectName,
                                                     nullptr};
        static MetaOperationRecord sCreateComputedValue = {eMetaOpCreateComputedValue,
                                                           &Handle<T>::MetaOperation_CreateComputedValue, nullptr};
        static MetaOperationRecord sFromString = {eMetaOpFromString, &HandleBase::MetaOperation_FromStringWrap,
                                                  nullptr};
        description.InstallOperation(&sSerialize);
        description.InstallOperation(&sObjectState);
        description.InstallOperation(&sEquivalence);
        description.InstallOperation(&sConvertFrom);
        description.InstallOperation(&sLoadDependents);
        description.InstallOperation(&sGetObjectName);
        description.InstallOperation(&sCreateComputedValue);
        description.InstallOperation(&sFromString);
    }
};

template <class T>
struct MetaTypeName<HandleLock<T>> {
    static constexpr auto kName = kMetaTemplateName<"class HandleLock", MetaTypeName<T>::kName>;
};

namespace MetaHandleDetail {

// Stored as HandleBase stores itself: a record outside the cache writes no
// name, and a name read finds its type by extension. Reading takes the lock
// of the record read and lets go of the one held, so the lock moves rather
// than leaks.
template <class T>
MetaOpResult LockedSerialize(void* object, MetaClassDescription*, MetaMemberDescription* member, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    HandleLock<T>& lock = *static_cast<HandleLock<T>*>(object);
    Handle<T> read(lock);
    HandleBase::MetaOperation_Serialize(static_cast<HandleBase*>(&read), MetaClassDescriptionStore<HandleBase>::Get(),
                                        member, userData);
    lock = read;
    return eMetaOpSuccess;
}

// The text is a resource name; the lock moves to that resource.
template <class T>
MetaOpResult LockedFromString(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    Handle<T> target;
    target.SetObjectByName(*static_cast<const String*>(userData), MetaClassDescriptionStore<T>::Get());
    *static_cast<HandleLock<T>*>(object) = target;
    return eMetaOpSuccess;
}

// From a String or a Handle<T> the lock moves; anything else by the default.
template <class T>
MetaOpResult LockedConvertFrom(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                               void* userData)
{
    if (object == nullptr)
        return eMetaOpFail;
    HandleLock<T>& lock = *static_cast<HandleLock<T>*>(object);
    const auto* info = static_cast<const MetaConvertFromInfo*>(userData);
    if (info != nullptr && info->mpFrom != nullptr &&
        info->mpFromObjDescription == MetaClassDescriptionStore<Handle<T>>::Get()) {
        // The old lock goes first: from a handle of the record already held,
        // the count touches 0, so the object's unlock and lock both run.
        const Handle<T> from(*static_cast<const Handle<T>*>(info->mpFrom));
        lock.Clear();
        lock = from;
        return eMetaOpSuccess;
    }
    if (info != nullptr && info->mpFrom != nullptr &&
        info->mpFromObjDescription == MetaClassDescriptionStore<String>::Get()) {
        Handle<T> target(lock);
        MetaOpResult result =
            HandleBase::ConvertFromTyped(target, MetaClassDescriptionStore<T>::Get(), type, member, userData);
        lock = target;
        return result;
    }
    return Meta::MetaOperation_ConvertFrom(object, type, member, userData);
}

// The resource name alone.
MetaOpResult LockedToString(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                            void* userData);

} // namespace MetaHandleDetail

// HandleLock<T>: stored like Handle<T>, as the resource name, but no handle
// type to conversions: the flag 0x4 only, and no members.
template <class T>
struct MetaClassDescriptionBuilder<HandleLock<T>> {
    static constexpr uint32_t kInitialFlags = eMetaFlag_ValueType;

    static void Build(MetaClassDescription& description)
    {
        description.mpVTable = MetaObjectFunctions<HandleLock<T>>::Table();
        static MetaOperationRecord sSerialize = {eMetaOpSerialize, &MetaHandleDetail::LockedSerialize<T>, nullptr};
        static MetaOperationRecord sObjectState = {eMetaOpObjectState, &HandleBase::MetaOperation_ObjectState,
                                                   nullptr};
        static MetaOperationRecord sToString = {eMetaOpToString, &MetaHandleDetail::LockedToString, nullptr};
        static MetaOperationRecord sFromString = {eMetaOpFromString, &MetaHandleDetail::LockedFromString<T>,
                                                  nullptr};
        static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, &HandleBase::MetaOperation_Equivalence,
                                                   nullptr};
        static MetaOperationRecord sConvertFrom = {eMetaOpConvertFrom, &MetaHandleDetail::LockedConvertFrom<T>,
                                                   nullptr};
        for (MetaOperationRecord* record :
             {&sSerialize, &sObjectState, &sToString, &sFromString, &sEquivalence, &sConvertFrom})
            description.InstallOperation(record);
    }
};
