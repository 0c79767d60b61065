// The frame's bone-palette cache and the skinning group: one build per
// distinct key in a frame, the scale tolerance, the plain scale matrices of
// missing bones and of objects without a skeleton, and palette matrices
// checked point by point against the bone, bind pose and agent placements.
#include "render/BonePaletteCache.h"

#include "ParameterRecordingEffect.h"
#include "core/LinearHeap.h"
#include "render/D3DMesh.h"
#include "render/Z4EffectSkinningInterface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

using RenderTest::ParameterRecordingEffect;
using RenderTest::ReferenceKey;

namespace {

// The axis is taken by value and normalised here, so callers can pass unnormalised axes such as
// (1, 1, 0). The quaternion holds half the angle: 0.5 radians about z gives (0, 0, sin 0.25, cos
// 0.25).
Quaternion AxisAngle(Vector3 axis, float angle)
{
    axis.Normalize();
    const float s = std::sin(angle / 2.0f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2.0f));
}

// A posed skeleton of the test: the agent's placement, and per bone its
// global placement and its bind pose.
struct TestSkeleton {
    Transform mAgent;
    std::vector<Transform> mBones;
    // Indexed in step with mBones. The bone count reported to the cache comes from mBones alone,
    // so with the pose source set this array must be at least as long, or GetBindPose reads past
    // its end.
    std::vector<Transform> mBindPoses;
    // Raised by each PreparePose call, which lets a test tell how many builds posed this
    // particular skeleton.
    int mPrepareCount = 0;
};

// Holds no state of its own. Each call turns the handle back into the TestSkeleton it was made
// from, so one source serves several skeletons in the same test.
class TestPoseSource : public BonePoseSource {
public:
    void PreparePose(SkeletonInstance& skeleton, D3DMesh&) override { ++Get(skeleton).mPrepareCount; }
    Transform GetAgentTransform(SkeletonInstance& skeleton) override { return Get(skeleton).mAgent; }
    int32_t GetBoneCount(SkeletonInstance& skeleton) override { return int32_t(Get(skeleton).mBones.size()); }
    Transform GetBoneTransform(SkeletonInstance& skeleton, int32_t bone) override
    {
        // There is no range check here: the caller has to compare the bone with GetBoneCount
        // first. The tests with palette bones 3, 7 and 9 depend on the cache doing so.
        return Get(skeleton).mBones[size_t(bone)];
    }
    Transform GetBindPose(SkeletonInstance& skeleton, int32_t bone) override
    {
        return Get(skeleton).mBindPoses[size_t(bone)];
    }

    // The cache never looks inside a skeleton instance; its address names
    // the test's skeleton.
    static SkeletonInstance* Handle(TestSkeleton& skeleton) { return reinterpret_cast<SkeletonInstance*>(&skeleton); }

private:
    // The inverse of Handle. It is valid just for references that Handle produced, since the cast
    // reads the memory as a TestSkeleton.
    static TestSkeleton& Get(SkeletonInstance& skeleton) { return *reinterpret_cast<TestSkeleton*>(&skeleton); }
};

// Fills in the skeleton indices directly, so no bone names and no binding step are needed. An
// empty list still appends a palette, which then takes up the next palette index.
void AddPalette(D3DMesh& mesh, std::initializer_list<int32_t> bones)
{
    DCArray<D3DMesh::PaletteEntry> palette;
    for (int32_t bone : bones) {
        D3DMesh::PaletteEntry entry;
        entry.mSkeletonIndex = bone;
        palette.Add(entry);
    }
    mesh.mBonePalettes.Add(palette);
}

// p as a row vector times m.
Vector3 TransformPoint(const Matrix4& m, const Vector3& p)
{
    // The point's fourth coordinate is taken as 1, so row 3 is added whole as the translation. The
    // fourth column is not used, which suits matrices without projection.
    return Vector3(p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
                   p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
                   p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2));
}

void ExpectScaleMatrix(const Matrix4& m, const Vector3& scale)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // The diagonal is scale x, y, z and then 1. Row 3 is tested before scale is indexed,
            // because scale has three components.
            const float expected = r != c ? 0.0f : (r == 3 ? 1.0f : scale[r]);
            EXPECT_NEAR(m(r, c), expected, 1e-6f) << r << "," << c;
        }
}

// The cache is reached through static functions, so its nodes and its pose source outlive a single
// test. SetUp and TearDown therefore both put it into a known state.
class BonePaletteCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tests compare GetNodeCount with absolute numbers, so each has to start from an empty
        // cache.
        BonePaletteCache::Clear();
        BonePaletteCache::SetPoseSource(&mSource);
    }
    void TearDown() override
    {
        // As the frame's end does: the cache first, then the arena.
        BonePaletteCache::Clear();
        GetRenderFrameArena().Reset();
        // mSource is destroyed with the fixture after this call, and the static cache would
        // otherwise keep a pointer to it.
        BonePaletteCache::SetPoseSource(nullptr);
    }

    TestPoseSource mSource;
};

// Recomputes each expected point with the Transform functions, one step at a time, and compares it
// with the single matrix the cache built. A wrong order of factors or a missing inverse shows up
// as a moved point.
TEST_F(BonePaletteCacheTest, MatricesTakeBindPoseVerticesToTheBonesInAgentSpace)
{
    TestSkeleton skeleton;
    skeleton.mAgent = {AxisAngle(Vector3(0, 1, 0), 0.7f), Vector3(4.0f, -1.0f, 2.0f)};
    skeleton.mBones = {
        {AxisAngle(Vector3(1, 1, 0), 1.1f), Vector3(5.0f, 0.5f, 2.5f)},
        {AxisAngle(Vector3(0, 0, 1), -0.4f), Vector3(3.0f, 2.0f, -1.0f)},
    };
    skeleton.mBindPoses = {
        {AxisAngle(Vector3(0, 1, 1), 0.3f), Vector3(0.0f, 1.0f, 0.0f)},
        {AxisAngle(Vector3(1, 0, 0), 2.0f), Vector3(-0.5f, 0.0f, 0.25f)},
    };
    D3DMesh mesh;
    AddPalette(mesh, {9});      // palette 0: a bone the skeleton lacks
    // The order 1, 0 makes a matrix's place in the palette differ from its bone number, so a
    // mix-up of the two would fail. Bone 7 does not exist, as the skeleton has two bones.
    AddPalette(mesh, {1, 0, 7}); // palette 1
    // Three different factors show up a swapped axis, or a scale applied after the rotation
    // instead of before it.
    const Vector3 scale(1.0f, 2.0f, 0.5f);

    const BonePaletteCache::Node* node =
        BonePaletteCache::Find({TestPoseSource::Handle(skeleton), &mesh, 1, scale});
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->mCount, 3);
    // One node was built for three palette entries, and the pose was prepared once for the node
    // rather than once for each entry.
    EXPECT_EQ(skeleton.mPrepareCount, 1);

    const int32_t bones[3] = {1, 0, 7};
    const Vector3 points[] = {{0, 0, 0}, {1, 0, 0}, {0.5f, -2.0f, 3.0f}};
    // Just the first two entries name real bones. The third is checked separately below, because
    // indexing mBones with 7 would run out of range.
    for (int j = 0; j < 2; ++j) {
        SCOPED_TRACE(j);
        const Transform& bind = skeleton.mBindPoses[size_t(bones[j])];
        const Transform& bone = skeleton.mBones[size_t(bones[j])];
        for (const Vector3& p : points) {
            // Scaled, out of the bind pose, onto the bone, into agent space.
            const Vector3 scaled(p.x * scale.x, p.y * scale.y, p.z * scale.z);
            const Vector3 expected = skeleton.mAgent.ToLocal(bone.ToWorld(bind.ToLocal(scaled)));
            const Vector3 got = TransformPoint(node->mpPaletteMatrices[j], p);
            // The tolerance leaves room for float rounding, since the expected value goes through
            // three transforms and the matrix through a product of them.
            EXPECT_NEAR(got.x, expected.x, 1e-4f);
            EXPECT_NEAR(got.y, expected.y, 1e-4f);
            EXPECT_NEAR(got.z, expected.z, 1e-4f);
        }
    }
    // Bone 7 is out of the skeleton's range: the plain scale matrix.
    ExpectScaleMatrix(node->mpPaletteMatrices[2], scale);

    const BonePaletteCache::Node* missing =
        BonePaletteCache::Find({TestPoseSource::Handle(skeleton), &mesh, 0, scale});
    ASSERT_EQ(missing->mCount, 1);
    ExpectScaleMatrix(missing->mpPaletteMatrices[0], scale);
}

// Runs a sequence of lookups against one cache and checks after each whether it built a node or
// found one.
TEST_F(BonePaletteCacheTest, OneBuildPerKeyAndFrame)
{
    TestSkeleton skeleton;
    skeleton.mBones.resize(2);
    skeleton.mBindPoses.resize(2);
    // A copy with the same contents at another address. The key holds the address, so this counts
    // as a different skeleton and gets its own node.
    TestSkeleton other = skeleton;
    D3DMesh mesh;
    AddPalette(mesh, {0, 1});
    AddPalette(mesh, {1});
    SkeletonInstance* k = TestPoseSource::Handle(skeleton);
    const Vector3 one(1.0f, 1.0f, 1.0f);

    struct Lookup {
        const char* mName;
        BonePaletteCache::Key mKey;
        bool mbBuilds;
    };
    // The order of the rows matters, because a row that expects no build relies on an earlier row
    // having built its node. The tolerance compares squared distances with 1e-8: a scale off by
    // 0.00005 gives 2.5e-9 and finds the first node.
    const Lookup lookups[] = {
        {"first", {k, &mesh, 0, one}, true},
        {"second triangle set, same palette", {k, &mesh, 0, one}, false},
        {"scale within the tolerance", {k, &mesh, 0, Vector3(1.0f, 1.0f, 1.00005f)}, false},
        {"scale 1.0001 (squared distance 1e-8 is not below it)", {k, &mesh, 0, Vector3(1.0f, 1.0f, 1.0001f)}, true},
        {"other palette", {k, &mesh, 1, one}, true},
        {"other skeleton", {TestPoseSource::Handle(other), &mesh, 0, one}, true},
        {"no skeleton", {nullptr, &mesh, 0, one}, true},
        {"no skeleton again", {nullptr, &mesh, 0, one}, false},
    };
    std::map<std::string, const BonePaletteCache::Node*> firstNode;
    size_t nodes = 0;
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(l.mName);
        // The build count is compared as a difference, so builds made before this lookup do not
        // matter.
        const uint32_t before = BonePaletteCache::GetBuildCount();
        const BonePaletteCache::Node* node = BonePaletteCache::Find(l.mKey);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(BonePaletteCache::GetBuildCount() - before, l.mbBuilds ? 1u : 0u);
        nodes += l.mbBuilds ? 1 : 0;
        EXPECT_EQ(BonePaletteCache::GetNodeCount(), nodes);
    }
    // Of the five builds, three used this skeleton: the first one, the scale 1.0001 and the other
    // palette. The second skeleton counts its own, and the null key has no skeleton to prepare.
    EXPECT_EQ(skeleton.mPrepareCount, 3);

    // The next frame builds again.
    BonePaletteCache::Clear();
    // The arena is reset after the cache has been cleared, in the same order as in TearDown, so
    // that no node is still listed when the memory is given back.
    GetRenderFrameArena().Reset();
    EXPECT_EQ(BonePaletteCache::GetNodeCount(), 0u);
    const uint32_t before = BonePaletteCache::GetBuildCount();
    BonePaletteCache::Find({k, &mesh, 0, one});
    EXPECT_EQ(BonePaletteCache::GetBuildCount() - before, 1u);
}

// Makes six keys that differ in the palette index alone, then looks each one up again. The second
// round must return the same pointers and leave the count at 6.
TEST_F(BonePaletteCacheTest, EqualSkeletonsKeepTheirNodesInInsertionOrder)
{
    TestSkeleton skeleton;
    // Empty palettes are enough here, since the test compares node addresses and never looks at a
    // matrix. The skeleton can therefore stay without bones.
    D3DMesh mesh;
    for (int i = 0; i < 6; ++i)
        AddPalette(mesh, {});
    SkeletonInstance* k = TestPoseSource::Handle(skeleton);
    std::vector<const BonePaletteCache::Node*> built;
    for (int i = 0; i < 6; ++i)
        built.push_back(BonePaletteCache::Find({k, &mesh, i, Vector3(1, 1, 1)}));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(BonePaletteCache::Find({k, &mesh, i, Vector3(1, 1, 1)}), built[size_t(i)]);
    EXPECT_EQ(BonePaletteCache::GetNodeCount(), 6u);
}

// Compares what the skinning group writes to the effect with the node the cache returns for the
// same key.
TEST_F(BonePaletteCacheTest, SkinningGroupUploadsTheCachedPalette)
{
    TestSkeleton skeleton;
    skeleton.mBones = {{AxisAngle(Vector3(0, 0, 1), 0.5f), Vector3(1, 2, 3)}};
    skeleton.mBindPoses = {Transform()};
    D3DMesh mesh;
    AddPalette(mesh, {0, 3});

    struct Case {
        const char* mName;
        SkeletonInstance* mpSkeleton;
        int32_t mPaletteIndex;
        size_t mExpectedCount;
    };
    // Without a skeleton the upload has 18 matrices although the palette lists two bones. A
    // palette index outside the mesh, on either side, uploads nothing.
    const Case cases[] = {
        {"skinned", TestPoseSource::Handle(skeleton), 0, 2},
        {"no skeleton: 18 scale matrices", nullptr, 0, 18},
        {"palette index past the mesh's palettes", TestPoseSource::Handle(skeleton), 4, 0},
        {"negative palette index", TestPoseSource::Handle(skeleton), -1, 0},
    };
    const Vector3 scale(2.0f, 2.0f, 2.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Z4EffectSkinningInterface skinning;
        skinning.SetPalette(c.mpSkeleton, &mesh, c.mPaletteIndex, scale);
        // A new recorder for each case, so that an upload from an earlier row cannot satisfy a
        // later one.
        ParameterRecordingEffect effect;
        skinning.Apply(effect, effect.mUsedParameters, nullptr);
        if (c.mExpectedCount == 0) {
            EXPECT_FALSE(effect.Wrote(eParamSkinningMatrices));
            // Leaving here also keeps the invalid palette indices 4 and -1 away from the direct
            // Find call below.
            continue;
        }
        const std::vector<Matrix4>& uploaded = effect.mMatrixArrays[eParamSkinningMatrices];
        ASSERT_EQ(uploaded.size(), c.mExpectedCount);
        const BonePaletteCache::Node* node = BonePaletteCache::Find({c.mpSkeleton, &mesh, c.mPaletteIndex, scale});
        for (size_t i = 0; i < uploaded.size(); ++i)
            EXPECT_EQ(uploaded[i].mEntries[0], node->mpPaletteMatrices[i].mEntries[0]);
        if (c.mpSkeleton == nullptr)
            for (const Matrix4& m : uploaded)
                ExpectScaleMatrix(m, scale);
    }
}

TEST_F(BonePaletteCacheTest, WithoutAPoseSourceEveryEntryIsTheScaleMatrix)
{
    // Undoes what SetUp installed. Bone 0 is within the skeleton's range, so the scale matrix
    // expected below results from the missing source and not from a missing bone.
    BonePaletteCache::SetPoseSource(nullptr);
    TestSkeleton skeleton;
    skeleton.mBones.resize(1);
    D3DMesh mesh;
    AddPalette(mesh, {0});
    const BonePaletteCache::Node* node =
        BonePaletteCache::Find({TestPoseSource::Handle(skeleton), &mesh, 0, Vector3(3, 3, 3)});
    ASSERT_EQ(node->mCount, 1);
    ExpectScaleMatrix(node->mpPaletteMatrices[0], Vector3(3, 3, 3));
}

// Builds the expected key by hand in the order skeleton, mesh, palette index, then the three scale
// components. Changing the folding order in the interface changes the key and fails here.
TEST(Z4EffectSkinningInterfaceTest, StateKeyFoldsSkeletonMeshPaletteThenScale)
{
    // An int stands in for the skeleton because just its address enters the key; nothing may read
    // through the pointer.
    int skeleton = 0;
    D3DMesh mesh;
    Z4EffectSkinningInterface skinning;
    skinning.SetPalette(reinterpret_cast<SkeletonInstance*>(&skeleton), &mesh, 3, Vector3(1.0f, 0.5f, -2.0f));
    ReferenceKey h;
    h.Pointer(&skeleton);
    h.Pointer(&mesh);
    h.Whole(3);
    for (float v : {1.0f, 0.5f, -2.0f})
        h.Real(v);
    EXPECT_EQ(skinning.GetStateKey(), h.Get());
    EXPECT_EQ(skinning.mVariance, 0u);
}

TEST(AllocIdentityMatricesTest, GivesIdentitiesFromTheArena)
{
    LinearHeap arena;
    Matrix4* m = AllocIdentityMatrices(arena, 3);
    ASSERT_NE(m, nullptr);
    for (int i = 0; i < 3; ++i)
        ExpectScaleMatrix(m[i], Vector3(1, 1, 1));
    // A count of zero or below yields a null pointer, so callers have to check the result before
    // using it.
    EXPECT_EQ(AllocIdentityMatrices(arena, 0), nullptr);
    EXPECT_EQ(AllocIdentityMatrices(arena, -4), nullptr);
}

} // namespace
