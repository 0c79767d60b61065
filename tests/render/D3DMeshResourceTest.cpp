// The mesh resource: a stored form made by hand from the byte layout (the 33
// mesh members, a triangle set's 68 members, its legacy text and octree, the
// texture, bone, palette, skinning and vertex-animation records, the index
// and vertex sections), the value names of the enumerated members, damaged
// files, the per-texture batches and what loading computes.
#include "RenderDeviceSupport.h"
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"
#include "support/SeedFile.h"

#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Z4VertexBufferDescriptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

namespace {

// The class list that goes with a mesh body when it is read. Nearly every Read in these tests
// passes it beside the bytes, even where the body uses a few of the classes, while Write takes the
// object alone.
std::vector<MetaStream::ClassEntry> MeshEntries()
{
    return ResourceBytes::Entries({
        MetaClassDescriptionStore<D3DMesh>::Get(),
        MetaClassDescriptionStore<D3DMesh::TriangleSet>::Get(),
        MetaClassDescriptionStore<D3DMesh::Texture>::Get(),
        MetaClassDescriptionStore<D3DMesh::BoneEntry>::Get(),
        MetaClassDescriptionStore<D3DMesh::PaletteEntry>::Get(),
        MetaClassDescriptionStore<D3DMesh::SkinningEntry>::Get(),
        MetaClassDescriptionStore<D3DMesh::VertexAnimation>::Get(),
        MetaClassDescriptionStore<D3DMesh::AnimatedVertexEntry>::Get(),
        MetaClassDescriptionStore<D3DMesh::AnimatedVertexSubGroupEntry>::Get(),
        MetaClassDescriptionStore<D3DMesh::AnimatedVertexGroupEntry>::Get(),
        MetaClassDescriptionStore<BoundingBox>::Get(),
        MetaClassDescriptionStore<Sphere>::Get(),
        MetaClassDescriptionStore<Transform>::Get(),
        MetaClassDescriptionStore<Color>::Get(),
        MetaClassDescriptionStore<Vector2>::Get(),
        MetaClassDescriptionStore<Flags>::Get(),
        MetaClassDescriptionStore<Symbol>::Get(),
        MetaClassDescriptionStore<Z4IndexBuffer>::Get(),
        MetaClassDescriptionStore<Z4VertexBuffer>::Get(),
        MetaClassDescriptionStore<Z4VertexComponent>::Get(),
        MetaClassDescriptionStore<SArray<Z4VertexComponent, 12>>::Get(),
    });
}

// What a fixture mesh holds beside the fixed members.
struct MeshSpec {
    // The section bits stored in mFlags. They have to agree with the bytes in sections, because
    // the bits tell the reader which sections to expect after the members.
    uint32_t flags = 0;
    bool pixelShader = false;
    // The triangle set's octree after its legacy texts; empty for none.
    Bytes octree;
    // When an index section is present, start + 3 * triangles must not exceed its index count. The
    // default of 12 triangles suits a mesh without sections; the quad with its 6 indices sets 2.
    int32_t start = 0, triangles = 12;
    // These gate the vertex-alpha and smooth-normal sections: without them the reader skips those
    // sections even if the flag bits are set.
    bool vertexAlpha = false, smoothNormals = false;
    // Must not exceed the number of positions when a position section is present. The default 4 is
    // just right for the quad; 5 is refused as damaged.
    int32_t animated = 4;
    // The index and vertex sections after the members.
    Bytes sections;
};

// A bounding box is written bare, a sphere in a block.
void PutBox(Writer& w, float size)
{
    w.Floats({-size, -size, -size, size, size, size});
}

void PutSphere(Writer& w, float radius)
{
    // The centre is (0, radius, 0), followed by the radius. With the block's 4-byte size this
    // takes 20 bytes, a number the damaged-count test uses to find its offset.
    w.Block([&](Writer& b) { b.Floats({0.0f, radius, 0.0f, radius}); });
}

void PutHandle(Writer& w, const char* name)
{
    // A resource reference is stored as its name inside a block. An empty name loads as an empty
    // handle, as the specular map shows in the load test.
    w.Block([&](Writer& b) { b.Text(name); });
}

// Writes the members in their stored order. Nothing in the bytes names a member, so adding,
// dropping or swapping a single write shifts the meaning of all that follows.
void PutTriangleSet(Writer& w, const MeshSpec& spec)
{
    w.Sym("vs_skin").Sym("ps_toon");                            // shader names
    w.I32(0).I32(-1).I32(7).I32(0).I32(35);                     // palette, matrix, format, min, max
    w.I32(spec.start).I32(spec.triangles);                      // mStartIndex, mNumPrimitives
    w.Sym("default");                                           // mLightingGroup
    PutBox(w, 1.0f);
    PutSphere(w, 1.5f);
    w.I32(0).I32(-1);                                           // diffuse and light-map texture indices
    PutHandle(w, "skin.d3dtx");                                 // mhDiffuseMap
    for (int i = 0; i < 7; ++i)                                 // specular .. toon light
        PutHandle(w, "");
    // This flag and the second empty text near the end belong together: the text is present
    // exactly when the flag is true.
    w.Bool(spec.pixelShader);                                   // mbHasPixelShader_RemoveMe
    // A count of three, then the 16-bit indices themselves, all within one block.
    w.Block([](Writer& b) { b.U32(3).U16(0).U16(1).U16(2); });  // mTriStrips
    w.I32(36);                                                  // mNumTotalIndices
    w.Bool(true).Bool(true).F32(1.0f).Bool(false);              // double sided, bump specular, height, normal map
    PutHandle(w, "sky.d3dtx");                                  // mhEnvMap
    w.F32(0.25f);                                               // mfEccentricity
    w.Floats({0.5f, 0.5f, 0.5f, 1.0f});                         // mSpecularColor
    w.Floats({0.0f, 0.0f, 0.0f, 1.0f});                         // mAmbientColor
    w.Bool(false);                                              // mbSelfIlluminated
    w.Floats({0.0f, 0.0f, 0.0f, 1.0f});                         // mToonMaterialColor
    w.Floats({1.0f, 0.0f, 0.0f, 1.0f});                         // mToonOutlineColor
    w.F32(3.0f).Floats({0.0f, 0.0f});                           // mToonOutlineSize, mToonOffset
    w.Bool(false).Bool(false).Bool(true).Bool(false).Bool(false); // env lighting .. render outline
    w.Floats({5.0f, 2.0f, 0.0f, -1.0f});                        // outline limits, glow, receive intensity
    w.Bool(true).Bool(true);                                    // receive and cast shadows
    // The load test reads the 9 back as kBlendAlphaSubtract and the 6 as kNumToonShadesUseTexture.
    w.I32(9).F32(0.0f).I32(6);                                  // alpha mode, reflectivity, toon shades
    w.Bool(true).Bool(false);                                   // toon rendering, vertex animation
    w.I32(1).F32(0.5f).Bool(true);                              // uv gen mode, scaling, zoom
    // The octree flag is derived from the bytes appended at the end, so flag and data cannot
    // disagree in a fixture.
    w.Bool(!spec.octree.empty()).F32(0.0f).Bool(false);         // octree, specular on alpha, spherical normals
    w.Block([](Writer& b) { b.Text("neck"); });                 // mToonSphericalNormalBoneName
    w.Bool(false).Bool(true).I32(2);                            // vertex alpha, camera facing, facing type
    // The rotation comes first as four floats, here the identity, and the translation (1, 2, 3)
    // after it.
    w.Block([](Writer& b) { b.Floats({0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 3.0f}); }); // mLocalTransform
    w.F32(0.0f);                                                // mSubsurfaceScateringRadius
    PutHandle(w, "");                                           // mhSubsurfaceScateringMap
    w.Bool(false);                                              // mOverride3DAlpha
    w.Text("");                                                 // the legacy text
    if (spec.pixelShader)
        w.Text("");
    // The octree comes after the legacy texts and outside any block of its own. For a set without
    // a tree this appends nothing.
    w.Raw(spec.octree);
}

// A map is stored as one block with a count and then key and value pairs. The pairs go out in the
// order given, so a body meant to match a written one must list them in the map's own order.
void PutMembership(Writer& w, std::vector<std::pair<const char*, float>> entries)
{
    w.Block([&](Writer& b) {
        b.U32(static_cast<uint32_t>(entries.size()));
        for (auto& [key, value] : entries)
            b.Sym(key).F32(value);
    });
}

// Puts together a whole mesh body: the members in stored order, then the raw sections. The tests
// read it and compare a written mesh with it byte for byte, so each value here has to be one the
// writer reproduces.
Bytes MeshBody(const MeshSpec& spec)
{
    Writer w;
    w.Block([](Writer& b) { b.Text("hero"); }); // mName
    w.I32(1).Bool(true);                         // mVersion (always written as 1), mbDeformable
    PutBox(w, 2.0f);
    PutSphere(w, 3.0f);
    w.Block([&](Writer& b) { // mTriangleSets
        b.U32(1);
        PutTriangleSet(b, spec);
    });
    w.Block([](Writer& b) { // mVertexAnimations
        b.U32(1);
        b.Sym("blink");
        PutMembership(b, {{"face", 1.0f}});
        b.I32(10).I32(4);
    });
    w.Block([](Writer& b) { // mBonePalettes: one palette of two bones
        b.U32(1);
        // The palette's entries are bone names only. The skeleton index of an entry is left out,
        // since binding fills it in later.
        b.U32(2).Sym("root").Sym("head");
    });
    w.Block([](Writer& b) { // mSkinningData
        b.U32(1);
        b.U32(30).U32(2).U32(0);
        // The bone indices are a bare run of 16-bit values with no count in front of them, unlike
        // the counted arrays around them.
        b.Block([](Writer& i) { i.U16(0).U16(1).U16(0); });
    });
    w.Block([](Writer& b) { // mBoneData: name and texture index, the skeleton index is not stored
        b.U32(1);
        b.Sym("head").U32(0);
    });
    w.Bool(false).Bool(false).Bool(spec.vertexAlpha).Bool(false); // light maps .. has vertex alpha
    w.I32(1).Bool(spec.smoothNormals);                              // strip state, smooth normals
    w.I32(spec.animated).U32(spec.flags);                           // animated count, mFlags
    w.Block([](Writer& b) {                            // mDiffuseTextures
        b.U32(1);
        PutHandle(b, "skin.d3dtx");
        PutBox(b, 1.0f);
        PutSphere(b, 1.5f);
        b.F32(-1.0f).Bool(false).Bool(true);
    });
    // Each empty texture array still takes a block holding a zero count; leaving one out would
    // shift the members after it.
    for (int i = 0; i < 5; ++i) // detail .. specular textures
        w.Block([](Writer& b) { b.U32(0); });
    w.Bool(true).Bool(false).Floats({3.0f, 5.0f, 2.0f}); // toon rendering, toon lighting, outline sizes
    w.Floats({1.0f, 1.0f, 0.5f, 0.5f});                  // mDiffuseScale, mLightMapScale
    w.Block([](Writer& b) { // mToolAnimatedVertexEntries
        b.U32(1);
        b.Sym("face").Sym("lid");
        b.Block([](Writer& i) { i.U32(2).I32(7).I32(9); });
        PutMembership(b, {});
        b.I32(-1);
    });
    w.Block([](Writer& b) { // mToolAnimatedVertexGroupEntries
        b.U32(1);
        // The first symbol is the map key and the second belongs to the entry itself, which is why
        // the name appears twice. The sub-entry below repeats the pattern with its own name.
        b.Sym("face");
        b.Sym("face");
        b.Block([](Writer& s) { // mSubEntries
            s.U32(1);
            s.Sym("lid");
            s.Sym("lid");
            PutMembership(s, {{"face", 0.5f}});
            s.Block([](Writer& i) { i.U32(1).I32(3); });
            s.I32(0).I32(1);
        });
        b.I32(0);
    });
    // The index and vertex sections come after the last member, so their position depends on the
    // length of everything written above.
    w.Raw(spec.sections);
    return w.Get();
}

// A shortcut for a body without sections, where the flags and the second legacy text are all that
// varies.
Bytes MeshBody(uint32_t flags, bool pixelShader)
{
    MeshSpec spec;
    spec.flags = flags;
    spec.pixelShader = pixelShader;
    return MeshBody(spec);
}

using D3DMeshResourceTest = ResourceBytes::Fixture;

// Reads the hand-made body, checks values spread over the members, and writes the mesh again.
// Equal bytes also cover the members that have no check of their own.
TEST_F(D3DMeshResourceTest, AHandMadeMeshLoadsAndWritesBackByteForByte)
{
    for (bool pixelShader : {false, true}) {
        SCOPED_TRACE(pixelShader ? "with the second legacy text" : "one legacy text");
        const Bytes body = MeshBody(0, pixelShader);
        D3DMesh mesh;
        ASSERT_TRUE(ResourceBytes::Read(mesh, body, MeshEntries()));
        EXPECT_STREQ(mesh.mName.c_str(), "hero");
        EXPECT_EQ(mesh.mVersion, 1);
        EXPECT_EQ(mesh.mBoundingBox.mMax, Vector3(2.0f, 2.0f, 2.0f));
        EXPECT_EQ(mesh.mBoundingSphere.mRadius, 3.0f);
        ASSERT_EQ(mesh.mTriangleSets.GetSize(), 1);
        const D3DMesh::TriangleSet& set = mesh.mTriangleSets[0];
        EXPECT_EQ(set.mVertexShaderName, Symbol("vs_skin"));
        EXPECT_EQ(set.mNumPrimitives, 12);
        EXPECT_STREQ(set.mhDiffuseMap.GetObjectName().c_str(), "skin.d3dtx");
        EXPECT_TRUE(set.mhSpecularColorMap.IsEmpty());
        EXPECT_EQ(set.mTriStrips.GetSize(), 3);
        EXPECT_EQ(set.mfEccentricity, 0.25f);
        EXPECT_EQ(set.mAlphaMode, RenderDevice::kBlendAlphaSubtract);
        EXPECT_EQ(set.mToonNumShades, D3DMesh::TriangleSet::kNumToonShadesUseTexture);
        EXPECT_STREQ(set.mToonSphericalNormalBoneName.c_str(), "neck");
        EXPECT_EQ(set.mLocalTransform.mTrans, Vector3(1.0f, 2.0f, 3.0f));
        ASSERT_EQ(mesh.mVertexAnimations.GetSize(), 1);
        EXPECT_EQ(mesh.mVertexAnimations[0].mResourceGroupMembership.at(Symbol("face")), 1.0f);
        ASSERT_EQ(mesh.mBonePalettes.GetSize(), 1);
        ASSERT_EQ(mesh.mBonePalettes[0].GetSize(), 2);
        EXPECT_EQ(mesh.mBonePalettes[0][1].mBoneName, Symbol("head"));
        ASSERT_EQ(mesh.mSkinningData.GetSize(), 1);
        EXPECT_EQ(mesh.mSkinningData[0].mBoneIndex[1], 1);
        ASSERT_EQ(mesh.mBoneData.GetSize(), 1);
        // Zero after loading, because the index is not among the stored fields and keeps its
        // default until a skeleton is bound.
        EXPECT_EQ(mesh.mBoneData[0].mSkeletonIndex, 0u);
        ASSERT_EQ(mesh.mDiffuseTextures.GetSize(), 1);
        EXPECT_TRUE(mesh.mDiffuseTextures[0].mbHasNonLightmap);
        EXPECT_EQ(mesh.mLightMapScale.x, 0.5f);
        ASSERT_EQ(mesh.mToolAnimatedVertexEntries.GetSize(), 1);
        EXPECT_EQ(mesh.mToolAnimatedVertexEntries[0].mBufferIndices.GetSize(), 2);
        ASSERT_EQ(mesh.mToolAnimatedVertexGroupEntries.size(), 1u);
        const D3DMesh::AnimatedVertexGroupEntry& group = mesh.mToolAnimatedVertexGroupEntries.at(Symbol("face"));
        ASSERT_EQ(group.mSubEntries.size(), 1u);
        EXPECT_EQ(group.mSubEntries.at(Symbol("lid")).mNumVertices, 1);

        // The skeleton indices are filled by binding and never written.
        mesh.mBoneData[0].mSkeletonIndex = 9;
        mesh.mBonePalettes[0][0].mSkeletonIndex = 4;
        // Both indices were changed just above, so equal bytes prove that the writer leaves them
        // out.
        EXPECT_EQ(ResourceBytes::Write(mesh), body);
    }
}

TEST_F(D3DMeshResourceTest, ACountLargerThanTheDataFailsWithAMessage)
{
    Bytes body = MeshBody(0, false);
    // The triangle-set count: after the name block, version, flag, box and sphere block.
    const size_t at = (4 + 4 + 4) + 4 + 1 + 24 + (4 + 16) + 4;
    // The offset adds up to 12 + 4 + 1 + 24 + 20 + 4 = 65, the low byte of a count of 1. If the
    // members before it ever change size, this stops the test before it damages some other byte.
    ASSERT_EQ(body[at], 1);
    // Sets the highest byte of the little-endian count, turning 1 into 0x7F000001. That is over
    // two thousand million sets and still positive as a signed number, so a check for negative
    // counts would not catch it.
    body[at + 3] = 0x7F;
    // The capture has to exist before the read, or the message would be gone by the time it is
    // looked for.
    ConsoleCaptureBase console;
    D3DMesh mesh;
    EXPECT_FALSE(ResourceBytes::Read(mesh, body, MeshEntries(), "hero.d3dmesh"));
    EXPECT_TRUE(console.Has("hero.d3dmesh"));
}

// Checks the descriptions themselves and not a loaded object: the extension, which types are
// written without a block, the number of members, and the value names of the enumerated ones.
TEST_F(D3DMeshResourceTest, DescriptionsGiveTheStoredFormAndTheValueNames)
{
    MetaClassDescription* mesh = MetaClassDescriptionStore<D3DMesh>::Get();
    EXPECT_STREQ(mesh->mpExt, "d3dmesh");
    EXPECT_EQ(mesh->mFlags & 0x200000u, 0x200000u);
    EXPECT_EQ(MetaClassDescriptionStore<BoundingBox>::Get()->mFlags & eMetaFlag_NotBlocked,
              uint32_t(eMetaFlag_NotBlocked));
    EXPECT_EQ(MetaClassDescriptionStore<Sphere>::Get()->mFlags & eMetaFlag_NotBlocked, 0u);

    struct Enumerated {
        const char* mpMember;
        size_t mCount;
        std::pair<std::string, int32_t> mFirst;
        std::pair<std::string, int32_t> mLast;
    };
    // The names form a linked list that runs from the highest value down to 0, so the front of
    // mAlphaMode's ten names is 9 and the back is 0. Checking both ends and the count catches a
    // missing name and a reversed list.
    const Enumerated kCases[] = {
        {"mAlphaMode", 10, {"RenderDevice::kBlendAlphaSubtract", 9}, {"RenderDevice::kBlendNormal", 0}},
        {"mToonNumShades", 7, {"TriangleSet::kNumToonShadesUseTexture", 6}, {"TriangleSet::kNumToonShades7", 0}},
        {"mUVGenMode", 2, {"TriangleSet::eUVGENPositionCameraSpace", 1}, {"TriangleSet::eUVGENDefault", 0}},
    };
    MetaClassDescription* set = MetaClassDescriptionStore<D3DMesh::TriangleSet>::Get();
    int members = 0;
    // The members are chained in a list without a stored count, so they are counted by walking it.
    // Adding a member to the set also means extending the fixture's writer.
    for (MetaMemberDescription* m = set->mpFirstMember; m != nullptr; m = m->mpNextMember)
        ++members;
    EXPECT_EQ(members, 68);
    for (const Enumerated& c : kCases) {
        SCOPED_TRACE(c.mpMember);
        MetaMemberDescription* member = set->GetMemberDescription(c.mpMember);
        ASSERT_NE(member, nullptr);
        // Without this bit the member would not be marked as an enumerated value, even if a list
        // of names hangs from it.
        EXPECT_EQ(member->mFlags & eMemberFlag_EnumValue, uint32_t(eMemberFlag_EnumValue));
        std::vector<std::pair<std::string, int32_t>> names;
        for (auto* e = static_cast<MetaEnumDescription*>(member->mpValueNames); e != nullptr; e = e->mpNext)
            names.emplace_back(e->mpEnumName, e->mEnumIntValue);
        ASSERT_EQ(names.size(), c.mCount);
        EXPECT_EQ(names.front(), c.mFirst);
        EXPECT_EQ(names.back(), c.mLast);
    }
}

// Creates records through their descriptions as well as directly, because a description's New has
// to give the same defaults as the constructor.
TEST_F(D3DMeshResourceTest, NewRecordsHoldTheirDefaults)
{
    auto make = [](MetaClassDescription* type) { return type->New(); };
    auto* skin = static_cast<D3DMesh::SkinningEntry*>(make(MetaClassDescriptionStore<D3DMesh::SkinningEntry>::Get()));
    EXPECT_EQ(skin->mNumVerts + skin->mBoneCount + skin->mTextureIndex, 0u);
    MetaClassDescriptionStore<D3DMesh::SkinningEntry>::Get()->Delete(skin);
    auto* group = static_cast<D3DMesh::AnimatedVertexGroupEntry*>(
        make(MetaClassDescriptionStore<D3DMesh::AnimatedVertexGroupEntry>::Get()));
    EXPECT_EQ(group->mVertexOffset, -1);
    EXPECT_TRUE(group->mSubEntries.empty());
    MetaClassDescriptionStore<D3DMesh::AnimatedVertexGroupEntry>::Get()->Delete(group);
    const D3DMesh::AnimatedVertexSubGroupEntry sub;
    EXPECT_EQ(sub.mVertexOffset, -1);
    EXPECT_EQ(sub.mNumVertices, -1);
    const D3DMesh::Texture texture;
    EXPECT_EQ(texture.mMaxObjAreaPerUVArea, -1.0f);

    // A copy of a mesh holds its own arrays and takes new texture references.
    D3DMesh source;
    source.mDiffuseTextures.Add(D3DMesh::Texture());
    source.mDiffuseTextures[0].mName = Handle<Z4Texture>(String("skin.d3dtx"));
    // Keeps the record the handle refers to, so that its handle count can be watched while the
    // mesh copy comes and goes.
    HandleObjectInfo* record = source.mDiffuseTextures[0].mName.GetHandleObjectInfo();
    const int32_t handles = record->GetHandleCount();
    void* copy = MetaClassDescriptionStore<D3DMesh>::Get()->New();
    // Ends the life of the new object but keeps its storage, so that CopyConstruct can build the
    // copy in the same place. Without this step the first object's members would be overwritten
    // without being destroyed.
    MetaClassDescriptionStore<D3DMesh>::Get()->Destroy(copy);
    MetaClassDescriptionStore<D3DMesh>::Get()->CopyConstruct(copy, &source);
    EXPECT_EQ(record->GetHandleCount(), handles + 1);
    MetaClassDescriptionStore<D3DMesh>::Get()->Delete(copy);
    // Deleting the copy has to give back the one reference it took, which returns the count to
    // where it started.
    EXPECT_EQ(record->GetHandleCount(), handles);
}

// Reads a map with the key "b" given twice, as 1 and then as 3. Two entries remain, "b" holds 3,
// and writing gives a count of 2 and not the 3 that was read.
TEST_F(D3DMeshResourceTest, GroupMembershipMapsKeepTheLastOfARepeatedKeyAndWriteInKeyOrder)
{
    Writer w;
    w.U32(3).Sym("b").F32(1.0f).Sym("a").F32(2.0f).Sym("b").F32(3.0f); // count, then key and value
    Map<Symbol, float> map;
    ASSERT_TRUE(ResourceBytes::Read(map, w.Get(), MeshEntries()));
    ASSERT_EQ(map.size(), 2u);
    EXPECT_EQ(map.at(Symbol("b")), 3.0f);
    EXPECT_EQ(map.at(Symbol("a")), 2.0f);
    // The order of symbols is whatever their operator< says, which need not be alphabetical. The
    // test asks for it and builds the expected bytes to match.
    const bool aFirst = Symbol("a") < Symbol("b");
    Writer expected;
    expected.U32(2);
    if (aFirst)
        expected.Sym("a").F32(2.0f).Sym("b").F32(3.0f);
    else
        expected.Sym("b").F32(3.0f).Sym("a").F32(2.0f);
    EXPECT_EQ(ResourceBytes::Write(map), expected.Get());
}

// ---- Index and vertex sections, octrees ----------------------------------------------

using VC = Z4VertexComponent;

// The index-buffer members: locked flag, format, count, flags, usage.
void PutIndexMembers(Writer& w, int32_t count, uint32_t flags)
{
    // The fields take 1 + 4 * 4 = 17 bytes, and the index data follows at once. The format is
    // fixed to 16-bit here, so tests of other formats write these members themselves.
    w.Bool(false).I32(Z4IndexBuffer::kFormat16).I32(count).U32(flags).I32(0);
}

// The vertex-buffer members: count, vertex size, role code, flags, usage,
// then the twelve components (offset, count, type) in one block, one of them
// declared.
void PutVertexMembers(Writer& w, int32_t verts, int32_t size, int32_t role, int32_t slot, uint32_t count,
                      int32_t type)
{
    w.I32(verts).I32(size).I32(role).U32(0).I32(0);
    w.Block([&](Writer& b) {
        for (int32_t s = 0; s < 12; ++s) {
            // The undeclared slots are written too, with a count of 0 and no type, so the block
            // has the same length whichever slot is in use.
            if (s == slot)
                b.U32(0).U32(count).I32(type);
            else
                b.U32(0).U32(0).I32(VC::eVTypeNone);
        }
    });
}

// A quad of four vertices and two triangles: the index section and the
// position, normal, blend-index, texture-coordinate, vertex-alpha and
// smooth-normal sections, in the file's order.
constexpr uint32_t kQuadFlags = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x800;

// Two triangles, 0 1 2 and 0 2 3, that share the diagonal from 0 to 2. Later tests look at the
// last two values, 2 and 3.
Bytes QuadIndices()
{
    Writer w;
    PutIndexMembers(w, 6, 0);
    w.U16(0).U16(1).U16(2).U16(0).U16(2).U16(3);
    return w.Get();
}

// The order of the sections is fixed by the file and does not follow the slot numbers or the flag
// bits: texture coordinates come after the blend indices, and smooth normals come last.
Bytes QuadVertices()
{
    Writer w;
    PutVertexMembers(w, 4, 12, 1, 0, 3, VC::eVTypeFloat); // positions
    // The corners of a unit square in the plane z = 0: (0,0), (1,0), (1,1) and (0,1). The painting
    // test depends on their distances from the origin.
    w.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    PutVertexMembers(w, 4, 12, 2, 2, 3, VC::eVTypeFloat); // normals
    w.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    PutVertexMembers(w, 4, 4, 5, 4, 4, VC::eVTypeU8); // blend indices
    // Four bytes for each vertex, low byte first, so 0x03020100 is stored as the indices 0, 1, 2,
    // 3.
    w.U32(0x03020100).U32(0).U32(0).U32(0x01010101);
    PutVertexMembers(w, 4, 8, 3, 1, 2, VC::eVTypeFloat); // texture coordinates 0
    w.Floats({0, 0, 1, 0, 1, 1, 0, 1});
    PutVertexMembers(w, 4, 4, 6, 5, 1, VC::eVTypeFloat); // vertex alpha
    // Four different values, so that reading the wrong vertex is noticed. Their sum of 1.75 gives
    // the average the load test expects.
    w.Floats({1.0f, 0.5f, 0.25f, 0.0f});
    PutVertexMembers(w, 4, 12, 2, 8, 3, VC::eVTypeFloat); // smooth normals
    w.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    return w.Get();
}

// A spec whose parts agree with each other: 2 triangles for 6 indices, both support flags on, and
// a section for each flag bit. The damage tests start from it and break one thing at a time.
MeshSpec QuadSpec()
{
    MeshSpec spec;
    spec.flags = kQuadFlags;
    spec.triangles = 2;
    spec.vertexAlpha = true;
    spec.smoothNormals = true;
    spec.sections = QuadIndices();
    const Bytes vertices = QuadVertices();
    spec.sections.insert(spec.sections.end(), vertices.begin(), vertices.end());
    return spec;
}

// An octree stored after a set: one buffer, a root with children, each
// child one triangle at index 3·i of buffer bufferOfChild(i).
Bytes Octree(int32_t badChild = -1)
{
    Writer w;
    // One buffer, so 0 is the valid buffer number. A bad child gets number 2, which points
    // outside.
    w.I32(1); // mNumIndexBuffers
    auto node = [&](float lo, float hi, bool children, int32_t begin, int32_t prims, int32_t id) {
        w.Floats({lo, lo, lo, hi, hi, hi});      // mBoundingBox, without a block
        // A node has an index buffer just when it is a leaf with triangles; the root, which has
        // children, gets false.
        w.Bool(!children && prims > 0);            // mbHasIndexBuffer
        w.Bool(children);                          // mbHasChildren
        w.I32(children ? 4 : 0).F32(0.0f);         // duplicated triangles, their percentage
        w.I32(begin).I32(prims).I32(id);           // mBeginIndex, mNumPrimitives, mIndexBufferID
    };
    node(0.0f, 2.0f, true, 0, 0, 0);
    // Child i covers three indices from 3 * i. The last one starts at 21 and ends at 24, exactly
    // the length of the buffer below.
    for (int32_t i = 0; i < 8; ++i)
        node(0.0f, 1.0f, false, 3 * i, 1, i == badChild ? 2 : 0);
    w.I32(24); // the buffer's mNumIndex, then its indices
    // The values repeat 0 to 3, so they stay within the quad's four vertices; position 5 holds 1.
    for (int32_t i = 0; i < 24; ++i)
        w.U16(uint16_t(i % 4));
    return w.Get();
}

// For tests whose meshes hold device buffers. It brings up a windowed device and an object cache,
// which the plain resource fixture does not do.
class D3DMeshBuffersTest : public RenderTest::DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        mpCache = new ObjCacheMgr();
    }
    void TearDown() override
    {
        // The cache goes before the device, the reverse of the order in SetUp, so that what it
        // still holds can be released while the device exists.
        delete mpCache;
        DeviceFixture::TearDown();
    }

    // Starts as null because a failed assertion in SetUp returns before the cache is made, and
    // TearDown then deletes a null pointer, which does nothing.
    ObjCacheMgr* mpCache = nullptr;
};

TEST_F(D3DMeshBuffersTest, AMeshWithBuffersLoadsEveryFieldAndWritesBackByteForByte)
{
    const Bytes body = MeshBody(QuadSpec());
    D3DMesh mesh;
    ASSERT_TRUE(ResourceBytes::Read(mesh, body, MeshEntries()));
    EXPECT_EQ(mesh.GetVertexCount(), 4);
    ASSERT_NE(mesh.GetIndexBuffer(), nullptr);
    // The indices are read between Lock and Unlock, and the check after Unlock makes sure that the
    // flag, itself a stored member, is cleared again.
    ASSERT_TRUE(mesh.GetIndexBuffer()->Lock());
    EXPECT_EQ(mesh.GetIndexBuffer()->GetIndex(4), 2);
    EXPECT_EQ(mesh.GetIndexBuffer()->GetIndex(5), 3);
    mesh.GetIndexBuffer()->Unlock();
    EXPECT_FALSE(mesh.GetIndexBuffer()->mbLocked);

    // Each buffer has its role and declares its component.
    const struct {
        // Normals and smooth normals share role 2 and differ in the slot alone, 2 against 8. The
        // role by itself therefore does not tell the two buffers apart.
        D3DMesh::BufferIndex buffer;
        int32_t role, slot;
    } kRoles[] = {{D3DMesh::eBufferPosition, 1, 0},      {D3DMesh::eBufferNormal, 2, 2},
                  {D3DMesh::eBufferBlendIndex, 5, 4},    {D3DMesh::eBufferTexCoord0, 3, 1},
                  {D3DMesh::eBufferVertexAlpha, 6, 5},   {D3DMesh::eBufferSmoothNormal, 2, 8}};
    for (const auto& c : kRoles) {
        SCOPED_TRACE(c.slot);
        ASSERT_NE(mesh.GetBuffer(c.buffer), nullptr);
        EXPECT_EQ(mesh.GetBuffer(c.buffer)->mType, c.role);
        EXPECT_TRUE(mesh.HasComponent(c.slot));
        EXPECT_EQ(mesh.GetComponentBuffer(c.slot), mesh.GetBuffer(c.buffer));
    }
    EXPECT_FALSE(mesh.HasComponent(6));
    EXPECT_FALSE(mesh.HasComponent(3)); // no blend weights
    EXPECT_EQ(mesh.GetTexCoordBuffer(0), mesh.GetBuffer(D3DMesh::eBufferTexCoord0));

    float rows[4][3] = {};
    // 12 is the byte size of one row of three floats and 4 is the number of vertices. Row 2 is
    // then the corner (1, 1, 0).
    ASSERT_TRUE(mesh.GetBuffer(D3DMesh::eBufferPosition)->GetComponentValues(&rows[0][0], 12, 4, 0));
    EXPECT_EQ(rows[2][0], 1.0f);
    EXPECT_EQ(rows[2][1], 1.0f);
    EXPECT_EQ(mesh.GetVertexAlpha(1), 0.5f);
    EXPECT_FLOAT_EQ(mesh.GetAverageVertexAlpha(), 1.75f / 4.0f);

    // The four animated vertices' rest positions and normals.
    ASSERT_NE(mesh.mPositionBaseSample.mpData.Get(), nullptr);
    // The sample holds as many vertices as the mesh's animated count, which the fixture sets to 4.
    EXPECT_EQ(mesh.mPositionBaseSample.mpData->mNumVerts, 4);
    EXPECT_EQ(mesh.mPositionBaseSample.mpData->GetVertex(3)[1], 1.0f);
    ASSERT_NE(mesh.mNormalBaseSample.mpData.Get(), nullptr);
    EXPECT_EQ(mesh.mNormalBaseSample.mpData->GetVertex(0)[2], 1.0f);

    // Sizes for the cache: every device buffer counts as video memory.
    Ptr<HandleObjectInfo> record =
        HandleObjectInfo::Create(String("quad.d3dmesh"), MetaClassDescriptionStore<D3DMesh>::Get(), nullptr);
    mesh.ReportSizes(record.Get());
    EXPECT_GT(record->GetVramSizeKB(), 0);
    EXPECT_GT(record->GetHeapSizeKB(), 0);

    // The checks above have locked the buffers and read from them; none of that may change what is
    // written.
    EXPECT_EQ(ResourceBytes::Write(mesh), body);

    // A copy owns copies of the buffers.
    D3DMesh copy(mesh);
    // Different pointers show that the buffer was duplicated. The checks after this make sure that
    // its contents came along.
    ASSERT_NE(copy.GetBuffer(D3DMesh::eBufferPosition), mesh.GetBuffer(D3DMesh::eBufferPosition));
    EXPECT_EQ(copy.GetVertexAlpha(2), 0.25f);
    EXPECT_EQ(ResourceBytes::Write(copy), body);
}

TEST_F(D3DMeshBuffersTest, WritingRecomputesTheSectionBitsAndGatedSectionsStayOut)
{
    D3DMesh mesh;
    ASSERT_TRUE(ResourceBytes::Read(mesh, MeshBody(QuadSpec()), MeshEntries()));
    // Removes a section from the middle of the file while its bit is still set in the loaded
    // flags. The writer has to derive the bits from the buffers present, or a reader would look
    // for a section that is not there.
    mesh.SetBuffer(D3DMesh::eBufferTexCoord0, nullptr);
    const Bytes written = ResourceBytes::Write(mesh);
    ASSERT_FALSE(written.empty());
    D3DMesh again;
    ASSERT_TRUE(ResourceBytes::Read(again, written, MeshEntries()));
    // 0x86F without 0x40 leaves 0x82F.
    EXPECT_EQ(again.mFlags.Get(), kQuadFlags & ~0x40u);
    EXPECT_EQ(again.GetBuffer(D3DMesh::eBufferTexCoord0), nullptr);
    // Vertex alpha follows the removed section, so finding it shows that the reader did not lose
    // its place.
    EXPECT_NE(again.GetBuffer(D3DMesh::eBufferVertexAlpha), nullptr);

    // Bit 0x800 and 0x8 without the support flags: no such sections are read.
    MeshSpec spec = QuadSpec();
    // The flag word keeps bits 0x8 and 0x800, while the two support flags are off and the sections
    // are left out of the data. A reader that went by the bits alone would run past the end.
    spec.vertexAlpha = false;
    spec.smoothNormals = false;
    Bytes cut = QuadIndices();
    Writer w;
    PutVertexMembers(w, 4, 12, 1, 0, 3, VC::eVTypeFloat);
    w.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0});
    PutVertexMembers(w, 4, 12, 2, 2, 3, VC::eVTypeFloat);
    w.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    PutVertexMembers(w, 4, 4, 5, 4, 4, VC::eVTypeU8);
    w.U32(0).U32(0).U32(0).U32(0);
    PutVertexMembers(w, 4, 8, 3, 1, 2, VC::eVTypeFloat);
    w.Floats({0, 0, 1, 0, 1, 1, 0, 1});
    cut.insert(cut.end(), w.Get().begin(), w.Get().end());
    spec.sections = cut;
    D3DMesh gated;
    ASSERT_TRUE(ResourceBytes::Read(gated, MeshBody(spec), MeshEntries()));
    EXPECT_EQ(gated.GetBuffer(D3DMesh::eBufferVertexAlpha), nullptr);
    EXPECT_EQ(gated.GetBuffer(D3DMesh::eBufferSmoothNormal), nullptr);
    // Without a vertex-alpha buffer a vertex counts as fully opaque.
    EXPECT_EQ(gated.GetVertexAlpha(0), 1.0f);

    // A mesh without sections has no vertices.
    D3DMesh empty;
    ASSERT_TRUE(ResourceBytes::Read(empty, MeshBody(0, false), MeshEntries()));
    EXPECT_EQ(empty.GetVertexCount(), 0);
    EXPECT_EQ(empty.GetIndexBuffer(), nullptr);
}

// Reads indices stored as differences and checks them against the plain quad, both one by one and
// through the bytes written back.
TEST_F(D3DMeshBuffersTest, CompressedIndicesAreDecodedAndWrittenBackDecoded)
{
    MeshSpec spec = QuadSpec();
    Writer w;
    PutIndexMembers(w, 6, Z4IndexBuffer::kFlagCompressed);
    // First index 0, then one group of width 2 and run 5: +1 +1 -2 +2 +1.
    ResourceBytes::BitWriter bits;
    // The group header is a width of 2 in 4 bits and a run of 5 in 7 bits. Each difference then
    // takes a sign bit and two bits of magnitude, 26 bits in all.
    bits.Put(2, 4).Put(5, 7);
    // Starting from 0, the differences lead to 1, 2, 0, 2 and 3, which are the quad's indices. A
    // sign of 1 means the magnitude is subtracted.
    for (auto [sign, magnitude] : {std::pair{0, 1}, {0, 1}, {1, 2}, {0, 2}, {0, 1}})
        bits.Put(uint32_t(sign), 1).Put(uint32_t(magnitude), 2);
    // The first index is stored whole, then the size of the packed data in bytes, then the data
    // itself.
    w.U16(0).U32(uint32_t(bits.Get().size())).Raw(bits.Get());
    const Bytes vertices = QuadVertices();
    spec.sections = w.Get();
    spec.sections.insert(spec.sections.end(), vertices.begin(), vertices.end());
    D3DMesh mesh;
    ASSERT_TRUE(ResourceBytes::Read(mesh, MeshBody(spec), MeshEntries()));
    ASSERT_TRUE(mesh.GetIndexBuffer()->Lock());
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < 6; ++i)
        indices.push_back(mesh.GetIndexBuffer()->GetIndex(i));
    mesh.GetIndexBuffer()->Unlock();
    EXPECT_EQ(indices, (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));

    // The members and the index fields are written, the indices as plain
    // 16-bit values under a flag word without the compressed bit: the same
    // quad with its indices stored raw.
    EXPECT_EQ(ResourceBytes::Write(mesh), MeshBody(QuadSpec()));
    EXPECT_TRUE(mesh.GetIndexBuffer()->IsCompressed()) << "the loaded buffer keeps its own flags";
}

// Only format 101 is 16-bit; any other stores four bytes an index.
TEST_F(D3DMeshBuffersTest, AnIndexFormatOtherThan16BitReadsFourBytesAnIndex)
{
    // The value 7 has no name among the formats and must be treated like the 32-bit one. It is
    // also kept as it is in mFormat.
    for (int32_t format : {Z4IndexBuffer::kFormat32, 7}) {
        SCOPED_TRACE(format);
        MeshSpec spec = QuadSpec();
        Writer w;
        w.Bool(false).I32(format).I32(6).U32(0).I32(0); // locked, format, count, flags, usage
        for (uint32_t index : {0u, 1u, 2u, 0u, 2u, 3u})
            w.U32(index);
        const Bytes vertices = QuadVertices();
        spec.sections = w.Get();
        spec.sections.insert(spec.sections.end(), vertices.begin(), vertices.end());
        D3DMesh mesh;
        ASSERT_TRUE(ResourceBytes::Read(mesh, MeshBody(spec), MeshEntries()));
        EXPECT_EQ(mesh.GetIndexBuffer()->mFormat, format);
        EXPECT_EQ(mesh.GetIndexBuffer()->GetIndexSize(), 4);
        EXPECT_EQ(mesh.GetVertexCount(), 4) << "the vertex sections follow the 24 index bytes";
        // Slot 8 belongs to the last section, so its presence means that each section before it
        // was read at the right place.
        ASSERT_NE(mesh.GetComponentBuffer(8), nullptr);
    }
}

// Loads the tree that follows the triangle set, looks at the root, one child and the buffer, and
// writes it back unchanged.
TEST_F(D3DMeshBuffersTest, AStoredOctreeLoadsAndWritesBack)
{
    MeshSpec spec = QuadSpec();
    spec.octree = Octree();
    const Bytes body = MeshBody(spec);
    D3DMesh mesh;
    ASSERT_TRUE(ResourceBytes::Read(mesh, body, MeshEntries()));
    const Octree_Triangles* tree = mesh.mTriangleSets[0].GetOctree();
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->mNumIndexBuffers, 1);
    ASSERT_TRUE(tree->GetRoot()->mbHasChildren);
    EXPECT_EQ(tree->GetRoot()->mNumDuplicatedTrianges, 4);
    const Octree_Triangles::OTNode& child = *tree->GetRoot()->mChildren[5];
    EXPECT_TRUE(child.mbHasIndexBuffer);
    // Child 5 starts at 3 * 5 = 15.
    EXPECT_EQ(child.mBeginIndex, 15);
    EXPECT_EQ(child.mBoundingBox.mMax, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(tree->GetIndexBuffer(0)->mNumIndex, 24);
    EXPECT_EQ(tree->GetIndexBuffer(0)->mData[5], 1);
    EXPECT_EQ(ResourceBytes::Write(mesh), body);

    // Copies of the set own their trees.
    D3DMesh::TriangleSet copy = mesh.mTriangleSets[0];
    ASSERT_NE(copy.GetOctree(), nullptr);
    // A shared tree would be released by two owners, so the copy has to hold one of its own.
    EXPECT_NE(copy.GetOctree(), tree);
}

// Sets the flag by hand on a set that loaded without a tree. Written as it stands, the flag would
// promise data that does not follow, so the writer gives back nothing.
TEST_F(D3DMeshBuffersTest, ASetMarkedAsHavingAnOctreeItLacksIsNotWritten)
{
    D3DMesh mesh;
    ASSERT_TRUE(ResourceBytes::Read(mesh, MeshBody(QuadSpec()), MeshEntries()));
    ASSERT_EQ(mesh.mTriangleSets[0].GetOctree(), nullptr);
    mesh.mTriangleSets[0].mbHasOctree = true;
    EXPECT_TRUE(ResourceBytes::Write(mesh).empty()) << "a mesh is written whole or not at all";
    EXPECT_TRUE(mConsole.Has("a set marked as having an octree has none"));
}

TEST_F(D3DMeshBuffersTest, DamagedFilesAreRefusedWithAMessage)
{
    // Starts each case from the valid quad and applies one change, so that the refusal can be
    // traced to that change.
    auto with = [](auto change) {
        MeshSpec spec = QuadSpec();
        change(spec);
        return MeshBody(spec);
    };
    const struct {
        const char* name;
        Bytes body;
        const char* message;
    } cases[] = {
        {"more indices than the file holds",
         with([](MeshSpec& s) {
             Writer w;
             // Fifty million 16-bit indices would need 100 million bytes and two are given. The
             // count has to be checked against the data left before memory is taken for it.
             PutIndexMembers(w, 50000000, 0);
             w.U16(0);
             s.sections = w.Get();
             // Just the index bit, as no vertex sections follow in this case.
             s.flags = 0x1;
         }),
         "indices do not fit"},
        {"a position stride narrower than three floats",
         with([](MeshSpec& s) {
             Writer w;
             // The component declares three floats, 12 bytes, in a vertex of 8. The data itself is
             // complete at 4 * 8 = 32 bytes, so the narrow vertex is the fault to be found and not
             // a short file.
             PutVertexMembers(w, 4, 8, 1, 0, 3, VC::eVTypeFloat);
             w.Floats({0, 0, 1, 0, 1, 1, 0, 1});
             s.sections = w.Get();
             s.flags = 0x2;
         }),
         "the position buffer has 8-byte vertices, too small for its 12-byte values"},
        {"a blend-index stride narrower than four bytes",
         with([](MeshSpec& s) {
             Writer w;
             // Four one-byte indices do not fit a 2-byte vertex. Again all 4 * 2 = 8 bytes are
             // present.
             PutVertexMembers(w, 4, 2, 5, 4, 4, VC::eVTypeU8);
             w.U32(0).U32(0);
             s.sections = w.Get();
             s.flags = 0x20;
         }),
         "the blend index buffer has 2-byte vertices"},
        {"an octree node outside its buffers", with([](MeshSpec& s) { s.octree = Octree(3); }),
         "points outside its index buffers"},
        {"a triangle set beyond the index data", with([](MeshSpec& s) { s.triangles = 3; }),
         "triangle set 0 (3 triangles from index 0) lies outside the 6 indices"},
        {"more animated vertices than vertices", with([](MeshSpec& s) { s.animated = 5; }),
         "5 animated vertices but 4 in the position buffer"},
    };
    // Each case has to fail, give its own message and name the file. The last cases break
    // agreements between parts: 3 triangles need 9 of 6 indices, and 5 animated vertices need more
    // than 4 positions.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        D3DMesh mesh;
        EXPECT_FALSE(ResourceBytes::Read(mesh, c.body, MeshEntries(), "damaged.d3dmesh"));
        EXPECT_TRUE(mConsole.Has(c.message));
        EXPECT_TRUE(mConsole.Has("damaged.d3dmesh"));
    }
}

TEST_F(D3DMeshBuffersTest, LoadingGroupsTheSetsByDiffuseTextureAndComputesTheRanges)
{
    D3DMesh source;
    source.mName = "crate";
    // The position range is one pair of numbers for all three axes: the smallest component of the
    // minimum, -3, and the largest of the maximum, 4.
    source.mBoundingBox.mMin = Vector3(-3.0f, -1.0f, -2.0f);
    source.mBoundingBox.mMax = Vector3(1.0f, 4.0f, 2.0f);
    for (const char* texture : {"wood.d3dtx", "unused.d3dtx", "metal.d3dtx"}) {
        D3DMesh::Texture entry;
        entry.mName = Handle<Z4Texture>(String(texture));
        source.mDiffuseTextures.Add(entry);
    }
    // Sets 0 and 3 use texture 2 and set 1 uses texture 0. The indices 7 and -1 name no entry in
    // the list of three, so those sets end up in no batch.
    for (int32_t t : {2, 0, 7, 2, -1}) {
        D3DMesh::TriangleSet set;
        set.mDiffuseTextureIndex = t;
        source.mTriangleSets.Add(set);
    }
    // The batches are worked out while loading, so the mesh goes through its stored form and is
    // checked on the object read back.
    const Bytes body = ResourceBytes::Write(source);
    ASSERT_FALSE(body.empty());
    D3DMesh mesh;
    ASSERT_TRUE(ResourceBytes::Read(mesh, body, MeshEntries()));
    EXPECT_EQ(mesh.GetPositionRangeMin(), -3.0f);
    EXPECT_EQ(mesh.GetPositionRangeMax(), 4.0f);

    const auto& batches = mesh.GetBatches();
    // There is one slot for each diffuse texture, so a batch is found by texture index and a slot
    // may be null.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_EQ(batches[1], nullptr) << "a texture no set uses has no batch";
    ASSERT_NE(batches[2], nullptr);
    // The batch goes by the texture's name without its extension. The same short name starts each
    // of its property keys.
    EXPECT_EQ(batches[2]->mTextureSymbol, Symbol("metal"));
    ASSERT_EQ(batches[2]->mTriangleSetIndices.GetSize(), 2);
    EXPECT_EQ(batches[2]->mTriangleSetIndices[0], 0);
    EXPECT_EQ(batches[2]->mTriangleSetIndices[1], 3);
    ASSERT_NE(batches[0], nullptr);
    EXPECT_EQ(batches[0]->mTriangleSetIndices.GetSize(), 1);

    // The batch's run-time set holds its keys under the texture's name and
    // is registered as a resource.
    PropertySet& props = batches[2]->GetProperties();
    EXPECT_TRUE(props.mPropertyFlags.Has(PropertySet::eRuntimeSet));
    // Each key is made of the texture's short name, " - " and the key name, for example "metal -
    // Alpha", so keys of different textures do not collide.
    for (const char* key : D3DMesh::kBatchKeyNames)
        EXPECT_TRUE(props.ExistKey(Symbol((std::string("metal - ") + key).c_str()), false)) << key;
    // Their defaults show the texture unchanged: opaque, unscaled, unmoved,
    // the set's own glow.
    struct Default {
        const char* mKey;
        float mValue;
    };
    for (const Default& d : {Default{"Alpha", 1.0f}, Default{"Scale U", 1.0f}, Default{"Scale V", 1.0f},
                             Default{"Glow Intensity", -1.0f}, Default{"Move U", 0.0f}, Default{"Rotate", 0.0f},
                             Default{"Shear Origin V", 0.0f}}) {
        // A value that none of the defaults has, so a lookup that leaves it untouched cannot pass
        // for a match.
        float value = 99.0f;
        EXPECT_TRUE(props.GetKeyValue<float>(Symbol((std::string("metal - ") + d.mKey).c_str()), &value, false));
        EXPECT_EQ(value, d.mValue) << d.mKey;
    }
    EXPECT_TRUE(mpCache->HasCachedObject(String("\"crate:metal\" Mesh Properties")));

    // A small box keeps the ranges at their bounds.
    D3DMesh small;
    small.mBoundingBox.mMin = Vector3(0.1f, 0.2f, 0.3f);
    small.mBoundingBox.mMax = Vector3(0.2f, 0.3f, 0.4f);
    // The result is dropped on purpose: writing also computes the ranges, which is what this part
    // needs. The box runs from 0.1 to 0.4, yet the range comes out as -0.5 to 0.5.
    ResourceBytes::Write(small);
    EXPECT_EQ(small.GetPositionRangeMin(), -0.5f);
    EXPECT_EQ(small.GetPositionRangeMax(), 0.5f);
}

TEST_F(D3DMeshBuffersTest, BlendModeNamesConvertCaseSensitively)
{
    // Runs the conversion through the type's registered operation, so the test covers the lookup
    // of names in the description as well.
    auto from = [](const char* text, BlendMode& mode) {
        String source(text);
        return Meta::PerformOperation(&mode, MetaClassDescriptionStore<BlendMode>::Get(), nullptr, eMetaOpFromString,
                                      &source);
    };
    BlendMode mode;
    EXPECT_EQ(from("Alpha Test", mode), eMetaOpSuccess);
    EXPECT_EQ(mode.mVal, 3);
    EXPECT_EQ(from("alpha test", mode), eMetaOpFail);
    EXPECT_TRUE(mConsole.Has("MetaOperation_FromString: BlendMode - Enum value \"alpha test\" not found!"));
    // Sets the number directly and converts the other way: 9 has to give the name "Alpha
    // Subtract".
    mode.mVal = 9;
    String text;
    EXPECT_EQ(Meta::PerformOperation(&mode, MetaClassDescriptionStore<BlendMode>::Get(), nullptr, eMetaOpToString,
                                     &text),
              eMetaOpSuccess);
    EXPECT_STREQ(text.c_str(), "Alpha Subtract");
}

TEST_F(D3DMeshBuffersTest, BindingToASkeletonHappensOnce)
{
    D3DMesh mesh;
    // With this flag a set's mBoneMatrixIndex is a position in its bone palette until binding
    // replaces it with the skeleton's bone number.
    mesh.mFlags.Set(D3DMesh::kFlagUnskinnedParts);
    mesh.mBonePalettes.Add(DCArray<D3DMesh::PaletteEntry>());
    for (const char* bone : {"root", "head", "tail"}) {
        D3DMesh::PaletteEntry entry;
        entry.mBoneName = Symbol(bone);
        mesh.mBonePalettes[0].Add(entry);
    }
    D3DMesh::TriangleSet set;
    set.mBonePaletteIndex = 0;
    // Position 1 of the palette is "head", which the lookup below maps to bone 7.
    set.mBoneMatrixIndex = 1;
    mesh.mTriangleSets.Add(set);
    // The lookup returns -1 for a name the skeleton lacks, here "tail", and the palette entry
    // keeps that -1.
    mesh.BindToSkeleton([](const Symbol& name) { return name == Symbol("head") ? 7 : name == Symbol("root") ? 0 : -1; });
    EXPECT_EQ(mesh.mBonePalettes[0][0].mSkeletonIndex, 0);
    EXPECT_EQ(mesh.mBonePalettes[0][2].mSkeletonIndex, -1);
    EXPECT_EQ(mesh.mTriangleSets[0].mBoneMatrixIndex, 7) << "a rigid part names its skeleton bone";
    // A second pass must change nothing. The set now holds 7, a skeleton bone, and taking it for a
    // palette position again would reach past the three entries.
    mesh.BindToSkeleton([](const Symbol&) { return 3; });
    EXPECT_EQ(mesh.mBonePalettes[0][0].mSkeletonIndex, 0) << "the first binding stays";
}

TEST_F(D3DMeshBuffersTest, PredictionsFollowTheTrianglesAndTheVertexBefore)
{
    D3DMesh mesh;
    D3DMesh::TriangleSet set;
    set.mNumPrimitives = 2;
    mesh.mTriangleSets.Add(set);
    // Vertices 0-2 face +z, vertex 3 is in no triangle, 4-6 face -z... the
    // second triangle is degenerate: it adds a zero vector to 4, 5 and 6.
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 9, 9, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    // Two triangles, matching mNumPrimitives. Vertex 3 is left out on purpose, to reach the rule
    // for vertices that no triangle uses.
    const uint32_t indices[] = {0, 1, 2, 4, 5, 6};
    // Two values for each of the seven vertices, so vertex v is found at out[2 * v] and out[2 * v
    // + 1].
    float out[14] = {};
    mesh.ComputeNormalPrediction(positions, 7, indices, 6, 7, out);
    // The edges (1, 0, 0) and (0, 1, 0) of the first triangle have the cross product (0, 0, 1),
    // which is the direction its three vertices should get.
    const Vector2 up = NormalToSpherical(Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_FLOAT_EQ(out[0], up.x);
    EXPECT_FLOAT_EQ(out[1], up.y);
    EXPECT_FLOAT_EQ(out[6], out[4]) << "a vertex in no triangle repeats the one before";
    EXPECT_FLOAT_EQ(out[7], out[5]);
    // Vertices 4 to 6 lie on one point, so their sum stays zero. They do belong to a triangle, so
    // they get the conversion of the zero vector and do not repeat vertex 3.
    const Vector2 zero = NormalToSpherical(Vector3());
    EXPECT_FLOAT_EQ(out[8], zero.x);

    // The first vertex in no triangle gets (0, 0).
    const uint32_t later[] = {1, 2, 3, 1, 2, 3};
    mesh.ComputeNormalPrediction(positions, 7, later, 6, 7, out);
    // Vertex 0 has no vertex before it to repeat, so it falls back to zeros.
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);

    // Indices outside the positions are left out rather than read.
    const uint32_t outside[] = {0, 1, 70000, 0, 1, 2};
    mesh.ComputeNormalPrediction(positions, 7, outside, 6, 7, out);
    EXPECT_EQ(out[0], 0.0f);
}

TEST_F(D3DMeshBuffersTest, PaintingVertexAlphaStaysInsideTheRadiusAndTheRange)
{
    D3DMesh mesh;
    ASSERT_TRUE(ResourceBytes::Read(mesh, MeshBody(QuadSpec()), MeshEntries()));
    // Vertices at distances 0, 1, sqrt 2 and 1 from the origin.
    mesh.PaintVertexAlpha(Vector3(), 1.0f, 5.0f);
    // The vertex lies at the centre and already had alpha 1; adding 5 must not take it above that.
    EXPECT_EQ(mesh.GetVertexAlpha(0), 1.0f) << "clamped to 1";
    EXPECT_EQ(mesh.GetVertexAlpha(1), 0.5f) << "exactly at the radius: unchanged";
    // Vertex 2 is at the centre and its neighbours are 1 away, outside the radius of 0.5. Its
    // alpha of 0.25 less 3 would be negative.
    mesh.PaintVertexAlpha(Vector3(1.0f, 1.0f, 0.0f), 0.5f, -3.0f);
    EXPECT_EQ(mesh.GetVertexAlpha(2), 0.0f) << "clamped to 0";

    // Making the buffer anew resets each vertex to 1, so the painted 0 at vertex 2 is gone.
    mesh.CreateVertexAlphaBuffer();
    EXPECT_EQ(mesh.GetVertexAlpha(2), 1.0f);
    EXPECT_EQ(mesh.GetAverageVertexAlpha(), 1.0f);
}

// Writes the mesh seeds of fuzz_resource_read (kind 0) into the folder
// RESOURCE_SEED_FOLDER names (fuzz/seeds/resource_read).
TEST_F(D3DMeshResourceTest, DISABLED_WriteSeeds)
{
    // The prefix DISABLED_ keeps this out of a normal run; it has to be asked for with
    // --gtest_also_run_disabled_tests.
    ASSERT_TRUE(WriteResourceSeed("mesh.body", 0, MeshBody(0, false)));
    ASSERT_TRUE(WriteResourceSeed("mesh_pixel_shader.body", 0, MeshBody(0, true)));
}

// Writes the seeds of fuzz_mesh_read into the folder MESH_SEED_FOLDER names
// (fuzz/seeds/mesh_read).
TEST_F(D3DMeshResourceTest, DISABLED_WriteMeshSeeds)
{
    const char* folder = std::getenv("MESH_SEED_FOLDER");
    // A missing variable stops the test here, since building a std::string from a null pointer
    // below is not allowed.
    ASSERT_NE(folder, nullptr);
    MeshSpec octree = QuadSpec();
    octree.octree = Octree();
    MeshSpec compressed = QuadSpec();
    Writer w;
    PutIndexMembers(w, 6, Z4IndexBuffer::kFlagCompressed);
    ResourceBytes::BitWriter bits;
    bits.Put(2, 4).Put(5, 7).Put(1, 3).Put(1, 3).Put(5, 3).Put(2, 3).Put(1, 3);
    // The quad's usual vertex sections follow the packed indices, so the seed stays a whole mesh
    // with all its sections.
    w.U16(0).U32(uint32_t(bits.Get().size())).Raw(bits.Get()).Raw(QuadVertices());
    compressed.sections = w.Get();
    // Compressed texture coordinates: the vertex-stream seed's buffer after
    // three positions.
    MeshSpec coordinates;
    // Positions and texture coordinates alone. Without an index section or animated vertices, the
    // two counts below are set to 0 so that they ask for nothing the file lacks.
    coordinates.flags = 0x2 | 0x40;
    coordinates.triangles = 0;
    coordinates.animated = 0;
    std::ifstream stream(std::string(folder) + "/../vertex_stream/texcoords.body", std::ios::binary);
    const Bytes seed((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The first byte of that seed is skipped below, so there has to be at least one more after it.
    ASSERT_GT(seed.size(), 1u);
    Writer positions;
    PutVertexMembers(positions, 3, 12, 1, 0, 3, VC::eVTypeFloat);
    positions.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0});
    coordinates.sections = positions.Get();
    coordinates.sections.insert(coordinates.sections.end(), seed.begin() + 1, seed.end());
    const std::pair<const char*, MeshSpec> seeds[] = {{"quad.body", QuadSpec()},
                                                      {"octree.body", octree},
                                                      {"compressed_indices.body", compressed},
                                                      {"compressed_texcoords.body", coordinates}};
    for (const auto& [name, spec] : seeds) {
        const Bytes body = MeshBody(spec);
        // Binary mode keeps the bytes as they are; in text mode Windows would turn each newline
        // byte into two.
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    }
}

} // namespace
