/*
 * Builds the runtime type descriptions through which vertex components, vertex buffers and index
 * buffers are created, copied and serialized. Each builder sets a function table and then
 * registers the members. The vertex buffer also replaces the copy function and installs its own
 * serialize operation, which tests the buffer and then hands over to the default one.
 */
#include "render/Z4VertexBufferDescriptions.h"

#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <iterator>
#include <new>

namespace {

// Value 6, the packed word, has no name.
const MetaEnumName kComponentTypes[] = {
    {"eVTypeNone", Z4VertexComponent::eVTypeNone}, {"eVTypeFloat", Z4VertexComponent::eVTypeFloat},
    {"eVTypeS8", Z4VertexComponent::eVTypeS8},     {"eVTypeU8", Z4VertexComponent::eVTypeU8},
    {"eVTypeS16", Z4VertexComponent::eVTypeS16},   {"eVTypeU16", Z4VertexComponent::eVTypeU16},
};

// A dynamic buffer is rewritten every frame: it has nothing to store.
MetaOpResult VertexBufferSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                   void* userData)
{
    auto* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    // The test applies to writing only; a read goes on to the default operation whatever the
    // object held before.
    if (stream->GetMode() == eMetaStream_Write && static_cast<Z4VertexBuffer*>(object)->IsDynamic())
        return eMetaOpFail;
    return Meta::MetaOperation_Serialize(object, type, member, userData);
}

} // namespace

META_DEFINE_BUILDER(Z4VertexComponent)
{
    description.mpVTable = MetaPlainValueFunctions<Z4VertexComponent>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Z4VertexComponent, mOffset, 0);
    META_MEMBER(members, Z4VertexComponent, mCount, 0);
    // Static because the description refers to them after the builder has returned. The name array
    // takes its length from kComponentTypes, so a row added there needs no change here.
    static MetaMemberDescription sType;
    static MetaEnumDescription sTypeNames[std::size(kComponentTypes)];
    // Registered by hand rather than through META_MEMBER, because the value names below have to be
    // attached to this very member description.
    members.Add<int32_t>(sType, "mType",
                         MetaMemberOffset<Z4VertexComponent, int32_t>(&Z4VertexComponent::mType),
                         eMemberFlag_EnumValue);
    MetaSetValueNamesLastFirst(sType, sTypeNames, kComponentTypes);
}

// A copy is a new empty buffer: device buffers are not shared.
META_DEFINE_BUILDER(Z4VertexBuffer)
{
    // The fourth entry is the copy: it default-constructs in the given storage and ignores the
    // source, so the counts, flags and components are not carried over either.
    static MetaClassDescription::FunctionTable sTable = {
        &MetaObjectFunctions<Z4VertexBuffer>::New, &MetaObjectFunctions<Z4VertexBuffer>::Delete,
        &MetaObjectFunctions<Z4VertexBuffer>::Construct,
        [](void* storage, const void*) { ::new (storage) Z4VertexBuffer(); },
        &MetaObjectFunctions<Z4VertexBuffer>::Destroy, nullptr};
    description.mpVTable = &sTable;
    MetaMemberList members(description);
    META_MEMBER(members, Z4VertexBuffer, mNumVerts, 0);
    META_MEMBER(members, Z4VertexBuffer, mVertSize, 0);
    META_MEMBER(members, Z4VertexBuffer, mType, 0);
    META_MEMBER(members, Z4VertexBuffer, mFlags, 0);
    META_MEMBER(members, Z4VertexBuffer, mUsage, 0);
    META_MEMBER(members, Z4VertexBuffer, mComponents, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &VertexBufferSerialize, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(Z4IndexBuffer)
{
    description.mpVTable = MetaObjectFunctions<Z4IndexBuffer>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Z4IndexBuffer, mbLocked, 0);
    META_MEMBER(members, Z4IndexBuffer, mFormat, 0);
    META_MEMBER(members, Z4IndexBuffer, mNumIndicies, 0);
    META_MEMBER(members, Z4IndexBuffer, mFlags, 0);
    META_MEMBER(members, Z4IndexBuffer, mUsage, 0);
}

template struct MetaClassDescriptionStore<SArray<Z4VertexComponent, Z4VertexBuffer::kMaxComponents>>;
