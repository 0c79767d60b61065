/*
 * Describes the mesh resource and the value types nested in it to the meta system, and supplies
 * the operations that need more than a list of members. The struct builders fill a class
 * description with a function table and members; the mesh and its triangle sets also install
 * operations of their own. Serializing a mesh goes through MeshSerialize into D3DMesh::Serialize,
 * while a triangle set runs the default member pass and then handles extra data, part of it
 * present only when flags among those members say so. Container descriptions and start-up
 * registrations close the code.
 */
#include "render/D3DMeshDescriptions.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaEnumClass.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"

#include <cstddef>
#include <iterator>

namespace {

// Description flag of render resources, tested by the renderer.
constexpr uint32_t kMetaFlagRenderResource = 0x200000;

// The numbers are the same as in the BlendMode table further down, only the names differ: 5 is
// kBlendAdd here and "Add" there. A change to one table has to be matched in the other.
const MetaEnumName kAlphaModes[] = {
    {"RenderDevice::kBlendNormal", 0},        {"RenderDevice::kBlendAlpha", 1},
    {"RenderDevice::kBlendAlphaAlphaTest", 2}, {"RenderDevice::kBlendAlphaTest", 3},
    {"RenderDevice::kBlendInvAlphaTest", 4},   {"RenderDevice::kBlendAdd", 5},
    {"RenderDevice::kBlendMultiply", 6},       {"RenderDevice::kBlendInvMultiply", 7},
    {"RenderDevice::kBlendAlphaAdd", 8},       {"RenderDevice::kBlendAlphaSubtract", 9},
};

// The value is not the number of shades. For 0 to 5 the count is 7 minus the value, so 0 means
// seven shades and 5 means two; 6 takes the shades from a texture instead.
const MetaEnumName kToonShades[] = {
    {"TriangleSet::kNumToonShades7", 0}, {"TriangleSet::kNumToonShades6", 1},
    {"TriangleSet::kNumToonShades5", 2}, {"TriangleSet::kNumToonShades4", 3},
    {"TriangleSet::kNumToonShades3", 4}, {"TriangleSet::kNumToonShades2", 5},
    {"TriangleSet::kNumToonShadesUseTexture", 6},
};

const MetaEnumName kUVGenModes[] = {
    {"TriangleSet::eUVGENDefault", 0},
    {"TriangleSet::eUVGENPositionCameraSpace", 1},
};

// The member pass, then a legacy text (written empty, read and dropped), a
// second one when the set says it has a pixel shader, and the triangle
// octree when it has one.
MetaOpResult TriangleSetSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData)
{
    // For this operation userData carries the stream. Without a stream or an object the call fails
    // before anything is read or written.
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    D3DMesh::TriangleSet& set = *static_cast<D3DMesh::TriangleSet*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    // A set that says it has an octree but has none would be written short.
    if (writing && set.mbHasOctree && set.GetOctree() == nullptr) {
        // This check runs ahead of the member pass, so nothing of the set has reached the stream
        // yet when it is refused.
        ConsoleLog(0) << "D3DMesh::TriangleSet: \"" << ShownPath(stream->GetFullName())
                      << "\": a set marked as having an octree has none\n";
        // Marking the stream as well as returning a failure lets code that only looks at the
        // stream see that the write went wrong.
        stream->SetFailed();
        return eMetaOpFail;
    }
    // Has to come first: when reading, it fills mbHasPixelShader_RemoveMe and mbHasOctree, which
    // decide what is taken from the stream below. Its result is kept rather than returned at once,
    // so that the data behind the members is still handled.
    MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    String legacy;
    // The same call serves both directions. Leaving it out would put the stream at the wrong place
    // for everything that follows this text.
    stream->SerializeString(legacy);
    // With both flags set the layout is members, text, text, octree; with neither it is members
    // and a single text. Reader and writer agree because both test the flags stored with the
    // members.
    if (set.mbHasPixelShader_RemoveMe) {
        String second;
        stream->SerializeString(second);
    }
    // An object may be read into more than once. Dropping the old octree keeps a set whose new
    // data has none from holding on to the previous tree; a write must leave the tree alone.
    if (!writing)
        set.mpOctree.Reset();
    // After a failed read the flag may not hold real data, so no octree is created from it.
    if (set.mbHasOctree && !stream->IsFailed()) {
        // When writing, the check at the top has already ruled out a null octree, so the
        // dereference holds. When reading, a fresh tree is created in mpOctree, which the set
        // keeps.
        Octree_Triangles& tree = writing ? *set.GetOctree() : set.mpOctree.Create();
        // An octree can report failure without the stream being marked, so its answer is folded
        // into the result.
        if (!tree.Serialize(*stream))
            result = eMetaOpFail;
    }
    // A failed stream overrides whatever the member pass returned. Otherwise the caller gets that
    // pass's result, or a failure from the octree.
    return stream->IsFailed() ? eMetaOpFail : result;
}

// Adapts the mesh's own Serialize to the signature that an operation record expects. The type and
// member are handed on unchanged, and a missing object or stream counts as a failure.
MetaOpResult MeshSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    return static_cast<D3DMesh*>(object)->Serialize(*stream, type, member);
}

MetaOpResult MeshSetHandleObjectInfo(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    // A null object is not an error here, unlike in serialization: there is simply nothing to
    // measure, and the operation still reports success.
    if (object != nullptr)
        static_cast<D3DMesh*>(object)->ReportSizes(static_cast<HandleObjectInfo*>(userData));
    return eMetaOpSuccess;
}

// Locking a mesh neither loads nor frees anything extra.
MetaOpResult MeshLockChange(void*, MetaClassDescription*, MetaMemberDescription*, void*)
{
    return eMetaOpSuccess;
}

} // namespace

// Adds an int32_t member together with the names of its values. Each use expands into its own
// block and so gets its own static record and name array, which stay valid after the builder
// returns. The name array is sized from the table, ten entries for kAlphaModes and two for
// kUVGenModes, so names must be a real array and not a pointer.
#define MESH_ENUM_MEMBER(list, Host, member, names)                                                          \
    do {                                                                                                     \
        static MetaMemberDescription sRecord;                                                                \
        static MetaEnumDescription sNames[std::size(names)];                                                 \
        (list).Add<int32_t>(sRecord, #member, MetaMemberOffset<Host, int32_t>(&Host::member),                \
                            eMemberFlag_EnumValue);                                                          \
        MetaSetValueNamesLastFirst(sRecord, sNames, names);                                                               \
    } while (0)

// This list is what the member pass in TriangleSetSerialize works from, so adding or removing an
// entry changes the data stored for a set.
META_DEFINE_BUILDER(D3DMesh::TriangleSet)
{
    using Set = D3DMesh::TriangleSet;
    description.mpVTable = MetaObjectFunctions<Set>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Set, mVertexShaderName, 0);
    META_MEMBER(m, Set, mPixelShaderName, 0);
    META_MEMBER(m, Set, mBonePaletteIndex, 0);
    META_MEMBER(m, Set, mBoneMatrixIndex, 0);
    META_MEMBER(m, Set, mGeometryFormat, 0);
    META_MEMBER(m, Set, mMinVertIndex, 0);
    META_MEMBER(m, Set, mMaxVertIndex, 0);
    META_MEMBER(m, Set, mStartIndex, 0);
    META_MEMBER(m, Set, mNumPrimitives, 0);
    META_MEMBER(m, Set, mLightingGroup, 0);
    META_MEMBER(m, Set, mBoundingBox, 0);
    META_MEMBER(m, Set, mBoundingSphere, 0);
    META_MEMBER(m, Set, mDiffuseTextureIndex, 0);
    META_MEMBER(m, Set, mLightMapTextureIndex, 0);
    META_MEMBER(m, Set, mhDiffuseMap, 0);
    META_MEMBER(m, Set, mhSpecularColorMap, 0);
    META_MEMBER(m, Set, mhDetailMap, 0);
    META_MEMBER(m, Set, mhLightMap, 0);
    META_MEMBER(m, Set, mhBumpMap, 0);
    META_MEMBER(m, Set, mhAmbientMap, 0);
    META_MEMBER(m, Set, mhOutlineDiscontinuityMap, 0);
    META_MEMBER(m, Set, mhToonLightQuantized, 0);
    // Still needed despite its name: TriangleSetSerialize uses it to tell whether a second text
    // follows the members.
    META_MEMBER(m, Set, mbHasPixelShader_RemoveMe, 0);
    META_MEMBER(m, Set, mTriStrips, 0);
    META_MEMBER(m, Set, mNumTotalIndices, 0);
    META_MEMBER(m, Set, mbDoubleSided, 0);
    META_MEMBER(m, Set, mbBumpEffectsSpecular, 0);
    META_MEMBER(m, Set, mfBumpHeight, 0);
    META_MEMBER(m, Set, mbBumpAsNormalMap, 0);
    META_MEMBER(m, Set, mhEnvMap, 0);
    META_MEMBER(m, Set, mfEccentricity, 0);
    META_MEMBER(m, Set, mSpecularColor, 0);
    META_MEMBER(m, Set, mAmbientColor, 0);
    META_MEMBER(m, Set, mbSelfIlluminated, 0);
    META_MEMBER(m, Set, mToonMaterialColor, 0);
    META_MEMBER(m, Set, mToonOutlineColor, 0);
    META_MEMBER(m, Set, mToonOutlineSize, 0);
    META_MEMBER(m, Set, mToonOffset, 0);
    META_MEMBER(m, Set, mToonEnvLighting, 0);
    META_MEMBER(m, Set, mToonNoNormalDeform, 0);
    META_MEMBER(m, Set, mNeedSWSkinning, 0);
    META_MEMBER(m, Set, mNeedComputeOutline, 0);
    META_MEMBER(m, Set, mNeedRenderOutline, 0);
    META_MEMBER(m, Set, mToonMaxZConstOutlineSize, 0);
    META_MEMBER(m, Set, mToonMinZConstOutlineSize, 0);
    META_MEMBER(m, Set, mGlowIntensity, 0);
    META_MEMBER(m, Set, mReceiveShadowIntensity, 0);
    META_MEMBER(m, Set, mReceiveShadows, 0);
    META_MEMBER(m, Set, mCastShadows, 0);
    MESH_ENUM_MEMBER(m, Set, mAlphaMode, kAlphaModes);
    META_MEMBER(m, Set, mfReflectivity, 0);
    MESH_ENUM_MEMBER(m, Set, mToonNumShades, kToonShades);
    META_MEMBER(m, Set, mbToonRendering, 0);
    META_MEMBER(m, Set, mbVertexAnimation, 0);
    MESH_ENUM_MEMBER(m, Set, mUVGenMode, kUVGenModes);
    META_MEMBER(m, Set, mUVScreenSpaceScaling, 0);
    META_MEMBER(m, Set, mUVScreenSpaceZoom, 0);
    // Must agree with the octree the set really holds. Set without a tree, it makes a write fail;
    // clear with a tree present, it leaves the tree out of the stream.
    META_MEMBER(m, Set, mbHasOctree, 0);
    META_MEMBER(m, Set, mSpecularOnAlpha, 0);
    META_MEMBER(m, Set, mToonSphericalNormals, 0);
    META_MEMBER(m, Set, mToonSphericalNormalBoneName, 0);
    META_MEMBER(m, Set, mbVertexAlpha, 0);
    META_MEMBER(m, Set, mbCameraFacing, 0);
    META_MEMBER(m, Set, mCameraFacingType, 0);
    META_MEMBER(m, Set, mLocalTransform, 0);
    META_MEMBER(m, Set, mSubsurfaceScateringRadius, 0);
    META_MEMBER(m, Set, mhSubsurfaceScateringMap, 0);
    META_MEMBER(m, Set, mOverride3DAlpha, 0);
    // Static because the description is given its address. The installed function calls the
    // default serialization itself, so the members above are still covered.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &TriangleSetSerialize, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(D3DMesh::Texture)
{
    using Texture = D3DMesh::Texture;
    description.mpVTable = MetaObjectFunctions<Texture>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Texture, mName, 0);
    META_MEMBER(m, Texture, mBoundingBox, 0);
    META_MEMBER(m, Texture, mBoundingSphere, 0);
    META_MEMBER(m, Texture, mMaxObjAreaPerUVArea, 0);
    META_MEMBER(m, Texture, mbHasLightmap, 0);
    META_MEMBER(m, Texture, mbHasNonLightmap, 0);
}

META_DEFINE_BUILDER(D3DMesh::BoneEntry)
{
    using Entry = D3DMesh::BoneEntry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Entry, mBoneName, 0);
    META_MEMBER(m, Entry, mTextureIndex, 0);
    // Described but kept out of the stream. Reading an entry therefore does not supply this index,
    // and code that uses it has to have it set by other means.
    META_MEMBER(m, Entry, mSkeletonIndex, eMemberFlag_NotSerialized);
}

META_DEFINE_BUILDER(D3DMesh::PaletteEntry)
{
    using Entry = D3DMesh::PaletteEntry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Entry, mBoneName, 0);
    // Not stored either, as with BoneEntry: only the bone name comes from the stream.
    META_MEMBER(m, Entry, mSkeletonIndex, eMemberFlag_NotSerialized);
}

META_DEFINE_BUILDER(D3DMesh::SkinningEntry)
{
    using Entry = D3DMesh::SkinningEntry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Entry, mNumVerts, 0);
    META_MEMBER(m, Entry, mBoneCount, 0);
    META_MEMBER(m, Entry, mTextureIndex, 0);
    META_MEMBER(m, Entry, mBoneIndex, 0);
}

META_DEFINE_BUILDER(D3DMesh::VertexAnimation)
{
    using Entry = D3DMesh::VertexAnimation;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Entry, mName, 0);
    META_MEMBER(m, Entry, mResourceGroupMembership, 0);
    META_MEMBER(m, Entry, mStartIndex, 0);
    META_MEMBER(m, Entry, mNumVertices, 0);
}

META_DEFINE_BUILDER(D3DMesh::AnimatedVertexEntry)
{
    using Entry = D3DMesh::AnimatedVertexEntry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Entry, mGroupName, 0);
    META_MEMBER(m, Entry, mSubGroupName, 0);
    META_MEMBER(m, Entry, mBufferIndices, 0);
    META_MEMBER(m, Entry, mResourceGroupMembership, 0);
    META_MEMBER(m, Entry, mBufferOffset, 0);
}

META_DEFINE_BUILDER(D3DMesh::AnimatedVertexSubGroupEntry)
{
    using Entry = D3DMesh::AnimatedVertexSubGroupEntry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Entry, mName, 0);
    META_MEMBER(m, Entry, mResourceGroupMembership, 0);
    META_MEMBER(m, Entry, mVertexIndices, 0);
    META_MEMBER(m, Entry, mVertexOffset, 0);
    META_MEMBER(m, Entry, mNumVertices, 0);
}

META_DEFINE_BUILDER(D3DMesh::AnimatedVertexGroupEntry)
{
    using Entry = D3DMesh::AnimatedVertexGroupEntry;
    description.mpVTable = MetaObjectFunctions<Entry>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, Entry, mName, 0);
    META_MEMBER(m, Entry, mSubEntries, 0);
    META_MEMBER(m, Entry, mVertexOffset, 0);
}

META_DEFINE_BUILDER(D3DMesh)
{
    // Or-ed in, so that flags already present on the description survive.
    description.mFlags |= kMetaFlagRenderResource;
    description.mpExt = "d3dmesh";
    description.mpVTable = MetaObjectFunctions<D3DMesh>::Table();
    MetaMemberList m(description);
    META_MEMBER(m, D3DMesh, mName, 0);
    META_MEMBER(m, D3DMesh, mVersion, 0);
    META_MEMBER(m, D3DMesh, mbDeformable, 0);
    META_MEMBER(m, D3DMesh, mBoundingBox, 0);
    META_MEMBER(m, D3DMesh, mBoundingSphere, 0);
    META_MEMBER(m, D3DMesh, mTriangleSets, 0);
    META_MEMBER(m, D3DMesh, mVertexAnimations, 0);
    META_MEMBER(m, D3DMesh, mBonePalettes, 0);
    META_MEMBER(m, D3DMesh, mSkinningData, 0);
    META_MEMBER(m, D3DMesh, mBoneData, 0);
    META_MEMBER(m, D3DMesh, mbLightmaps, 0);
    META_MEMBER(m, D3DMesh, mbLowQualityRender, 0);
    META_MEMBER(m, D3DMesh, mbVertexAlphaSupport, 0);
    META_MEMBER(m, D3DMesh, mbMeshHasVertexAlpha, 0);
    META_MEMBER(m, D3DMesh, mTriangleStripState, 0);
    META_MEMBER(m, D3DMesh, mbMeshHasSmoothNormalsSupport, 0);
    META_MEMBER(m, D3DMesh, mAnimatedVertexCount, 0);
    META_MEMBER(m, D3DMesh, mFlags, 0);
    META_MEMBER(m, D3DMesh, mDiffuseTextures, 0);
    META_MEMBER(m, D3DMesh, mDetailTextures, 0);
    META_MEMBER(m, D3DMesh, mLightmapTextures, 0);
    META_MEMBER(m, D3DMesh, mBumpmapTextures, 0);
    META_MEMBER(m, D3DMesh, mEnvironmentTextures, 0);
    META_MEMBER(m, D3DMesh, mSpecularTextures, 0);
    META_MEMBER(m, D3DMesh, mbToonRendering, 0);
    META_MEMBER(m, D3DMesh, mbToonLighting, 0);
    META_MEMBER(m, D3DMesh, mToonOutlineSize, 0);
    META_MEMBER(m, D3DMesh, mToonMaxZConstOutlineSize, 0);
    META_MEMBER(m, D3DMesh, mToonMinZConstOutlineSize, 0);
    META_MEMBER(m, D3DMesh, mDiffuseScale, 0);
    META_MEMBER(m, D3DMesh, mLightMapScale, 0);
    META_MEMBER(m, D3DMesh, mToolAnimatedVertexEntries, 0);
    META_MEMBER(m, D3DMesh, mToolAnimatedVertexGroupEntries, 0);
    // Lock and unlock share one function but need a record each, since a record names a single
    // operation.
    static MetaOperationRecord sLock = {eMetaOpLock, &MeshLockChange, nullptr};
    static MetaOperationRecord sUnlock = {eMetaOpUnlock, &MeshLockChange, nullptr};
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &MeshSerialize, nullptr};
    static MetaOperationRecord sSetRecord = {eMetaOpSetHandleObjectInfo, &MeshSetHandleObjectInfo, nullptr};
    description.InstallOperation(&sSetRecord);
    description.InstallOperation(&sLock);
    description.InstallOperation(&sUnlock);
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(BlendMode)
{
    // Static, so the table outlives this call.
    static const MetaEnumName kNames[] = {
        {"Normal", 0}, {"Alpha", 1},    {"Alpha Alpha Test", 2}, {"Alpha Test", 3},       {"Inverse Alpha Test", 4},
        {"Add", 5},    {"Multiply", 6}, {"Inverse Multiply", 7}, {"Alpha Add", 8},        {"Alpha Subtract", 9},
    };
    MetaDescribeEnumClass<BlendMode>(description, kNames);
}

// Explicit instantiation emits the members of these two stores here, once, where other sources can
// link to them.
template struct MetaClassDescriptionStore<SArray<unsigned short, 3>>;
template struct MetaClassDescriptionStore<DArray<int>>;
META_DEFINE_CONTAINER(DCArray<D3DMesh::TriangleSet>);
META_DEFINE_CONTAINER(DCArray<D3DMesh::Texture>);
META_DEFINE_CONTAINER(DCArray<D3DMesh::VertexAnimation>);
META_DEFINE_CONTAINER(DCArray<D3DMesh::PaletteEntry>);
// An array of arrays needs a description of its own besides the one for the inner array above.
META_DEFINE_CONTAINER(DCArray<DCArray<D3DMesh::PaletteEntry>>);
META_DEFINE_CONTAINER(DCArray<D3DMesh::SkinningEntry>);
META_DEFINE_CONTAINER(DCArray<D3DMesh::BoneEntry>);
META_DEFINE_CONTAINER(DCArray<D3DMesh::AnimatedVertexEntry>);
META_DEFINE_CONTAINER(DCArray<unsigned short>);
META_DEFINE_CONTAINER(Map<Symbol, float>);
META_DEFINE_CONTAINER(Map<Symbol, D3DMesh::AnimatedVertexSubGroupEntry>);
META_DEFINE_CONTAINER(Map<Symbol, D3DMesh::AnimatedVertexGroupEntry>);

// Handle<D3DMesh> is registered at two steps, this one and the mesh's resource handle step below,
// so moving one entry leaves the other where it is.
META_REGISTER_AT_STARTUP(MetaStartupStep(76), Handle<D3DMesh>);
META_REGISTER_AT_STARTUP(MetaStartupStep(76, 1), BlendMode);
// The type and its handle use the same eMetaResource_D3DMesh id for their steps; keep the two in
// agreement.
META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_D3DMesh), D3DMesh);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_D3DMesh), Handle<D3DMesh>);
