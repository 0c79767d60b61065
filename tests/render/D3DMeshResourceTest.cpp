// The mesh resource: a stored form made by hand from the byte layout (the 33
// mesh members, a triangle set's 68 members and its legacy text, the texture,
// bone, palette, skinning and vertex-animation records), the value names of
// the enumerated members, and the meshes that cannot be stored yet.
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"
#include "support/SeedFile.h"

#include "meta/MetaIntrinsics.h"
#include "meta/ObjCacheMgr.h"
#include "render/D3DMeshDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

namespace {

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
    });
}

// A bounding box is written bare, a sphere in a block.
void PutBox(Writer& w, float size)
{
    w.Floats({-size, -size, -size, size, size, size});
}

void PutSphere(Writer& w, float radius)
{
    w.Block([&](Writer& b) { b.Floats({0.0f, radius, 0.0f, radius}); });
}

void PutHandle(Writer& w, const char* name)
{
    w.Block([&](Writer& b) { b.Text(name); });
}

void PutTriangleSet(Writer& w, bool pixelShader, bool octree)
{
    w.Sym("vs_skin").Sym("ps_toon");                            // shader names
    w.I32(0).I32(-1).I32(7).I32(0).I32(35).I32(0).I32(12);      // palette, matrix, format, min, max, start, count
    w.Sym("default");                                           // mLightingGroup
    PutBox(w, 1.0f);
    PutSphere(w, 1.5f);
    w.I32(0).I32(-1);                                           // diffuse and light-map texture indices
    PutHandle(w, "skin.d3dtx");                                 // mhDiffuseMap
    for (int i = 0; i < 7; ++i)                                 // specular .. toon light
        PutHandle(w, "");
    w.Bool(pixelShader);                                        // mbHasPixelShader_RemoveMe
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
    w.I32(9).F32(0.0f).I32(6);                                  // alpha mode, reflectivity, toon shades
    w.Bool(true).Bool(false);                                   // toon rendering, vertex animation
    w.I32(1).F32(0.5f).Bool(true);                              // uv gen mode, scaling, zoom
    w.Bool(octree).F32(0.0f).Bool(false);                       // octree, specular on alpha, spherical normals
    w.Block([](Writer& b) { b.Text("neck"); });                 // mToonSphericalNormalBoneName
    w.Bool(false).Bool(true).I32(2);                            // vertex alpha, camera facing, facing type
    w.Block([](Writer& b) { b.Floats({0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 2.0f, 3.0f}); }); // mLocalTransform
    w.F32(0.0f);                                                // mSubsurfaceScateringRadius
    PutHandle(w, "");                                           // mhSubsurfaceScateringMap
    w.Bool(false);                                              // mOverride3DAlpha
    w.Text("");                                                 // the legacy text
    if (pixelShader)
        w.Text("");
}

void PutMembership(Writer& w, std::vector<std::pair<const char*, float>> entries)
{
    w.Block([&](Writer& b) {
        b.U32(static_cast<uint32_t>(entries.size()));
        for (auto& [key, value] : entries)
            b.Sym(key).F32(value);
    });
}

Bytes MeshBody(uint32_t flags, bool pixelShader, bool octree)
{
    Writer w;
    w.Block([](Writer& b) { b.Text("hero"); }); // mName
    w.I32(5).Bool(true);                         // mVersion, mbDeformable
    PutBox(w, 2.0f);
    PutSphere(w, 3.0f);
    w.Block([&](Writer& b) { // mTriangleSets
        b.U32(1);
        PutTriangleSet(b, pixelShader, octree);
    });
    w.Block([](Writer& b) { // mVertexAnimations
        b.U32(1);
        b.Sym("blink");
        PutMembership(b, {{"face", 1.0f}});
        b.I32(10).I32(4);
    });
    w.Block([](Writer& b) { // mBonePalettes: one palette of two bones
        b.U32(1);
        b.U32(2).Sym("root").Sym("head");
    });
    w.Block([](Writer& b) { // mSkinningData
        b.U32(1);
        b.U32(30).U32(2).U32(0);
        b.Block([](Writer& i) { i.U16(0).U16(1).U16(0); });
    });
    w.Block([](Writer& b) { // mBoneData: name and texture index, the skeleton index is not stored
        b.U32(1);
        b.Sym("head").U32(0);
    });
    w.Bool(false).Bool(false).Bool(false).Bool(false); // light maps .. vertex alpha
    w.I32(0).Bool(false).I32(4).U32(flags);            // strip state, smooth normals, animated count, mFlags
    w.Block([](Writer& b) {                            // mDiffuseTextures
        b.U32(1);
        PutHandle(b, "skin.d3dtx");
        PutBox(b, 1.0f);
        PutSphere(b, 1.5f);
        b.F32(-1.0f).Bool(false).Bool(true);
    });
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
    return w.Get();
}

using D3DMeshResourceTest = ResourceBytes::Fixture;

TEST_F(D3DMeshResourceTest, AHandMadeMeshLoadsAndWritesBackByteForByte)
{
    for (bool pixelShader : {false, true}) {
        SCOPED_TRACE(pixelShader ? "with the second legacy text" : "one legacy text");
        const Bytes body = MeshBody(0, pixelShader, false);
        D3DMesh mesh;
        ASSERT_TRUE(ResourceBytes::Read(mesh, body, MeshEntries()));
        EXPECT_STREQ(mesh.mName.c_str(), "hero");
        EXPECT_EQ(mesh.mVersion, 5);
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
        EXPECT_EQ(ResourceBytes::Write(mesh), body);
    }
}

TEST_F(D3DMeshResourceTest, ACountLargerThanTheDataFailsWithAMessage)
{
    Bytes body = MeshBody(0, false, false);
    // The triangle-set count: after the name block, version, flag, box and sphere block.
    const size_t at = (4 + 4 + 4) + 4 + 1 + 24 + (4 + 16) + 4;
    ASSERT_EQ(body[at], 1);
    body[at + 3] = 0x7F;
    ConsoleCaptureBase console;
    D3DMesh mesh;
    EXPECT_FALSE(ResourceBytes::Read(mesh, body, MeshEntries(), "hero.d3dmesh"));
    EXPECT_TRUE(console.Has("hero.d3dmesh"));
}

TEST_F(D3DMeshResourceTest, MeshesWhoseDataComesWithTheRendererAreRefused)
{
    ConsoleCaptureBase console;
    {
        D3DMesh mesh;
        mesh.mFlags.Set(0x2);
        EXPECT_TRUE(ResourceBytes::Write(mesh).empty()) << "no mesh written without its vertex data";
        EXPECT_TRUE(console.Has("vertex and index data cannot be written"));
    }
    {
        D3DMesh mesh;
        mesh.mTriangleSets.Add(D3DMesh::TriangleSet());
        mesh.mTriangleSets[0].mbHasOctree = true;
        EXPECT_TRUE(ResourceBytes::Write(mesh).empty());
        EXPECT_TRUE(console.Has("octrees cannot be written"));
    }
    {
        D3DMesh mesh;
        EXPECT_FALSE(ResourceBytes::Read(mesh, MeshBody(0, false, true), MeshEntries(), "tree.d3dmesh"));
        EXPECT_TRUE(console.Has("octrees cannot be read"));
    }
}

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
    const Enumerated kCases[] = {
        {"mAlphaMode", 10, {"RenderDevice::kBlendAlphaSubtract", 9}, {"RenderDevice::kBlendNormal", 0}},
        {"mToonNumShades", 7, {"TriangleSet::kNumToonShadesUseTexture", 6}, {"TriangleSet::kNumToonShades7", 0}},
        {"mUVGenMode", 2, {"TriangleSet::eUVGENPositionCameraSpace", 1}, {"TriangleSet::eUVGENDefault", 0}},
    };
    MetaClassDescription* set = MetaClassDescriptionStore<D3DMesh::TriangleSet>::Get();
    int members = 0;
    for (MetaMemberDescription* m = set->mpFirstMember; m != nullptr; m = m->mpNextMember)
        ++members;
    EXPECT_EQ(members, 68);
    for (const Enumerated& c : kCases) {
        SCOPED_TRACE(c.mpMember);
        MetaMemberDescription* member = set->GetMemberDescription(c.mpMember);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->mFlags & eMemberFlag_EnumValue, uint32_t(eMemberFlag_EnumValue));
        std::vector<std::pair<std::string, int32_t>> names;
        for (auto* e = static_cast<MetaEnumDescription*>(member->mpValueNames); e != nullptr; e = e->mpNext)
            names.emplace_back(e->mpEnumName, e->mEnumIntValue);
        ASSERT_EQ(names.size(), c.mCount);
        EXPECT_EQ(names.front(), c.mFirst);
        EXPECT_EQ(names.back(), c.mLast);
    }
}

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
    HandleObjectInfo* record = source.mDiffuseTextures[0].mName.GetHandleObjectInfo();
    const int32_t handles = record->GetHandleCount();
    void* copy = MetaClassDescriptionStore<D3DMesh>::Get()->New();
    MetaClassDescriptionStore<D3DMesh>::Get()->Destroy(copy);
    MetaClassDescriptionStore<D3DMesh>::Get()->CopyConstruct(copy, &source);
    EXPECT_EQ(record->GetHandleCount(), handles + 1);
    MetaClassDescriptionStore<D3DMesh>::Get()->Delete(copy);
    EXPECT_EQ(record->GetHandleCount(), handles);
}

// Writes the mesh seeds of fuzz_resource_read (kind 0) into the folder
// RESOURCE_SEED_FOLDER names (fuzz/seeds/resource_read).
TEST_F(D3DMeshResourceTest, DISABLED_WriteSeeds)
{
    ASSERT_TRUE(WriteResourceSeed("mesh.body", 0, MeshBody(0, false, false)));
    ASSERT_TRUE(WriteResourceSeed("mesh_pixel_shader.body", 0, MeshBody(0, true, false)));
}

} // namespace
