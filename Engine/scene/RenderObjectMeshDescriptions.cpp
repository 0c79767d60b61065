/*
 * Supplies the reflection builders for the mesh render object and the records its arrays hold. The
 * mesh builder installs an abstract function table and then lists the base and the fields, while
 * the four record builders install an object function table and nothing more. The container
 * definitions at the end tie those record types to the array types, which is how the array fields
 * named in the mesh builder get a description. A field missing from the list stays unknown to code
 * that works through the description.
 */
#include "scene/RenderObjectMeshDescriptions.h"

#include "meta/MetaAbstractFunctions.h"
#include "render/D3DMeshDescriptions.h"
#include "render/RenderEnumTypes.h"

// No operations of its own; the function table makes nothing and copies
// nothing, and deletes through the virtual destructor.
META_DEFINE_BUILDER(RenderObject_Mesh)
{
    using Mesh = RenderObject_Mesh;
    description.mpVTable = MetaAbstractFunctions<Mesh>::Table();
    MetaMemberList members(description);
    // The base goes in as a member of its own, so the fields of RenderObjectInterface are reached
    // through its description and are not repeated below.
    META_BASE(members, Mesh, RenderObjectInterface, 0);
    META_MEMBER(members, Mesh, mbDraw, 0);
    META_MEMBER(members, Mesh, mbCameraFacing, 0);
    META_MEMBER(members, Mesh, mCamFacingType, 0);
    META_MEMBER(members, Mesh, mbZTest, 0);
    META_MEMBER(members, Mesh, mbZWrite, 0);
    META_MEMBER(members, Mesh, mbZWriteAlpha, 0);
    META_MEMBER(members, Mesh, mbZ3DAlpha, 0);
    META_MEMBER(members, Mesh, mZFunc, 0);
    META_MEMBER(members, Mesh, mbColorWrite, 0);
    META_MEMBER(members, Mesh, mbCulling, 0);
    META_MEMBER(members, Mesh, mbShowNormals, 0);
    META_MEMBER(members, Mesh, mbShowTangents, 0);
    META_MEMBER(members, Mesh, mbShowBounds, 0);
    META_MEMBER(members, Mesh, mObjectScale, 0);
    META_MEMBER(members, Mesh, mAxisScale, 0);
    META_MEMBER(members, Mesh, mhD3DMesh, 0);
    META_MEMBER(members, Mesh, mSharedSkeletonAgentName, 0);
    META_MEMBER(members, Mesh, mbShareSkeleton, 0);
    META_MEMBER(members, Mesh, mRenderMeshID, 0);
    META_MEMBER(members, Mesh, mTextureInstances, 0);
    META_MEMBER(members, Mesh, mbPreparedToDraw, 0);
    META_MEMBER(members, Mesh, mLightMapTextureInstances, 0);
    META_MEMBER(members, Mesh, mbCastShadows, 0);
    META_MEMBER(members, Mesh, mbReceiveShadowsNew, 0);
    META_MEMBER(members, Mesh, mbCast2DShadows, 0);
    META_MEMBER(members, Mesh, mRecShadowsIntensity, 0);
    META_MEMBER(members, Mesh, mbConstantAlpha, 0);
    META_MEMBER(members, Mesh, mAlphaStreamValue, 0);
    META_MEMBER(members, Mesh, mbForceAsAlpha, 0);
    META_MEMBER(members, Mesh, mbHasGlow, 0);
    META_MEMBER(members, Mesh, mbHasAlpha, 0);
    META_MEMBER(members, Mesh, mVertexAnimationInstances, 0);
    META_MEMBER(members, Mesh, mSpecularFresnel, 0);
    META_MEMBER(members, Mesh, mbFXColorActive, 0);
    META_MEMBER(members, Mesh, mTriangleSets, 0);
    META_MEMBER(members, Mesh, mLightGroupInstances, 0);
}

// Copies keep every field (a texture instance's copy none of its mixers and
// no movie player); a light-group instance's virtual destructor runs in its
// non-deleting form when an array drops it.
META_DEFINE_BUILDER(LightGroupInstance)
{
    description.mpVTable = MetaObjectFunctions<LightGroupInstance>::Table();
}

// No member list is built, so a field added to the instance needs no line here; its copy
// constructor and destructor decide what the table does with it.
META_DEFINE_BUILDER(RenderObject_Mesh::TextureInstance)
{
    description.mpVTable = MetaObjectFunctions<RenderObject_Mesh::TextureInstance>::Table();
}

META_DEFINE_BUILDER(RenderObject_Mesh::VertexAnimationInstance)
{
    description.mpVTable = MetaObjectFunctions<RenderObject_Mesh::VertexAnimationInstance>::Table();
}

META_DEFINE_BUILDER(RenderObject_Mesh::TriangleSetInstance)
{
    description.mpVTable = MetaObjectFunctions<RenderObject_Mesh::TriangleSetInstance>::Table();
}

// Each array type used as a field of the mesh needs its definition here; a new array of records
// needs both a record builder and a line in this group.
META_DEFINE_CONTAINER(RenderObject_Mesh::TextureInstanceArray);
META_DEFINE_CONTAINER(RenderObject_Mesh::VertexAnimationInstanceArray);
META_DEFINE_CONTAINER(RenderObject_Mesh::TriangleSetInstanceArray);
META_DEFINE_CONTAINER(RenderObject_Mesh::LightGroupInstanceArray);
