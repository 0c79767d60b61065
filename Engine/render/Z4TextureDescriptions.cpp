/*
 * Describes the texture class, its tool-side record and its sampler-state block to the meta
 * system, so that generic code can name, walk and serialize them. Each builder sets flags and a
 * function table on the description it is given, adds the members, and then installs the
 * operations that need code of their own. The member records, enum names and operation records are
 * function-local statics, so the addresses handed to a description stay valid after the builder
 * returns. The end of the file instantiates the pointer and handle descriptions and registers four
 * types at fixed start-up steps.
 */
#include "render/Z4TextureDescriptions.h"

#include "meta/ContainerDescriptions.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/PropertySet.h"

#include <cstddef>
#include <initializer_list>

namespace {

// Description flag of render resources, tested by the renderer.
constexpr uint32_t kMetaFlagRenderResource = 0x200000;

// The same rows name the values of both mAlphaMode and mExactAlphaMode. A row added here needs one
// more entry in sAlphaModeNames and in sExactAlphaModeNames, which are both sized 4 by hand.
const MetaEnumName kAlphaModes[] = {
    {"eTxAlphaUnkown", Z4Texture::eTxAlphaUnkown},
    {"eTxNoAlpha", Z4Texture::eTxNoAlpha},
    {"eTxAlphaTest", Z4Texture::eTxAlphaTest},
    {"eTxAlphaBlend", Z4Texture::eTxAlphaBlend},
};

// Its row count goes with the size of sColorModeNames in the texture's builder.
const MetaEnumName kColorModes[] = {
    {"eTxColorUnknown", Z4Texture::eTxColorUnknown},
    {"eTxColorFull", Z4Texture::eTxColorFull},
    {"eTxColorGrayscale", Z4Texture::eTxColorGrayscale},
    {"eTxColorGrayscaleAlpha", Z4Texture::eTxColorGrayscaleAlpha},
};

// Three rows, matched by sWiiTextureFormatNames[3].
const MetaEnumName kWiiTextureFormats[] = {
    {"eTxWiiFormatDefault", Z4Texture::eTxWiiFormatDefault},
    {"eTxWiiFormatAlphaOnly", Z4Texture::eTxWiiFormatAlphaOnly},
    {"eTxWiiFormatRGBA24", Z4Texture::eTxWiiFormatRGBA24},
};

// For this operation userData points to the String to take as the name. Neither pointer is tested,
// so callers must pass a real texture and a real String.
MetaOpResult TextureSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    static_cast<Z4Texture*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

// The answer goes out through userData, which must point to a float. Every texture answers -1 and
// still reports success, so a caller has to look at the value and not only at the result.
MetaOpResult TextureGetLength(void*, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    *static_cast<float*>(userData) = -1.0f;
    return eMetaOpSuccess;
}

MetaOpResult TextureAddToChoreInst(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    // Nothing is added to the chore and no argument is looked at; the operation merely counts as
    // handled.
    return eMetaOpSuccess;
}

// One byte, "1" or "0"; after "1" a property set that is read and dropped.
// Writers always write "0".
MetaOpResult ToolPropsSerialize(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // For the serialize operation userData is the stream, and its mode decides between reading and
    // writing.
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    ToolProps& props = *static_cast<ToolProps*>(object);
    if (stream->GetMode() == eMetaStream_Write) {
        // The byte is the character '0' (0x30), not the number zero, and it is written whatever
        // mbHasProps says.
        const char zero = '0';
        stream->WriteBytes(&zero, 1);
        return eMetaOpSuccess;
    }
    // Preset to "no properties", so a read that delivers nothing does not enter the branch below;
    // the failure itself is reported from the stream's state at the end.
    char flag = '0';
    stream->ReadBytes(&flag, 1);
    // Stays false even after a '1', because the property set that follows is not kept in the
    // record.
    props.mbHasProps = false;
    if (flag == '1') {
        // The set has to be parsed although nobody wants it: only that moves the stream behind it,
        // to where the next member's data begin.
        PropertySet dropped;
        PropertySet::MetaOperation_Serialize(&dropped, MetaClassDescriptionStore<PropertySet>::Get(), nullptr,
                                             stream);
    }
    // One check at the end covers both the flag byte and the dropped property set.
    return stream->IsFailed() ? eMetaOpFail : eMetaOpSuccess;
}

} // namespace

// A member of the texture whose record the builder keeps at hand.
#define TEXTURE_MEMBER(record, member, flags)                                                               \
    static MetaMemberDescription record;                                                                    \
    members.Add<decltype(Z4Texture::member)>(                                                               \
        record, #member, MetaMemberOffset<Z4Texture, decltype(Z4Texture::member)>(&Z4Texture::member), (flags))

// Most members go in through META_MEMBER. The four enum members with value names use
// TEXTURE_MEMBER instead, since MetaSetValueNamesInOrder needs their member record by name after
// it has been added.
META_DEFINE_BUILDER(Z4Texture)
{
    // Or-ed in, so flags already set on the description survive.
    description.mFlags |= kMetaFlagRenderResource;
    description.mpExt = "d3dtx";
    description.mpVTable = MetaObjectFunctions<Z4Texture>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Z4Texture, mSamplerState, 0);
    META_MEMBER(members, Z4Texture, mName, 0);
    META_MEMBER(members, Z4Texture, mImportName, 0);
    META_MEMBER(members, Z4Texture, mToolProps, eMemberFlag_ToolSide);
    META_MEMBER(members, Z4Texture, mbHasTextureData, 0);
    META_MEMBER(members, Z4Texture, mbIsMipMapped, 0);
    META_MEMBER(members, Z4Texture, mNumMipLevels, 0);
    META_MEMBER(members, Z4Texture, mD3DFormat, eMemberFlag_EnumValue);
    META_MEMBER(members, Z4Texture, mWidth, 0);
    META_MEMBER(members, Z4Texture, mHeight, 0);
    META_MEMBER(members, Z4Texture, mFlags, 0);
    META_MEMBER(members, Z4Texture, mWiiForceWidth, 0);
    META_MEMBER(members, Z4Texture, mWiiForceHeight, 0);
    META_MEMBER(members, Z4Texture, mbWiiForceUncompressed, 0);
    META_MEMBER(members, Z4Texture, mType, 0);
    META_MEMBER(members, Z4Texture, mTextureDataFormats, 0);
    META_MEMBER(members, Z4Texture, mTplTexutreDataSize, 0);
    META_MEMBER(members, Z4Texture, mTplAlphaDataSize, 0);
    META_MEMBER(members, Z4Texture, mJPEGTextureDataSize, 0);
    TEXTURE_MEMBER(sAlphaMode, mAlphaMode, eMemberFlag_EnumValue);
    // One entry for each row of kAlphaModes, static like the member record it is attached to.
    static MetaEnumDescription sAlphaModeNames[4];
    MetaSetValueNamesInOrder(sAlphaMode, sAlphaModeNames, kAlphaModes);
    TEXTURE_MEMBER(sExactAlphaMode, mExactAlphaMode, eMemberFlag_EnumValue);
    // The names come from the same table as those of mAlphaMode, but the entries are separate, so
    // the two members share no records.
    static MetaEnumDescription sExactAlphaModeNames[4];
    MetaSetValueNamesInOrder(sExactAlphaMode, sExactAlphaModeNames, kAlphaModes);
    TEXTURE_MEMBER(sColorMode, mColorMode, eMemberFlag_EnumValue);
    static MetaEnumDescription sColorModeNames[4];
    MetaSetValueNamesInOrder(sColorMode, sColorModeNames, kColorModes);
    TEXTURE_MEMBER(sWiiTextureFormat, mWiiTextureFormat, eMemberFlag_EnumValue);
    static MetaEnumDescription sWiiTextureFormatNames[3];
    MetaSetValueNamesInOrder(sWiiTextureFormat, sWiiTextureFormatNames, kWiiTextureFormats);
    META_MEMBER(members, Z4Texture, mbAlphaHDR, 0);
    META_MEMBER(members, Z4Texture, mbEncrypted, 0);
    META_MEMBER(members, Z4Texture, mDetailMapBrightness, 0);
    META_MEMBER(members, Z4Texture, mNormalMapFmt, 0);
    META_MEMBER(members, Z4Texture, mUVOffset, 0);
    META_MEMBER(members, Z4Texture, mUVScale, 0);
    // Described so that it can be reached by name, but flagged to stay out of the serialized form.
    META_MEMBER(members, Z4Texture, mbForcePreviewRebuild, eMemberFlag_NotSerialized);
    // Each record pairs an operation id with the function that carries it out. The first three
    // functions are the small ones above; handle info and serialization go to static functions of
    // Z4Texture itself.
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &TextureSetObjectName, nullptr};
    static MetaOperationRecord sGetLength = {eMetaOpGetLength, &TextureGetLength, nullptr};
    static MetaOperationRecord sAddToChore = {eMetaOpAddToChoreInst, &TextureAddToChoreInst, nullptr};
    static MetaOperationRecord sSetRecord = {eMetaOpSetHandleObjectInfo, &Z4Texture::MetaOperation_SetHandleObjectInfo,
                                             nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &Z4Texture::MetaOperation_Serialize, nullptr};
    description.InstallOperation(&sSetName);
    description.InstallOperation(&sGetLength);
    description.InstallOperation(&sAddToChore);
    description.InstallOperation(&sSetRecord);
    description.InstallOperation(&sSerialize);
}

// The bool is described as a member, yet the stream form is set by ToolPropsSerialize: one
// character, and possibly a property set behind it. Changing the member alone does not change what
// is stored.
META_DEFINE_BUILDER(ToolProps)
{
    description.mFlags |= eMetaFlag_NotBlocked | eMetaFlag_SymbolType;
    description.mpVTable = MetaPlainValueFunctions<ToolProps>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ToolProps, mbHasProps, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &ToolPropsSerialize, nullptr};
    description.InstallOperation(&sSerialize);
}

// Only a function table and one member; no operation is installed for this type here.
META_DEFINE_BUILDER(Z4SamplerStateBlock)
{
    description.mpVTable = MetaObjectFunctions<Z4SamplerStateBlock>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Z4SamplerStateBlock, mData, 0);
}

// The explicit instantiations emit the stores for the pointer and the handle in this translation
// unit.
template struct MetaClassDescriptionStore<Z4Texture*>;
template struct MetaClassDescriptionStore<Handle<Z4Texture>>;
META_DEFINE_CONTAINER(DCArray<Handle<Z4Texture>>);

// The array and the sampler block use literal step numbers, while the texture and its handle
// derive theirs from eMetaResource_Z4Texture. A changed literal moves that type within the
// start-up sequence.
META_REGISTER_AT_STARTUP(MetaStartupStep(33), DCArray<Handle<Z4Texture>>);
META_REGISTER_AT_STARTUP(MetaStartupStep(118), Z4SamplerStateBlock);
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_Z4Texture), Z4Texture);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_Z4Texture), Handle<Z4Texture>);
