// The triangle octree of a triangle set: how it is built (thresholds,
// octants, duplicated triangles, full index buffers), its stored form, and
// its visibility answers for boxes and frustums against a test of every
// triangle.
#include "support/ResourceBytes.h"

#include "meta/MetaStream.h"
#include "render/Octree_Triangles.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <set>
#include <vector>

namespace {

using Tree = Octree_Triangles;
// The stored form goes through the built-in types' operations.
using Octree_TrianglesTest = ResourceBytes::Fixture;

// Triangles with three vertices of their own: triangle t uses 3t, 3t+1, 3t+2.
struct Soup {
    // Add gives each triangle three new vertices and shares none, so any index divided by 3 is the
    // number of its triangle. Drawn relies on this; a soup whose indices are remapped afterwards
    // can't be passed to it.
    std::vector<Vector3> positions;
    std::vector<uint16_t> indices;

    void Add(const Vector3& a, const Vector3& b, const Vector3& c)
    {
        for (const Vector3& p : {a, b, c}) {
            // The size is read before the push, so it is the number of the vertex about to be
            // added. Sixteen bits hold it up to 65535; beyond that the cast wraps, and the test
            // with 21846 small triangles writes its own indices over these.
            indices.push_back(uint16_t(positions.size()));
            positions.push_back(p);
        }
    }
    int32_t Count() const { return int32_t(indices.size() / 3); }
    void Source(Tree& tree) const
    {
        // The tree receives bare pointers and the counts of this moment, so all calls of Add must
        // come first: a later one may move the vectors and isn't counted.
        tree.SetSource(indices.data(), 0, int32_t(indices.size()), positions.data(), int32_t(positions.size()));
    }
};

// Small triangles scattered over the cube from 0 to 8.
Soup Scattered(int32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    // A vertex may lie up to 0.4 outside the cube, so coordinates run from about -0.4 to 8.4.
    // Regions meant to hold everything or nothing need more margin than that.
    std::uniform_real_distribution<float> where(0.0f, 8.0f), offset(-0.4f, 0.4f);
    Soup soup;
    for (int32_t i = 0; i < count; ++i) {
        const Vector3 a(where(random), where(random), where(random));
        soup.Add(a, a + Vector3(offset(random), offset(random), offset(random)),
                 a + Vector3(offset(random), offset(random), offset(random)));
    }
    return soup;
}

class BoxRegion : public Tree::CullRegion {
public:
    explicit BoxRegion(const BoundingBox& box) : mBox(box) {}
    bool Meets(const BoundingBox& b) const override
    {
        // One axis with a gap is enough to separate two boxes. The comparisons are strict, so
        // boxes that only share a face still meet: a node ending at 4 meets a region starting at
        // 4.
        for (int axis = 0; axis < 3; ++axis)
            if (b.mMax[axis] < mBox.mMin[axis] || b.mMin[axis] > mBox.mMax[axis])
                return false;
        return true;
    }
    bool Contains(const BoundingBox& b) const override
    {
        // Faces may coincide here too: a box equal to the region counts as contained.
        for (int axis = 0; axis < 3; ++axis)
            if (b.mMin[axis] < mBox.mMin[axis] || b.mMax[axis] > mBox.mMax[axis])
                return false;
        return true;
    }
    // The exact answer for a single triangle, against which the visibility test measures the tree.
    // It is called on the concrete class, not through CullRegion.
    bool MeetsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const
    {
        return mBox.IntersectsTriangle(a, b, c);
    }

private:
    BoundingBox mBox;
};

// A view frustum as planes whose inner side has n·p + d >= 0.
class FrustumRegion : public Tree::CullRegion {
public:
    struct Plane {
        // Needs no unit length, because only the sign of n·p + d is used; the test below passes
        // normals such as (1, 0, 1).
        Vector3 n;
        float d;
    };
    explicit FrustumRegion(std::vector<Plane> planes) : mPlanes(std::move(planes)) {}
    bool Meets(const BoundingBox& b) const override
    {
        // Rejects a box only when all eight corners are outside the same plane. A box near an edge
        // of the frustum can be outside it and still pass, which costs extra drawing but never
        // loses a visible triangle.
        for (const Plane& plane : mPlanes) {
            bool any = false;
            for (uint32_t corner = 0; corner < 8 && !any; ++corner)
                any = Inside(plane, Corner(b, corner));
            if (!any)
                return false;
        }
        return true;
    }
    bool Contains(const BoundingBox& b) const override
    {
        // The planes bound a convex space, so eight corners inside mean that the whole box is
        // inside.
        for (uint32_t corner = 0; corner < 8; ++corner)
            if (!Inside(Corner(b, corner)))
                return false;
        return true;
    }
    // Sure to be seen: a vertex inside.
    bool MeetsTriangle(const Vector3& a, const Vector3& b, const Vector3& c) const
    {
        // A triangle that crosses the frustum with all its vertices outside gives false. The
        // comparison then asks for less than what is visible, but never for a triangle that is
        // not.
        return Inside(a) || Inside(b) || Inside(c);
    }

private:
    static Vector3 Corner(const BoundingBox& b, uint32_t bits)
    {
        Vector3 out;
        b.GetCorner(bits, out);
        return out;
    }
    static bool Inside(const Plane& plane, const Vector3& p) { return Vector3::Dot(plane.n, p) + plane.d >= 0.0f; }
    bool Inside(const Vector3& p) const
    {
        // A point exactly on a plane is inside, as the one-plane form accepts zero.
        for (const Plane& plane : mPlanes)
            if (!Inside(plane, p))
                return false;
        return true;
    }

    std::vector<Plane> mPlanes;
};

// The triangles the ranges draw.
std::set<int32_t> Drawn(const Tree::Visibility& visible, const Soup& soup)
{
    std::set<int32_t> drawn;
    for (const Tree::DrawRange& range : visible.mRanges) {
        // A range without a buffer stands for the mesh's own indices, as the root draws them, and
        // so for the whole soup.
        if (range.mpBuffer == nullptr) {
            for (int32_t t = 0; t < soup.Count(); ++t)
                drawn.insert(t);
            continue;
        }
        // Looks at the first index of each triple: 12, 13 or 14 all give triangle 4. The set
        // counts a triangle once even when several nodes draw it.
        for (int32_t i = 0; i < range.mNumPrimitives; ++i)
            drawn.insert(range.mpBuffer->mData[size_t(range.mBeginIndex + 3 * i)] / 3);
    }
    return drawn;
}

int32_t CountNodes(const Tree::OTNode& node, int32_t depth, std::vector<int32_t>& perDepth, int32_t& leaves)
{
    // Grows on the first visit to a depth, so the caller passes an empty vector and a leaf count
    // of 0; both add up over the whole recursion.
    if (perDepth.size() <= size_t(depth))
        perDepth.resize(size_t(depth) + 1);
    ++perDepth[size_t(depth)];
    EXPECT_EQ(node.mPercentageDuplicatedTriangles, 0.0f);
    EXPECT_TRUE(node.mTriangles.empty()) << "the build empties every node's list";
    int32_t count = 1;
    // Leaves are counted by the flag while the recursion follows the pointers, so a flag that
    // disagrees with the children shows up in the totals.
    if (!node.mbHasChildren)
        ++leaves;
    for (const auto& child : node.mChildren)
        if (child)
            count += CountNodes(*child, depth + 1, perDepth, leaves);
    return count;
}

TEST_F(Octree_TrianglesTest, BuildingSplitsUntilTheOctantsAreBelowAnEighthOfTheExtent)
{
    // Triangles in every octant at both levels of the cube 0..8: threshold 1.
    Soup soup;
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            for (int z = 0; z < 4; ++z) {
                // Each triangle stays inside its own cell of width 2: for x = 1 it spans 2.5 to
                // 3.5, between the dividing planes at 2 and 4. No cell is left empty, and none of
                // these triangles is duplicated.
                const Vector3 a(2.0f * x + 0.5f, 2.0f * y + 0.5f, 2.0f * z + 0.5f);
                soup.Add(a, a + Vector3(1.0f, 0.0f, 0.0f), a + Vector3(0.0f, 1.0f, 1.0f));
            }
    soup.Add(Vector3(0, 0, 0), Vector3(8, 0, 0), Vector3(0, 0, 0)); // stretches the box to 0..8
    soup.Add(Vector3(0, 8, 8), Vector3(8, 8, 8), Vector3(8, 8, 8));
    Tree tree;
    soup.Source(tree);
    ASSERT_TRUE(tree.Build());
    const Tree::OTNode& root = *tree.GetRoot();
    EXPECT_EQ(root.mBoundingBox.mMax, Vector3(8.0f, 8.0f, 8.0f));
    EXPECT_FALSE(root.mbHasIndexBuffer) << "the root draws from the mesh's own indices";
    std::vector<int32_t> perDepth;
    int32_t leaves = 0;
    CountNodes(root, 0, perDepth, leaves);
    // The widths go 8, 4, 2. Another split would make octants of width 1, which is the threshold,
    // so the 64 nodes of width 2 stay leaves.
    EXPECT_EQ(perDepth, (std::vector<int32_t>{1, 8, 64}));
    EXPECT_EQ(leaves, 64);
    // The nodes below the root don't get a buffer each; they use parts of a common one, which a
    // DrawRange addresses by mBeginIndex.
    EXPECT_EQ(tree.mNumIndexBuffers, 1);

    // Octant 0 lies at the maximum on every axis, octant 7 at the minimum.
    EXPECT_EQ(root.mChildren[0]->mBoundingBox.mMin, Vector3(4.0f, 4.0f, 4.0f));
    EXPECT_EQ(root.mChildren[7]->mBoundingBox.mMax, Vector3(4.0f, 4.0f, 4.0f));
    // Only x is at its minimum here, so the 4 in a child's number selects the lower half in x.
    EXPECT_EQ(root.mChildren[4]->mBoundingBox.mMin, Vector3(0.0f, 4.0f, 4.0f));
}

TEST_F(Octree_TrianglesTest, TrianglesOnACentrePlaneGoToEveryChildTheyTouch)
{
    Soup soup;
    soup.Add(Vector3(0, 0, 0), Vector3(8, 0, 0), Vector3(0, 8, 8)); // the box
    soup.Add(Vector3(1, 4, 1), Vector3(2, 4, 1), Vector3(1, 4, 2)); // on the plane y = 4
    Tree tree;
    soup.Source(tree);
    ASSERT_TRUE(tree.Build());
    const Tree::OTNode& root = *tree.GetRoot();
    ASSERT_TRUE(root.mbHasChildren);
    int32_t holding = 0;
    // Reads each child without a null check, so it needs a split node to have all its octants.
    for (const auto& child : root.mChildren)
        holding += child->mNumPrimitives;
    // Two triangles went in, so everything the children hold beyond two is a duplicate. If the
    // flat one is in two children and the large one in n, they hold n + 2 and the count is n.
    EXPECT_EQ(root.mNumDuplicatedTrianges, holding - 2);
    EXPECT_GT(root.mNumDuplicatedTrianges, 0);

    // No triangles: a root without children and no buffers.
    Tree empty;
    Soup none;
    none.Source(empty);
    ASSERT_TRUE(empty.Build());
    EXPECT_FALSE(empty.GetRoot()->mbHasChildren);
    EXPECT_EQ(empty.mNumIndexBuffers, 0);
}

TEST_F(Octree_TrianglesTest, ANodeTooLargeForAnIndexBufferIsNotSubdivided)
{
    // 21846 triangles in one octant of the root: that child gets no buffer.
    Soup soup;
    soup.Add(Vector3(0, 0, 0), Vector3(8, 0, 0), Vector3(0, 8, 8));
    for (int32_t i = 0; i < 21846; ++i) {
        // Places every small triangle between 5 and 6, well inside octant 0, which spans 4 to 8.
        // The value repeats every 100 triangles, or 300 vertices, so the loop below can point
        // index 303 back to vertex 3 at the same position without changing any shape.
        const float f = 5.0f + float(i % 100) * 0.01f;
        soup.Add(Vector3(f, 5.0f, 5.0f), Vector3(f, 5.5f, 5.0f), Vector3(f, 5.0f, 5.5f));
    }
    // Sixteen-bit indices reach 65535: the big triangles share vertices.
    for (size_t i = 3; i < soup.indices.size(); ++i)
        soup.indices[i] = uint16_t(3 + (i - 3) % 300);
    Tree tree;
    soup.Source(tree);
    ASSERT_TRUE(tree.Build());
    // 21846 triangles need 65538 indices, while 21845 would need exactly 65535.
    const Tree::OTNode& full = *tree.GetRoot()->mChildren[0];
    EXPECT_FALSE(full.mbHasIndexBuffer);
    EXPECT_FALSE(full.mbHasChildren);
}

TEST_F(Octree_TrianglesTest, AStoredTreeReadsBackAsWritten)
{
    const Soup soup = Scattered(300, 7);
    Tree tree;
    soup.Source(tree);
    ASSERT_TRUE(tree.Build());
    MetaStream out;
    out.OpenMemory("tree", eMetaStream_Write);
    ASSERT_TRUE(tree.Serialize(out));
    const ResourceBytes::Bytes bytes(out.GetData(), out.GetData() + out.GetDataSize());

    MetaStream in;
    in.OpenMemory("tree", bytes.data(), int(bytes.size()), nullptr, 0);
    Tree read;
    ASSERT_TRUE(read.Serialize(in));
    // Reading must use up exactly what was written; a member skipped or read twice would leave the
    // position elsewhere.
    EXPECT_EQ(in.GetPosition(), int(bytes.size()));
    MetaStream again;
    again.OpenMemory("tree", eMetaStream_Write);
    ASSERT_TRUE(read.Serialize(again));
    // Comparing a second writing covers every stored member without naming them.
    EXPECT_EQ(ResourceBytes::Bytes(again.GetData(), again.GetData() + again.GetDataSize()), bytes);

    // A copy answers as the tree does, from nodes of its own.
    const Tree copy(read);
    EXPECT_NE(copy.GetRoot(), read.GetRoot());
    BoxRegion region(BoundingBox{Vector3(1, 1, 1), Vector3(3, 5, 2)});
    Tree::Visibility a, b;
    // SetSource was called on neither of these trees, so the culling has to work from the stored
    // nodes and buffers alone. The soup only serves to number the triangles.
    read.CollectVisible(region, a);
    copy.CollectVisible(region, b);
    EXPECT_EQ(Drawn(a, soup), Drawn(b, soup));
}

TEST_F(Octree_TrianglesTest, VisibilityAgreesWithATestOfEveryTriangle)
{
    const Soup soup = Scattered(2000, 42);
    Tree tree;
    soup.Source(tree);
    ASSERT_TRUE(tree.Build());

    // The order matters: the checks at the end of the loop pick out entries 1 and 3 by position.
    const BoxRegion boxes[] = {
        BoxRegion(BoundingBox{Vector3(1, 1, 1), Vector3(3, 5, 2)}),
        BoxRegion(BoundingBox{Vector3(-10, -10, -10), Vector3(20, 20, 20)}), // everything
        BoxRegion(BoundingBox{Vector3(4.0f, 4.0f, 4.0f), Vector3(4.1f, 4.1f, 4.1f)}),
        BoxRegion(BoundingBox{Vector3(20, 20, 20), Vector3(30, 30, 30)}), // nothing
        BoxRegion(BoundingBox{Vector3(0, 0, 0), Vector3(8, 0.2f, 8)}),
    };
    // The side planes pass through the eye: for (1, 0, 1) with -2, the point (4, 4, -2) gives 4 -
    // 2 - 2 = 0. At z = 0 they leave x from 2 to 6.
    const FrustumRegion frustums[] = {
        // Looking down +z from (4, 4, -2): near 1, far 20, 45 degrees each side.
        FrustumRegion({{Vector3(0, 0, 1), 1.0f}, {Vector3(0, 0, -1), 18.0f}, {Vector3(1, 0, 1), -2.0f},
                       {Vector3(-1, 0, 1), 6.0f}, {Vector3(0, 1, 1), -2.0f}, {Vector3(0, -1, 1), 6.0f}}),
        // A narrow one along x through the middle.
        FrustumRegion({{Vector3(1, 0, 0), 1.0f}, {Vector3(0.2f, 1, 0), -3.8f}, {Vector3(0.2f, -1, 0), 4.2f},
                       {Vector3(0.2f, 0, 1), -3.8f}, {Vector3(0.2f, 0, -1), 4.2f}}),
        // One that sees nothing of the cube.
        FrustumRegion({{Vector3(0, 0, -1), -20.0f}}),
    };
    // Boxes first, then frustums, so that a position leads back to its array. The pointers refer
    // to the array elements themselves, hence the loops by reference.
    std::vector<std::pair<const char*, const Tree::CullRegion*>> regions;
    for (const BoxRegion& r : boxes)
        regions.emplace_back("box", &r);
    for (const FrustumRegion& r : frustums)
        regions.emplace_back("frustum", &r);

    for (size_t i = 0; i < regions.size(); ++i) {
        SCOPED_TRACE(std::string(regions[i].first) + " " + std::to_string(i));
        const Tree::CullRegion& region = *regions[i].second;
        Tree::Visibility visible;
        tree.CollectVisible(region, visible);
        const std::set<int32_t> drawn = Drawn(visible, soup);
        // Turns the position back into a concrete region: with five boxes, i = 6 is frustums[1].
        auto meets = [&](int32_t t) {
            const Vector3* p = &soup.positions[size_t(t) * 3];
            if (i < std::size(boxes))
                return boxes[i].MeetsTriangle(p[0], p[1], p[2]);
            return frustums[i - std::size(boxes)].MeetsTriangle(p[0], p[1], p[2]);
        };
        int32_t seen = 0;
        for (int32_t t = 0; t < soup.Count(); ++t) {
            if (meets(t)) {
                ++seen;
                // Checked in one direction only. A visible node draws all its triangles, so
                // drawing more than is seen is allowed, but missing one is not.
                EXPECT_TRUE(drawn.count(t)) << "triangle " << t << " is seen but not drawn";
            }
        }
        // Every drawn node is seen, and the drawn triangles are those seen
        // plus what shares a visible node with them.
        for (const BoundingBox& box : visible.mBoxes)
            EXPECT_TRUE(region.Meets(box));
        EXPECT_EQ(visible.mRanges.size(), visible.mBoxes.size());
        // The box from 20 to 30 and the last frustum, which keeps only z <= -20, both lie clear of
        // the scattered triangles.
        if (i == 3 || i + 1 == regions.size()) {
            EXPECT_TRUE(drawn.empty());
            EXPECT_EQ(seen, 0);
        }
        // This box encloses the whole soup, so no triangle may be missing, whether it comes from
        // the root's range or from those of the children.
        if (i == 1) {
            EXPECT_EQ(int32_t(drawn.size()), soup.Count());
        }
        EXPECT_GE(visible.mCulledTriangles, 0);
    }
}

} // namespace
