// The walk-box resource: a stored form made by hand from the byte layout
// (every member in a block, edges without their flag word), the records'
// construction defaults, and the resource name set through the description.
#include "support/ConsoleCapture.h"
#include "support/ResourceBytes.h"
#include "support/SeedFile.h"

#include "scene/WalkBoxesDescriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using ResourceBytes::Bytes;
using ResourceBytes::Writer;

namespace {

// The class list handed to the stream by ReadMembers and to ResourceBytes::Read in the tests. It
// covers the walk boxes, the four record types nested in them, and the Flags type that triangles
// and vertices hold.
std::vector<MetaStream::ClassEntry> WalkBoxEntries()
{
    return ResourceBytes::Entries(
        {MetaClassDescriptionStore<WalkBoxes>::Get(), MetaClassDescriptionStore<WalkBoxes::Tri>::Get(),
         MetaClassDescriptionStore<WalkBoxes::Vert>::Get(), MetaClassDescriptionStore<WalkBoxes::Edge>::Get(),
         MetaClassDescriptionStore<WalkBoxes::Quad>::Get(), MetaClassDescriptionStore<Flags>::Get()});
}

// One triangle over vertices 0, 1, 2 whose second edge is shared with
// triangle 4.
void PutTri(Writer& w)
{
    // Normal index 3 is past the two normals WalkBoxBody stores. The member pass keeps it as read;
    // the preparing load replaces it with the index of a computed normal.
    w.U32(0x20).I32(3).I32(-1).F32(100000.0f);         // mFlags, mNormal, mQuadBuddy, mMaxRadius
    w.Block([](Writer& b) { b.I32(0).I32(1).I32(2); }); // mVerts
    w.Block([](Writer& b) {                             // mEdgeInfo: mV1 mV2 mEdgeDest mEdgeDestEdge mEdgeDir mMaxRadius
        b.I32(0).I32(1).I32(-1).I32(0).I32(0).F32(0.0f);
        // Neighbour 4 does not exist either, since the body holds one triangle. It survives
        // ReadMembers, while the full load resets it to -1.
        b.I32(1).I32(2).I32(4).I32(2).I32(1).F32(1.5f);
        b.I32(2).I32(0).I32(-1).I32(0).I32(2).F32(0.0f);
    });
    w.Block([](Writer& b) { b.I32(4).I32(5).I32(6); });               // mVertOffsets
    w.Block([](Writer& b) { b.Floats({1.25f, 2.0f, 1.5f}); });        // mVertScales
}

// vertCount sets only the count word; three vertices are written whatever it says. Passing 3 gives
// a consistent body, and a larger number gives one that claims more than it holds.
Bytes WalkBoxBody(uint32_t vertCount)
{
    Writer w;
    w.Block([](Writer& b) { b.Text("yard.wbox"); }); // mName
    w.Block([](Writer& b) {                          // mTris
        b.U32(1);
        PutTri(b);
    });
    w.Block([&](Writer& b) { // mVerts: mFlags, mPos
        b.U32(vertCount);
        b.U32(0).Floats({0.0f, 0.0f, 0.0f});
        b.U32(1).Floats({1.0f, 0.0f, 0.0f});
        b.U32(0).Floats({0.0f, 0.0f, 1.0f});
    });
    w.Block([](Writer& b) { // mNormals
        b.U32(2);
        b.Floats({0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f});
    });
    w.Block([](Writer& b) { // mQuads
        b.U32(1);
        // The quad's indices sit in a block of their own inside the mQuads block, because mVerts
        // is itself a member.
        b.Block([](Writer& q) { q.I32(0).I32(1).I32(2).I32(3); });
    });
    return w.Get();
}

// The member pass alone: loading through the resource's own operation goes
// on to prepare the walk boxes, which rewrites the derived fields.
bool ReadMembers(WalkBoxes& boxes, const Bytes& bytes)
{
    // Held in a local declared before the stream, so the array behind entries.data() outlives the
    // stream that is given the pointer.
    const std::vector<MetaStream::ClassEntry> entries = WalkBoxEntries();
    MetaStream in;
    in.OpenMemory("yard.wbox", bytes.data(), static_cast<int>(bytes.size()), entries.data(),
                  static_cast<int>(entries.size()));
    // Both checks must pass: the operation has to report success and the stream must not have been
    // marked failed on the way.
    return Meta::MetaOperation_Serialize(&boxes, MetaClassDescriptionStore<WalkBoxes>::Get(), nullptr, &in) ==
               eMetaOpSuccess &&
           !in.IsFailed();
}

using WalkBoxesResourceTest = ResourceBytes::Fixture;

TEST_F(WalkBoxesResourceTest, AHandMadeWalkBoxLoadsAndWritesBackByteForByte)
{
    const Bytes body = WalkBoxBody(3);
    WalkBoxes boxes;
    ASSERT_TRUE(ReadMembers(boxes, body));
    EXPECT_STREQ(boxes.mName.c_str(), "yard.wbox");
    ASSERT_EQ(boxes.mTris.GetSize(), 1);
    const WalkBoxes::Tri& tri = boxes.mTris[0];
    EXPECT_EQ(tri.mFlags.Get(), 0x20u);
    EXPECT_EQ(tri.mNormal, 3);
    EXPECT_EQ(tri.mVerts[2], 2);
    EXPECT_EQ(tri.mEdgeInfo[1].mEdgeDest, 4);
    EXPECT_EQ(tri.mEdgeInfo[1].mEdgeDestEdge, 2);
    // The sample floats (1.5, 2.0, 1.25, 100000) are exactly representable in binary, so plain
    // equality is enough here.
    EXPECT_EQ(tri.mEdgeInfo[1].mMaxRadius, 1.5f);
    EXPECT_EQ(tri.mEdgeInfo[1].mEdgeFlags, 0u) << "never stored";
    EXPECT_EQ(tri.mVertOffsets[0], 4);
    EXPECT_EQ(tri.mVertScales[1], 2.0f);
    ASSERT_EQ(boxes.mVerts.GetSize(), 3);
    EXPECT_EQ(boxes.mVerts[1].mFlags.Get(), 1u);
    EXPECT_EQ(boxes.mVerts[2].mPos, Vector3(0.0f, 0.0f, 1.0f));
    ASSERT_EQ(boxes.mNormals.GetSize(), 2);
    ASSERT_EQ(boxes.mQuads.GetSize(), 1);
    EXPECT_EQ(boxes.mQuads[0].mVerts[3], 3);

    // The edge flag word stays out of the file whatever it holds.
    boxes.mTris[0].mEdgeInfo[1].mEdgeFlags = WalkBoxes::eEdgeFlagShared;
    // Comparing with the original bytes also covers members without their own expectation above,
    // such as mQuadBuddy and the contents of mNormals.
    EXPECT_EQ(ResourceBytes::Write(boxes), body);
}

TEST_F(WalkBoxesResourceTest, LoadingPreparesAndDropsRecordsWithVerticesThatDoNotExist)
{
    // The capture has to exist before the load, as the bad-quad message is printed during it.
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    // The quad names vertex 3 of three.
    ASSERT_TRUE(ResourceBytes::Read(boxes, WalkBoxBody(3), WalkBoxEntries(), "street.wbox"));
    // The body itself stores "yard.wbox", so this shows that the name given to the stream replaces
    // the stored one.
    EXPECT_STREQ(boxes.mName.c_str(), "street.wbox") << "the stream's name";
    EXPECT_TRUE(console.Has("Walkboxes have a quad with a bad vertex index (#0)"));
    EXPECT_EQ(boxes.mQuads.GetSize(), 0);
    ASSERT_EQ(boxes.mTris.GetSize(), 1);
    const WalkBoxes::Tri& tri = boxes.mTris[0];
    // Looked up through tri.mNormal, not at a fixed index, because preparation chooses where the
    // normal goes. With edges (1,0,0) and (0,0,1) the cross product is (0*1 - 0*0, 0*0 - 1*1, 1*0
    // - 0*0) = (0,-1,0).
    EXPECT_EQ(boxes.mNormals[tri.mNormal], Vector3(0.0f, -1.0f, 0.0f)) << "(1,0,0) x (0,0,1)";
    EXPECT_EQ(tri.mEdgeInfo[1].mEdgeDest, -1) << "no neighbour";
    EXPECT_EQ(tri.mMaxRadius, 100000.0f);
    EXPECT_EQ(tri.mFlags.Get(), 0x20u) << "the disabled bit stays";

    // One good quad, no triangles: two neighbours across q1-q2.
    WalkBoxes quad;
    // The corners run in zigzag order, not around the outline: 0 and 3 are opposite, and so are 1
    // and 2. That makes 1-2 the diagonal the two triangles share.
    for (Vector3 p : {Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(1, 0, 0), Vector3(1, 0, 1)}) {
        WalkBoxes::Vert v;
        v.mPos = p;
        quad.mVerts.Add(v);
    }
    WalkBoxes::Quad q;
    q.mVerts[0] = 0, q.mVerts[1] = 1, q.mVerts[2] = 2, q.mVerts[3] = 3;
    quad.mQuads.Add(q);
    // The test does not call Prepare on quad; splitting it into triangles is left to the load
    // below.
    const Bytes written = ResourceBytes::Write(quad);
    WalkBoxes loaded;
    ASSERT_TRUE(ResourceBytes::Read(loaded, written, WalkBoxEntries()));
    ASSERT_EQ(loaded.mTris.GetSize(), 2);
    EXPECT_EQ(loaded.mQuads.GetSize(), 0);
    EXPECT_EQ(loaded.mTris[0].mVerts[0], 0);
    EXPECT_EQ(loaded.mTris[0].mVerts[1], 1);
    EXPECT_EQ(loaded.mTris[0].mVerts[2], 2);
    EXPECT_EQ(loaded.mTris[1].mVerts[0], 3);
    // Edge 1 joins a triangle's second and third vertices. Each triangle starts at its corner off
    // the diagonal (0 and 3), so the shared side is edge 1 in both and each names the other.
    EXPECT_EQ(loaded.mTris[0].mEdgeInfo[1].mEdgeDest, 1);
    EXPECT_EQ(loaded.mTris[1].mEdgeInfo[1].mEdgeDest, 0);
}

TEST_F(WalkBoxesResourceTest, ACountLargerThanTheDataFailsWithAMessage)
{
    ConsoleCaptureBase console;
    WalkBoxes boxes;
    // A vertex takes 16 bytes (flags and three floats), so a million would need 16,000,000 bytes
    // where 48 are present. The read must return false and name the stream on the console.
    EXPECT_FALSE(ResourceBytes::Read(boxes, WalkBoxBody(1000000), WalkBoxEntries(), "yard.wbox"));
    EXPECT_TRUE(console.Has("yard.wbox"));
}

TEST_F(WalkBoxesResourceTest, RecordsStartFromTheirDefaults)
{
    // Through the descriptions, as containers make their elements.
    auto made = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        // The tag pointer only carries the type T and is never dereferenced, which is why callers
        // can pass a null one.
        MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
        T* object = static_cast<T*>(type->New());
        // Copied before Delete, since the object must not be read once its description has
        // destroyed it.
        T copy = *object;
        type->Delete(object);
        return copy;
    };
    const WalkBoxes::Tri tri = made(static_cast<WalkBoxes::Tri*>(nullptr));
    EXPECT_EQ(tri.mFlags.Get(), 0u);
    EXPECT_EQ(tri.mNormal, -1);
    EXPECT_EQ(tri.mQuadBuddy, -1);
    EXPECT_EQ(tri.mMaxRadius, 0.0f);
    for (const WalkBoxes::Edge& edge : tri.mEdgeInfo)
        EXPECT_EQ(edge.mEdgeFlags, 0u);
    const WalkBoxes::Vert vert = made(static_cast<WalkBoxes::Vert*>(nullptr));
    EXPECT_EQ(vert.mFlags.Get(), 0u);
    EXPECT_EQ(vert.mPos, Vector3());
    const WalkBoxes::Quad quad = made(static_cast<WalkBoxes::Quad*>(nullptr));
    for (int32_t index : quad.mVerts)
        EXPECT_EQ(index, 0);
}

TEST_F(WalkBoxesResourceTest, DescriptionNamesTheResourceAndMarksTheQuads)
{
    MetaClassDescription* type = MetaClassDescriptionStore<WalkBoxes>::Get();
    EXPECT_STREQ(type->mpExt, "wbox");
    std::vector<std::string> names;
    uint32_t quadFlags = 0;
    // Follows the linked list of members in its own order, so the comparison below checks order as
    // well as names. It is the order in which WalkBoxBody writes its blocks.
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        names.emplace_back(m->mpName);
        if (names.back() == "mQuads")
            quadFlags = m->mFlags;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"mName", "mTris", "mVerts", "mNormals", "mQuads"}));
    // Masked so that other flags on the member do not matter. If mQuads were not found, quadFlags
    // would still be 0 and this would fail.
    EXPECT_EQ(quadFlags & 0x20u, 0x20u);

    WalkBoxes boxes;
    String name("street.wbox");
    // The new name travels as a pointer to a String in the operation's last argument.
    EXPECT_EQ(Meta::PerformOperation(&boxes, type, nullptr, eMetaOpSetObjectName, &name), eMetaOpSuccess);
    EXPECT_STREQ(boxes.mName.c_str(), "street.wbox");
}

// Writes the walk-box seed of fuzz_resource_read (kind 2) into the folder
// RESOURCE_SEED_FOLDER names.
TEST_F(WalkBoxesResourceTest, DISABLED_WriteSeeds)
{
    // The DISABLED_ prefix makes googletest skip this unless disabled tests are requested, so
    // normal runs write no file.
    ASSERT_TRUE(WriteResourceSeed("walkboxes.body", 2, WalkBoxBody(3)));
}

} // namespace
