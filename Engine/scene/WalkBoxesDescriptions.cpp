/*
 * Describes walk boxes and their nested records to the meta system, member by member, so that the
 * generic serializer can walk them. Two operations replace the defaults for the whole resource:
 * serializing, which wraps the generic member pass and then rebuilds derived data, and setting the
 * object's name. The builders fill in the descriptions, and the registrations at the end hook the
 * resource and its handle into start-up.
 */
#include "scene/WalkBoxesDescriptions.h"

#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypeRegistry.h"

namespace {

// The member pass, then in either direction the quads become triangles and
// everything derived is prepared again.
MetaOpResult WalkBoxesSerialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData)
{
    // Must come first: on a read it fills the arrays that PrepareLoaded works on. If it fails, the
    // name and the derived data are left alone.
    const MetaOpResult result = Meta::MetaOperation_Serialize(object, type, member, userData);
    if (result != eMetaOpSuccess)
        return result;
    auto* boxes = static_cast<WalkBoxes*>(object);
    auto* stream = static_cast<MetaStream*>(userData);
    // On a read the stream's file name replaces the mName that the member pass has just loaded; on
    // a write mName stays as it is.
    if (stream != nullptr && stream->GetMode() == eMetaStream_Read)
        boxes->mName = stream->GetFileName();
    // Runs after a write too, so saving can change the object in memory, though not the bytes
    // already written.
    boxes->PrepareLoaded();
    return eMetaOpSuccess;
}

MetaOpResult WalkBoxesSetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    // The cast is unchecked: the caller must pass a String as userData.
    static_cast<WalkBoxes*>(object)->mName = *static_cast<const String*>(userData);
    return eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(WalkBoxes::Vert)
{
    description.mpVTable = MetaObjectFunctions<WalkBoxes::Vert>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, WalkBoxes::Vert, mFlags, 0);
    META_MEMBER(members, WalkBoxes::Vert, mPos, 0);
}

META_DEFINE_BUILDER(WalkBoxes::Edge)
{
    using Edge = WalkBoxes::Edge;
    description.mpVTable = MetaObjectFunctions<Edge>::Table();
    MetaMemberList members(description);
    // mEdgeFlags has no entry, so a loaded edge relies on PrepareLoaded to set it.
    META_MEMBER(members, Edge, mV1, 0);
    META_MEMBER(members, Edge, mV2, 0);
    META_MEMBER(members, Edge, mEdgeDest, 0);
    META_MEMBER(members, Edge, mEdgeDestEdge, 0);
    META_MEMBER(members, Edge, mEdgeDir, 0);
    META_MEMBER(members, Edge, mMaxRadius, 0);
}

META_DEFINE_BUILDER(WalkBoxes::Tri)
{
    using Tri = WalkBoxes::Tri;
    description.mpVTable = MetaObjectFunctions<Tri>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Tri, mFlags, 0);
    META_MEMBER(members, Tri, mNormal, 0);
    META_MEMBER(members, Tri, mQuadBuddy, 0);
    META_MEMBER(members, Tri, mMaxRadius, 0);
    META_MEMBER(members, Tri, mVerts, 0);
    META_MEMBER(members, Tri, mEdgeInfo, 0);
    META_MEMBER(members, Tri, mVertOffsets, 0);
    META_MEMBER(members, Tri, mVertScales, 0);
}

META_DEFINE_BUILDER(WalkBoxes::Quad)
{
    description.mpVTable = MetaObjectFunctions<WalkBoxes::Quad>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, WalkBoxes::Quad, mVerts, 0);
}

META_DEFINE_BUILDER(WalkBoxes)
{
    description.mpExt = "wbox";
    description.mpVTable = MetaObjectFunctions<WalkBoxes>::Table();
    MetaMemberList members(description);
    // mLookup and mSearch are not listed, so the member pass skips them.
    META_MEMBER(members, WalkBoxes, mName, 0);
    META_MEMBER(members, WalkBoxes, mTris, 0);
    META_MEMBER(members, WalkBoxes, mVerts, 0);
    META_MEMBER(members, WalkBoxes, mNormals, 0);
    META_MEMBER(members, WalkBoxes, mQuads, eMemberFlag_ToolSide);
    // The records are static because InstallOperation receives their addresses, which must outlive
    // this call.
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &WalkBoxesSerialize, nullptr};
    static MetaOperationRecord sSetName = {eMetaOpSetObjectName, &WalkBoxesSetObjectName, nullptr};
    description.InstallOperation(&sSerialize);
    description.InstallOperation(&sSetName);
}

// These are the fixed-size array types that the members of Tri and Quad use.
template struct MetaClassDescriptionStore<SArray<int32_t, 3>>;
template struct MetaClassDescriptionStore<SArray<int32_t, 4>>;
template struct MetaClassDescriptionStore<SArray<float, 3>>;
template struct MetaClassDescriptionStore<SArray<WalkBoxes::Edge, 3>>;
META_DEFINE_CONTAINER(DCArray<WalkBoxes::Tri>);
META_DEFINE_CONTAINER(DCArray<WalkBoxes::Vert>);
META_DEFINE_CONTAINER(DCArray<WalkBoxes::Quad>);

META_REGISTER_AT_STARTUP(MetaResourceTypeStep(eMetaResource_WalkBoxes), WalkBoxes);
META_REGISTER_AT_STARTUP(MetaResourceHandleStep(eMetaResource_WalkBoxes), Handle<WalkBoxes>);
