// Describing a type: its builder, its getter, its members, its function table.
//
// A described type T has
//   - a name, MetaTypeName<T> (meta/MetaTypeName.h);
//   - a builder, a specialisation of MetaClassDescriptionBuilder<T> with
//       static void Build(MetaClassDescription& description);
//     and, optionally, static constexpr uint32_t kInitialFlags (the flags word
//     assigned before MetaClassDescription::Initialize). Declare it with
//     META_DECLARE_BUILDER(T) next to the type's description header and define
//     it once, in one .cpp, with META_DEFINE_BUILDER(T) { ... }: a second
//     definition is a link error, a missing one too, so a type cannot end up
//     with two builders;
//   - one description, MetaClassDescriptionStore<T>::sDescription, and its
//     getter MetaClassDescriptionStore<T>::Get(). GetMetaClassDescription<T>()
//     (core/MetaClassDescriptionFwd.h) reaches the same getter through the
//     type's hook, which the getter installs before main and on every call,
//     together with the dispatch of core code's operation requests.
//
// Templates (the containers, Ptr) are described by partial specialisations of
// the builder: meta/ContainerDescriptions.h.
//
//   META_DEFINE_BUILDER(Agent)
//   {
//       description.mpExt = "agent";
//       description.mpVTable = MetaObjectFunctions<Agent>::Table();
//       MetaMemberList members(description);
//       META_BASE(members, Agent, Periodic, 0);
//       META_MEMBER(members, Agent, mName, 0);
//       META_MEMBER(members, Agent, mbHidden, eMemberFlag_NotSerialized);
//   }
#pragma once

#include "core/GlobalHeap.h"
#include "core/MetaClassDescriptionFwd.h"
#include "core/TextBuffer.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaTypeName.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// No primary definition: an undescribed type has no getter.
template <class T>
struct MetaClassDescriptionBuilder;

// Core code's operation requests (core/MetaClassDescriptionFwd.h) go to the
// ordinary dispatch.
inline bool MetaPerformRequestedOperation(void* object, MetaClassDescription* type, int32_t id, void* userData)
{
    return Meta::PerformOperation(object, type, nullptr, static_cast<MetaOpId>(id), userData) == eMetaOpSuccess;
}
static_assert(int32_t(eCoreMetaOpToString) == int32_t(eMetaOpToString));

template <class T>
struct MetaClassDescriptionStore {
    static inline constinit MetaClassDescription sDescription{};

    // Initialises the description on first use (and again after Meta::Shutdown).
    static MetaClassDescription* Get()
    {
        static_cast<void>(&sHookInstalled);
        MetaClassDescriptionHook<T>::spGetter = &Get;
        MetaOperationHook::spRequest = &MetaPerformRequestedOperation;
        MetaClassDescription& description = sDescription;
        if (!description.IsInitialized()) {
            if constexpr (requires { MetaClassDescriptionBuilder<T>::kInitialFlags; })
                description.mFlags = MetaClassDescriptionBuilder<T>::kInitialFlags;
            description.Initialize(MetaTypeName<T>::kName.mText);
            description.mClassSize = sizeof(T);
            MetaClassDescriptionBuilder<T>::Build(description);
        }
        return &description;
    }

    // Installs the hook before main, in every program that contains this getter.
    static inline const bool sHookInstalled = (MetaClassDescriptionHook<T>::spGetter = &Get, true);
};

#define META_DECLARE_BUILDER(Type)                                  \
    template <>                                                     \
    struct MetaClassDescriptionBuilder<Type> {                      \
        static void Build(MetaClassDescription& description);       \
    }

#define META_DECLARE_BUILDER_WITH_FLAGS(Type, flags)                \
    template <>                                                     \
    struct MetaClassDescriptionBuilder<Type> {                      \
        static constexpr uint32_t kInitialFlags = (flags);          \
        static void Build(MetaClassDescription& description);       \
    }

// The explicit instantiation runs the hook installer of the type in every
// program that links its builder.
#define META_DEFINE_BUILDER(Type)                                   \
    template struct MetaClassDescriptionStore<Type>;                \
    void MetaClassDescriptionBuilder<Type>::Build(MetaClassDescription& description)

// ---- Members ---------------------------------------------------------------

// Byte offset of a data member. Itanium C++ ABI: a pointer to data member
// holds the member's offset in the class named by its type, so the member
// pointer is first converted to one of Host.
template <class Host, class Member>
constexpr uint32_t MetaMemberOffset(Member Host::*member)
{
    static_assert(sizeof(member) == sizeof(ptrdiff_t), "data member pointers are offsets");
    return static_cast<uint32_t>(std::bit_cast<ptrdiff_t>(member));
}

// Byte offset of the Base sub-object in Host. The conversion is made on
// storage that holds no object, so the dynamic-type check of the sanitizer
// must not look at it.
template <class Host, class Base>
__attribute__((no_sanitize("vptr"))) uint32_t MetaBaseOffset()
{
    static_assert(std::is_base_of_v<Base, Host>, "not a base class");
    alignas(Host) static unsigned char sStorage[sizeof(Host)];
    Host* host = reinterpret_cast<Host*>(sStorage);
    return static_cast<uint32_t>(reinterpret_cast<unsigned char*>(static_cast<Base*>(host)) - sStorage);
}

// Links a description's member records in declaration order. The records are
// static objects of the builder; the builder fills them again each time it
// runs, since Meta::Shutdown zeroes them.
class MetaMemberList {
public:
    explicit MetaMemberList(MetaClassDescription& host) : mHost(host), mppLink(&host.mpFirstMember)
    {
        while (*mppLink != nullptr)
            mppLink = &(*mppLink)->mpNextMember;
    }

    MetaMemberDescription& Add(MetaMemberDescription& record, const char* name, uint32_t offset, uint32_t flags,
                               MetaClassDescription* (*getMemberType)())
    {
        std::memset(static_cast<void*>(&record), 0, sizeof(record));
        record.mpName = name;
        record.mOffset = offset;
        record.mFlags = flags;
        record.mpHostClass = &mHost;
        record.mpGetMemberType = getMemberType;
        *mppLink = &record;
        mppLink = &record.mpNextMember;
        return record;
    }

    template <class Member>
    MetaMemberDescription& Add(MetaMemberDescription& record, const char* name, uint32_t offset, uint32_t flags)
    {
        return Add(record, name, offset, flags, &MetaClassDescriptionStore<std::remove_cv_t<Member>>::Get);
    }

    template <class Host, class Base>
    MetaMemberDescription& AddBase(MetaMemberDescription& record, const char* name, uint32_t flags)
    {
        return Add<Base>(record, name, MetaBaseOffset<Host, Base>(), flags | eMemberFlag_BaseClass);
    }

private:
    MetaClassDescription& mHost;
    MetaMemberDescription** mppLink;
};

#define META_MEMBER(list, Host, member, flags)                                                            \
    do {                                                                                                  \
        static MetaMemberDescription sMemberRecord;                                                       \
        (list).Add<decltype(Host::member)>(sMemberRecord, #member,                                        \
                                           MetaMemberOffset<Host, decltype(Host::member)>(&Host::member), \
                                           (flags));                                                      \
    } while (0)

// A base class as the member "Baseclass_<Base>" with eMemberFlag_BaseClass.
#define META_BASE(list, Host, Base, flags)                                                        \
    do {                                                                                          \
        static MetaMemberDescription sMemberRecord;                                               \
        (list).AddBase<Host, Base>(sMemberRecord, "Baseclass_" #Base, (flags));                   \
    } while (0)

// Value names of an enumerated member, registered in ascending order of
// value. The member's list starts with the last one registered, so it runs
// from the highest value down.
struct MetaEnumName {
    const char* mpName;
    int32_t mValue;
};

template <size_t N>
void MetaSetValueNamesLastFirst(MetaMemberDescription& member, MetaEnumDescription (&records)[N],
                                const MetaEnumName (&names)[N])
{
    MetaEnumDescription* head = nullptr;
    for (size_t i = 0; i < N; ++i) {
        records[i] = {names[i].mpName, 0, names[i].mValue, head};
        head = &records[i];
    }
    member.mpValueNames = head;
}

// Value names of an enumerated member, listed in the order given.
template <size_t N>
void MetaSetValueNamesInOrder(MetaMemberDescription& member, MetaEnumDescription (&records)[N],
                              const MetaEnumName (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        records[i] = {names[i].mpName, 0, names[i].mValue, i + 1 < N ? &records[i + 1] : nullptr};
    member.mpValueNames = &records[0];
}

// ---- Function tables -------------------------------------------------------

// Objects made with their own constructors; New and Delete on the global heap
// (the engine's operator new). New answers null when the heap gives nothing.
template <class T>
struct MetaObjectFunctions {
    static void* New() { return new (std::nothrow) T(); }
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Construct(void* storage) { ::new (storage) T(); }
    static void CopyConstruct(void* storage, const void* source) { ::new (storage) T(*static_cast<const T*>(source)); }
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }

    static MetaClassDescription::FunctionTable* Table()
    {
        static MetaClassDescription::FunctionTable sTable = {&New, &Delete, &Construct, &CopyConstruct, &Destroy,
                                                             nullptr};
        return &sTable;
    }
};

// Plain values: New gives a zeroed value, Construct zero-fills, CopyConstruct
// copies the bytes, Destroy does nothing.
template <class T>
struct MetaPlainValueFunctions {
    static_assert(std::is_trivially_copyable_v<T>, "plain values are copied as bytes");

    static void* New()
    {
        void* block = GlobalHeap::Alloc(sizeof(T));
        if (block != nullptr)
            std::memset(block, 0, sizeof(T));
        return block;
    }
    static void Delete(void* object) { GlobalHeap::Free(object); }
    static void Construct(void* storage) { std::memset(storage, 0, sizeof(T)); }
    static void CopyConstruct(void* storage, const void* source) { std::memcpy(storage, source, sizeof(T)); }
    static void Destroy(void*) {}

    static MetaClassDescription::FunctionTable* Table()
    {
        static MetaClassDescription::FunctionTable sTable = {&New, &Delete, &Construct, &CopyConstruct, &Destroy,
                                                             nullptr};
        return &sTable;
    }
};

// ---- Types described by the reflection core --------------------------------

META_DECLARE_BUILDER_WITH_FLAGS(bool, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(char, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(unsigned char, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(short, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(unsigned short, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(int, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(unsigned int, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(Long32, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(ULong32, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(uint64_t, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(float, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(double, eMetaFlag_NotBlocked | eMetaFlag_ValueType);
META_DECLARE_BUILDER_WITH_FLAGS(String, eMetaFlag_ValueType);
META_DECLARE_BUILDER(DebugString);
META_DECLARE_BUILDER(Symbol);
META_DECLARE_BUILDER(TextBuffer::Line);
META_DECLARE_BUILDER(ContainerInterface);
META_DECLARE_BUILDER(EnumBase);

META_STRUCT_NAME(TextBuffer::Line);
