// Posed skeletons as the bone-palette cache sees them: the agent's and the
// bones' node placements, the rest poses, and palette entries resolved to
// bone indices by joint name.
#include "scene/SkeletonPoseSource.h"

#include "core/LinearHeap.h"
#include "render/D3DMesh.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/Skeleton.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

Quaternion AboutY(float angle)
{
    return Quaternion(0.0f, std::sin(angle / 2.0f), 0.0f, std::cos(angle / 2.0f));
}

TEST(SkeletonPoseSourceTest, PaletteMatricesComeFromTheNodesAndRestPoses)
{
    Agent agent("Hero");
    agent.mpNode = Node::Create();
    agent.mpNode->SetLocalPosition({10.0f, 0.0f, 0.0f});
    agent.mpNode->SetLocalRotation(AboutY(1.5707963f));

    SkeletonInstance skeleton;
    skeleton.mpAgent = Ptr<Agent>(&agent);
    for (const char* name : {"root", "arm"}) {
        SklNodeData data;
        data.mNode = Node::Create();
        data.mNode->mName = Symbol(name);
        data.mNode->AttachTo(agent.mpNode.Get(), false);
        skeleton.mNodes.Add(data);
    }
    skeleton.mNodes[1].mNode->SetLocalPosition({0.0f, 2.0f, 0.0f});
    skeleton.mNodes[1].mRestXform.mTrans = Vector3(0.0f, 1.0f, 0.0f);

    SkeletonPoseSource& source = SkeletonPoseSource::Get();
    const Transform root = source.GetAgentTransform(skeleton);
    EXPECT_NEAR(root.mTrans.x, 10.0f, 1e-5f);
    EXPECT_EQ(source.GetBoneCount(skeleton), 2);

    // Palette entries name the bones; an unknown name stays unresolved.
    D3DMesh mesh;
    DCArray<D3DMesh::PaletteEntry> palette;
    for (const char* name : {"arm", "tail", "root"}) {
        D3DMesh::PaletteEntry entry;
        entry.mBoneName = Symbol(name);
        palette.Add(entry);
    }
    mesh.mBonePalettes.Add(palette);

    BonePaletteCache::Clear();
    const BonePaletteCache::Node* node = BonePaletteCache::Find({&skeleton, &mesh, 0, Vector3(1, 1, 1)});
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(mesh.mBonePalettes[0][0].mSkeletonIndex, 1);
    EXPECT_EQ(mesh.mBonePalettes[0][1].mSkeletonIndex, -1);
    EXPECT_EQ(mesh.mBonePalettes[0][2].mSkeletonIndex, 0);
    ASSERT_EQ(node->mCount, 3);
    // The arm sits 2 above the agent and rests 1 up: a vertex at its rest
    // place moves up by 1, in the agent's space whatever the agent's turn.
    const Matrix4& arm = node->mpPaletteMatrices[0];
    EXPECT_NEAR(arm(3, 0), 0.0f, 1e-5f);
    EXPECT_NEAR(arm(3, 1), 1.0f, 1e-5f);
    EXPECT_NEAR(arm(3, 2), 0.0f, 1e-5f);
    EXPECT_NEAR(arm(0, 0), 1.0f, 1e-5f);
    EXPECT_TRUE(node->mpPaletteMatrices[1].IsIdentity(1e-6f)); // no such bone
    EXPECT_TRUE(node->mpPaletteMatrices[2].IsIdentity(1e-5f)); // the root, at rest

    BonePaletteCache::Clear();
    GetRenderFrameArena().Reset();
}

} // namespace
