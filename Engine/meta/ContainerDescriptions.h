// Descriptions of the container templates (DCArray, Map, Set, Deque, List,
// IntrusiveSet) and of Ptr elements: partial specialisations of
// MetaClassDescriptionBuilder, with the containers' meta operations.
//
// An instantiation has one description like any described type: the inline
// MetaClassDescriptionStore<C>::sDescription, built by the one builder below.
// Files that ask for it through MetaClassDescriptionStore<C>::Get include this
// header (without it the builder is incomplete and nothing compiles). Core code
// names it only through GetMetaClassDescription<C>(), which answers once some
// file of the program has instantiated the getter: the engine's instantiations
// are registered with META_DEFINE_CONTAINER in ContainerDescriptions.cpp, which
// every program that runs a meta operation links.
#pragma once

#include "core/ContainerInterface.h"
#include "core/DCArray.h"
#include "core/Deque.h"
#include "core/IntrusiveSet.h"
#include "core/List.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Set.h"
#include "core/VectorContainer.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <type_traits>

// Instantiates the getter of a container instantiation and installs its hook
// before main. Once per instantiation, in one .cpp of the reflection layer: a
// second registration is a link error.
#define META_DEFINE_CONTAINER(...)                      \
    template struct MetaClassDescriptionStore<__VA_ARGS__>; \
    template <>                                         \
    const bool MetaContainerRegistration<__VA_ARGS__>::sRegistered = true

template <class C>
struct MetaContainerRegistration {
    static const bool sRegistered;
};

// ---- Names -----------------------------------------------------------------

// Never defined: it only names the one description that every Ptr shares.
class PtrBase;

META_CLASS_NAME(PtrBase);

template <class T>
struct MetaTypeName<Ptr<T>> {
    static constexpr auto kName = kMetaTemplateName<"class Ptr", MetaTypeName<T>::kName>;
};

template <class K, class T, class Tag, class Less>
struct MetaTypeName<IntrusiveSet<K, T, Tag, Less>> {
    static constexpr auto kName = kMetaTemplateName<"class IntrusiveSet", MetaTypeName<K>::kName,
                                                    MetaTypeName<T>::kName, MetaTypeName<Tag>::kName,
                                                    MetaTypeName<Less>::kName>;
};

// ---- Ptr elements ----------------------------------------------------------

// Not serialised: a container of Ptrs stores only its count, and reading it
// appends that many null pointers.
META_DECLARE_BUILDER_WITH_FLAGS(Ptr<PtrBase>, eMetaFlag_NotSerialized);

// Every Ptr<T> answers the description of Ptr<PtrBase>, under its own hook.
template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, PtrBase>)
struct MetaClassDescriptionStore<Ptr<T>> {
    static MetaClassDescription* Get()
    {
        static_cast<void>(&sHookInstalled);
        MetaClassDescriptionHook<Ptr<T>>::spGetter = &Get;
        return MetaClassDescriptionStore<Ptr<PtrBase>>::Get();
    }

    static inline const bool sHookInstalled = (MetaClassDescriptionHook<Ptr<T>>::spGetter = &Get, true);
};

// ---- Operations ------------------------------------------------------------

namespace MetaContainerDetail {

// The type's own operation of that id, else the id's default.
MetaOperation OperationOf(MetaClassDescription* type, MetaOpId id);

// False when the operation answered eMetaOpFail.
inline bool Run(MetaOperation op, const void* element, MetaClassDescription* type, void* userData)
{
    return op(const_cast<void*>(element), type, nullptr, userData) != eMetaOpFail;
}

// Through the type's eMetaOpEquivalence (or the default byte compare).
bool Equivalent(MetaOperation op, const void* a, const void* b, MetaClassDescription* type);

void WriteCount(MetaStream& stream, int count);

// The elements of a count read from a stream, one by one. The count is outside
// input: the walk ends when the stream fails (its data ran out), and fails the
// stream once more than a fixed number of elements took no bytes, so that a
// corrupt count can neither exhaust memory nor run for ages.
class StreamCount {
public:
    // Reads the 4-byte signed count (0 or less: none); container (may be
    // null) names the reader in messages.
    StreamCount(MetaStream& stream, MetaClassDescription* container);

    // True when one more element is to be read.
    bool Next();
    // Slots to reserve up front: the count, up to a bound.
    int GetReservation() const;

private:
    MetaStream& mStream;
    MetaClassDescription* mpContainer;
    uint32_t mCount = 0;
    uint32_t mDone = 0;
    uint32_t mWithoutData = 0;
    int mPosition = 0;
};

template <class C>
int CountOf(const C& container)
{
    if constexpr (std::is_base_of_v<ContainerInterface, C>)
        return container.GetSize();
    else
        return static_cast<int>(container.size());
}

template <class T>
T* AppendDefault(DCArray<T>& array)
{
    return array.Add(ContainerElement<T>::Make(nullptr)) ? &array[array.GetSize() - 1] : nullptr;
}

template <class T>
T* AppendDefault(Deque<T>& deque)
{
    deque.emplace_back();
    return &deque.back();
}

template <class T>
T* AppendDefault(List<T>& list)
{
    list.emplace_back();
    return &list.back();
}

template <class T, class Element>
T* AppendDefault(VectorContainer<T, Element>& vector)
{
    vector.push_back(vector.MakeElement(nullptr));
    return &vector.Record(vector.back());
}

// The record an element is: itself, or the one it owns.
template <class T>
T& RecordOf(T& element)
{
    return element;
}

template <class T>
T& RecordOf(std::unique_ptr<T>& element)
{
    return *element;
}

template <class T>
const T& RecordOf(const std::unique_ptr<T>& element)
{
    return *element;
}

template <class T>
void RemoveLast(DCArray<T>& array)
{
    array.RemoveElement(array.GetSize() - 1);
}

template <class C>
void RemoveLast(C& container)
{
    container.pop_back();
}

template <class T>
void Reserve(DCArray<T>& array, int count)
{
    if (count > 0)
        array.Reallocate(array.GetCapacity() + count);
}

template <class T, class Element>
void Reserve(VectorContainer<T, Element>& vector, int count)
{
    if (count > 0)
        vector.reserve(vector.size() + size_t(count));
}

template <class C>
void Reserve(C&, int)
{
}

// A 4-byte count, then the elements front to back. Reading appends count
// default elements one at a time, each read in place; what the container held
// stays in front. An element whose data ran out is not kept.
template <class C, class T>
MetaOpResult SerializeSequence(void* object, MetaClassDescription* containerType, MetaMemberDescription*,
                               void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    C& container = *static_cast<C*>(object);
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpSerialize);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        WriteCount(*stream, CountOf(container));
        for (auto& element : container)
            ok &= Run(op, &RecordOf(element), type, stream);
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    StreamCount count(*stream, containerType);
    Reserve(container, count.GetReservation());
    while (count.Next()) {
        T* element = AppendDefault(container);
        if (element == nullptr) {
            stream->SetFailed();
            break;
        }
        ok &= Run(op, element, type, stream);
        if (stream->IsFailed()) {
            RemoveLast(container);
            break;
        }
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

// A 4-byte count, then the elements in order. Reading reads each into a
// temporary and inserts it: an element already present is dropped.
template <class T, class Less>
MetaOpResult SerializeSet(void* object, MetaClassDescription* containerType, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Set<T, Less>& set = *static_cast<Set<T, Less>*>(object);
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpSerialize);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        WriteCount(*stream, set.GetSize());
        for (const T& element : set)
            ok &= Run(op, &element, type, stream);
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    StreamCount count(*stream, containerType);
    while (count.Next()) {
        T element = T();
        ok &= Run(op, &element, type, stream);
        if (stream->IsFailed())
            break;
        set.insert(static_cast<T&&>(element));
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

// A 4-byte count, then per entry in key order the key and the value. Reading
// reads the key into a temporary, finds it (inserting a default value when
// absent) and reads the value in place: a key read twice keeps the last value,
// entries the map held and the stream lacks stay. An entry whose data ran out
// is not added.
template <class K, class V, class Less>
MetaOpResult SerializeMap(void* object, MetaClassDescription* containerType, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Map<K, V, Less>& map = *static_cast<Map<K, V, Less>*>(object);
    MetaClassDescription* keyType = MetaClassDescriptionStore<K>::Get();
    MetaClassDescription* valueType = MetaClassDescriptionStore<V>::Get();
    MetaOperation keyOp = OperationOf(keyType, eMetaOpSerialize);
    MetaOperation valueOp = OperationOf(valueType, eMetaOpSerialize);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        WriteCount(*stream, map.GetSize());
        for (auto& entry : map) {
            ok &= Run(keyOp, &entry.first, keyType, stream);
            ok &= Run(valueOp, &entry.second, valueType, stream);
        }
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    StreamCount count(*stream, containerType);
    while (count.Next()) {
        K key = K();
        ok &= Run(keyOp, &key, keyType, stream);
        if (stream->IsFailed())
            break;
        auto [entry, inserted] = map.try_emplace(key);
        ok &= Run(valueOp, &entry->second, valueType, stream);
        if (stream->IsFailed()) {
            if (inserted)
                map.erase(entry);
            break;
        }
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

// Each element's eMetaOpObjectState (or the default) on the running CRC-32.
template <class C, class T>
MetaOpResult ElementsObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpObjectState);
    bool ok = true;
    for (const auto& element : *static_cast<C*>(object))
        ok &= Run(op, &RecordOf(element), type, userData);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Per entry the key's, then the value's.
template <class K, class V, class Less>
MetaOpResult MapObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    MetaClassDescription* keyType = MetaClassDescriptionStore<K>::Get();
    MetaClassDescription* valueType = MetaClassDescriptionStore<V>::Get();
    MetaOperation keyOp = OperationOf(keyType, eMetaOpObjectState);
    MetaOperation valueOp = OperationOf(valueType, eMetaOpObjectState);
    bool ok = true;
    for (const auto& entry : *static_cast<Map<K, V, Less>*>(object)) {
        ok &= Run(keyOp, &entry.first, keyType, userData);
        ok &= Run(valueOp, &entry.second, valueType, userData);
    }
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Sizes first (different sizes are unequal without a look at the elements),
// then the elements pairwise in order; the first unequal pair decides.
template <class C, class T>
MetaOpResult ElementsEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    info->mbEqual = false;
    if (object == nullptr || info->mpOther == nullptr)
        return eMetaOpSuccess;
    const C& mine = *static_cast<const C*>(object);
    const C& other = *static_cast<const C*>(info->mpOther);
    if (CountOf(mine) != CountOf(other))
        return eMetaOpSuccess;
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpEquivalence);
    auto theirs = other.begin();
    for (const auto& element : mine) {
        if (!Equivalent(op, &RecordOf(element), &RecordOf(*theirs), type))
            return eMetaOpSuccess;
        ++theirs;
    }
    info->mbEqual = true;
    return eMetaOpSuccess;
}

// As above, key with key and then value with value.
template <class K, class V, class Less>
MetaOpResult MapEquivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    using MapType = Map<K, V, Less>;
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    info->mbEqual = false;
    if (object == nullptr || info->mpOther == nullptr)
        return eMetaOpSuccess;
    const MapType& mine = *static_cast<const MapType*>(object);
    const MapType& other = *static_cast<const MapType*>(info->mpOther);
    if (mine.size() != other.size())
        return eMetaOpSuccess;
    MetaClassDescription* keyType = MetaClassDescriptionStore<K>::Get();
    MetaClassDescription* valueType = MetaClassDescriptionStore<V>::Get();
    MetaOperation keyOp = OperationOf(keyType, eMetaOpEquivalence);
    MetaOperation valueOp = OperationOf(valueType, eMetaOpEquivalence);
    auto theirs = other.begin();
    for (const auto& entry : mine) {
        if (!Equivalent(keyOp, &entry.first, &theirs->first, keyType) ||
            !Equivalent(valueOp, &entry.second, &theirs->second, valueType))
            return eMetaOpSuccess;
        ++theirs;
    }
    info->mbEqual = true;
    return eMetaOpSuccess;
}

// Arrays have no text of their own: success, the text untouched.
MetaOpResult ArrayToString(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

template <class T>
MetaOpResult ArrayFromString(void* object, MetaClassDescription*, MetaMemberDescription* member, void* userData)
{
    ContainerInterface* container = static_cast<DCArray<T>*>(object);
    return ContainerInterface::ParseText(container, MetaClassDescriptionStore<ContainerInterface>::Get(), member,
                                         userData);
}

// The member "Baseclass_ContainerInterface" with the base-class flag.
template <class C>
void AddContainerBase(MetaMemberList& members)
{
    static MetaMemberDescription sRecord;
    members.AddBase<C, ContainerInterface>(sRecord, "Baseclass_ContainerInterface", 0);
}

inline void InstallOperations(MetaClassDescription& description, std::initializer_list<MetaOperationRecord*> records)
{
    for (MetaOperationRecord* record : records)
        description.InstallOperation(record);
}

// What every reflected container has: the container flag, its function table,
// the base member, and its serialize, object-state and equivalence records.
template <class C, MetaOperation Serialize, MetaOperation ObjectState, MetaOperation Equivalence>
void BuildReflectedContainer(MetaClassDescription& description, MetaMemberList& members)
{
    description.mFlags |= eMetaFlag_Container;
    description.mpVTable = MetaObjectFunctions<C>::Table();
    AddContainerBase<C>(members);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, Serialize, nullptr};
    static MetaOperationRecord sObjectState = {eMetaOpObjectState, ObjectState, nullptr};
    static MetaOperationRecord sEquivalence = {eMetaOpEquivalence, Equivalence, nullptr};
    InstallOperations(description, {&sSerialize, &sObjectState, &sEquivalence});
}

} // namespace MetaContainerDetail

// ---- Builders --------------------------------------------------------------

template <class T>
struct MetaClassDescriptionBuilder<DCArray<T>> {
    static void Build(MetaClassDescription& description)
    {
        using Array = DCArray<T>;
        using namespace MetaContainerDetail;
        MetaMemberList members(description);
        BuildReflectedContainer<Array, &SerializeSequence<Array, T>, &ElementsObjectState<Array, T>,
                                &ElementsEquivalence<Array, T>>(description, members);
        META_MEMBER(members, Array, mSize, 0);
        META_MEMBER(members, Array, mCapacity, 0);
        static MetaOperationRecord sFromString = {eMetaOpFromString, &ArrayFromString<T>, nullptr};
        static MetaOperationRecord sToString = {eMetaOpToString, &ArrayToString, nullptr};
        InstallOperations(description, {&sFromString, &sToString});
    }
};

template <class K, class V, class Less>
struct MetaClassDescriptionBuilder<Map<K, V, Less>> {
    static void Build(MetaClassDescription& description)
    {
        using MapType = Map<K, V, Less>;
        using namespace MetaContainerDetail;
        MetaMemberList members(description);
        BuildReflectedContainer<MapType, &SerializeMap<K, V, Less>, &MapObjectState<K, V, Less>,
                                &MapEquivalence<K, V, Less>>(description, members);
    }
};

template <class T, class Less>
struct MetaClassDescriptionBuilder<Set<T, Less>> {
    static void Build(MetaClassDescription& description)
    {
        using SetType = Set<T, Less>;
        using namespace MetaContainerDetail;
        MetaMemberList members(description);
        BuildReflectedContainer<SetType, &SerializeSet<T, Less>, &ElementsObjectState<SetType, T>,
                                &ElementsEquivalence<SetType, T>>(description, members);
    }
};

// Stored like a list: the one sequential reflected container.
template <class T>
struct MetaClassDescriptionBuilder<Deque<T>> {
    static void Build(MetaClassDescription& description)
    {
        using DequeType = Deque<T>;
        using namespace MetaContainerDetail;
        MetaMemberList members(description);
        BuildReflectedContainer<DequeType, &SerializeSequence<DequeType, T>, &ElementsObjectState<DequeType, T>,
                                &ElementsEquivalence<DequeType, T>>(description, members);
    }
};

// Not a reflected container: no container flag, no members.
template <class T>
struct MetaClassDescriptionBuilder<List<T>> {
    static void Build(MetaClassDescription& description)
    {
        using ListType = List<T>;
        using namespace MetaContainerDetail;
        description.mpVTable = MetaObjectFunctions<ListType>::Table();
        static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeSequence<ListType, T>, nullptr};
        static MetaOperationRecord sObjectState = {eMetaOpObjectState, &ElementsObjectState<ListType, T>, nullptr};
        InstallOperations(description, {&sSerialize, &sObjectState});
    }
};

// Serialised by its owner. A copy starts empty (an element is linked into one
// set only), and deleting or destroying the set unlinks its elements.
template <class K, class T, class Tag, class Less>
struct MetaClassDescriptionBuilder<IntrusiveSet<K, T, Tag, Less>> {
    static void Build(MetaClassDescription& description)
    {
        using SetType = IntrusiveSet<K, T, Tag, Less>;
        using namespace MetaContainerDetail;
        description.mFlags |= eMetaFlag_NotSerialized;
        description.mpVTable = MetaObjectFunctions<SetType>::Table();
        static MetaOperationRecord sObjectState = {eMetaOpObjectState, &ElementsObjectState<SetType, T>, nullptr};
        InstallOperations(description, {&sObjectState});
    }
};
