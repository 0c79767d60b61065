/*
 * Builds the meta descriptions through which generic code reaches the members of compiled effect
 * data. Each builder sets the type's function table first and then lists its base and members
 * through a MetaMemberList. From the effect data the descriptions lead through two arrays to
 * passes and sampler states, and from there to the parameter, constant and state records. The
 * builders rely on the class names and declarations in the header.
 */
#include "render/Z4EffectBinaryDataDescriptions.h"

#include "meta/MetaTypeRegistry.h"

#include <cstddef>

namespace {

using Cg = Z4EffectBinaryDataCg;

} // namespace

META_DEFINE_BUILDER(BinaryBuffer)
{
    description.mpVTable = MetaObjectFunctions<BinaryBuffer>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, BinaryBuffer, mDataSize, 0);
    // The size is the only member described, so the rest of the buffer's storage is left to this
    // operation. The record is installed by address and must therefore outlive the builder, hence
    // static.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &BinaryBuffer::MetaOperation_Serialize, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(Z4VertexDeclaration)
{
    description.mpVTable = MetaObjectFunctions<Z4VertexDeclaration>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Z4VertexDeclaration, mStreamFlags, 0);
}

// The three words are described as the fixed array they are stored as.
META_DEFINE_BUILDER(Z4RenderStateBlock)
{
    using Words = SArray<ULong32, Z4RenderStateBlock::kWordCount>;
    // The member is added by the offset of mData but with the type Words, so both must cover
    // exactly the same bytes.
    static_assert(sizeof(Words) == sizeof(Z4RenderStateBlock::mData), "the words are stored as an SArray");
    description.mpVTable = MetaObjectFunctions<Z4RenderStateBlock>::Table();
    MetaMemberList members(description);
    static MetaMemberDescription sData;
    members.Add<Words>(sData, "mData", offsetof(Z4RenderStateBlock, mData), 0);
}

// The ListNode base is not listed: an item's links belong to the list it is in and are not part of
// its described data.
META_DEFINE_BUILDER(Z4EffectBinaryData)
{
    description.mpVTable = MetaObjectFunctions<Z4EffectBinaryData>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Z4EffectBinaryData, mPlatform, 0);
    META_MEMBER(members, Z4EffectBinaryData, mVariance, 0);
}

META_DEFINE_BUILDER(Z4EffectBinaryDataCg)
{
    description.mpVTable = MetaObjectFunctions<Cg>::Table();
    MetaMemberList members(description);
    META_BASE(members, Cg, Z4EffectBinaryData, 0);
    META_MEMBER(members, Cg, mPasses, 0);
    META_MEMBER(members, Cg, mSamplerState, 0);
}

// Adds no members, but needs a description of its own: an object made as the base layer would have
// the CreateEffect that returns null.
META_DEFINE_BUILDER(Z4EffectBinaryDataHlsl_D3D)
{
    description.mpVTable = MetaObjectFunctions<Z4EffectBinaryDataHlsl_D3D>::Table();
    MetaMemberList members(description);
    META_BASE(members, Z4EffectBinaryDataHlsl_D3D, Z4EffectBinaryDataCg, 0);
}

META_DEFINE_BUILDER(Z4EffectBinaryDataCg::Pass)
{
    description.mpVTable = MetaObjectFunctions<Cg::Pass>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Cg::Pass, mVertexProgram, 0);
    META_MEMBER(members, Cg::Pass, mFragmentProgram, 0);
    META_MEMBER(members, Cg::Pass, mVertexDecl, 0);
    META_MEMBER(members, Cg::Pass, mVertexParameters, 0);
    META_MEMBER(members, Cg::Pass, mFragmentParameters, 0);
    META_MEMBER(members, Cg::Pass, mVertexConstants, 0);
    META_MEMBER(members, Cg::Pass, mFragmentConstants, 0);
    META_MEMBER(members, Cg::Pass, mStateBlock, 0);
    META_MEMBER(members, Cg::Pass, mStateMask, 0);
}

META_DEFINE_BUILDER(Z4EffectBinaryDataCg::SamplerState)
{
    description.mpVTable = MetaObjectFunctions<Cg::SamplerState>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Cg::SamplerState, mParameter, 0);
    META_MEMBER(members, Cg::SamplerState, mStateBlock, 0);
    META_MEMBER(members, Cg::SamplerState, mStateMask, 0);
}

META_DEFINE_BUILDER(Z4EffectBinaryDataCg::ParameterLocation)
{
    description.mpVTable = MetaObjectFunctions<Cg::ParameterLocation>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Cg::ParameterLocation, mParameter, 0);
    META_MEMBER(members, Cg::ParameterLocation, mLocation, 0);
}

META_DEFINE_BUILDER(Z4EffectBinaryDataCg::ConstAssignment)
{
    description.mpVTable = MetaObjectFunctions<Cg::ConstAssignment>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Cg::ConstAssignment, mLocation, 0);
    META_MEMBER(members, Cg::ConstAssignment, mValue, 0);
}

// The 3 here has to equal Z4RenderStateBlock::kWordCount, because the builder above describes the
// block's words as an array of that length.
template struct MetaClassDescriptionStore<SArray<ULong32, 3>>;
template struct MetaClassDescriptionStore<SArray<float, 4>>;
META_DEFINE_CONTAINER(DCArray<Z4EffectBinaryDataCg::Pass>);
META_DEFINE_CONTAINER(DCArray<Z4EffectBinaryDataCg::SamplerState>);
META_DEFINE_CONTAINER(DCArray<Z4EffectBinaryDataCg::ParameterLocation>);
META_DEFINE_CONTAINER(DCArray<Z4EffectBinaryDataCg::ConstAssignment>);

META_REGISTER_AT_STARTUP(MetaStartupStep(117), Z4RenderStateBlock);
META_REGISTER_AT_STARTUP(MetaStartupStep(121), Z4EffectBinaryDataHlsl_D3D);
