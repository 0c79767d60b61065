/*
 * Answers the bone-palette cache's questions about a skeleton instance with data from its nodes. A
 * static initialiser hands the single source to the cache. PreparePose updates the skeleton and
 * lets the mesh look up its bone indices by joint name; the transform getters then take indices of
 * the same order. The source itself holds no state per skeleton.
 */
#include "scene/SkeletonPoseSource.h"

#include "render/D3DMesh.h"
#include "scene/Skeleton.h"

#include <algorithm>

namespace {

// The cache takes its pose source before the first frame.
const bool sRegistered = [] {
    BonePaletteCache::SetPoseSource(&SkeletonPoseSource::Get());
    return true;
}();

// The bone index of a joint name: the skeleton resource's order, or the
// instance's nodes' when the resource is not there.
int32_t FindBone(SkeletonInstance& skeleton, const Symbol& name)
{
    // With a resource present its order decides alone: a name it lacks gives -1, without a look at
    // the nodes.
    if (const Skeleton* resource = skeleton.mhSkeleton.Get()) {
        for (int32_t i = 0; i < resource->mEntries.GetSize(); ++i)
            if (resource->mEntries[i].mJointName == name)
                return i;
        return -1;
    }
    for (int32_t i = 0; i < skeleton.mNodes.GetSize(); ++i)
        if (skeleton.mNodes[i].mNode != nullptr && skeleton.mNodes[i].mNode->mName == name)
            return i;
    return -1;
}

} // namespace

SkeletonPoseSource& SkeletonPoseSource::Get()
{
    static SkeletonPoseSource sSource;
    return sSource;
}

void SkeletonPoseSource::PreparePose(SkeletonInstance& skeleton, D3DMesh& mesh)
{
    skeleton.Update();
    mesh.BindToSkeleton([&](const Symbol& name) { return FindBone(skeleton, name); });
}

Transform SkeletonPoseSource::GetAgentTransform(SkeletonInstance& skeleton)
{
    Agent* agent = skeleton.mpAgent.Get();
    if (agent == nullptr || agent->mpNode == nullptr)
        return Transform();
    return agent->mpNode->GetGlobalTransform();
}

int32_t SkeletonPoseSource::GetBoneCount(SkeletonInstance& skeleton)
{
    const Skeleton* resource = skeleton.mhSkeleton.Get();
    const int32_t bones = resource != nullptr ? resource->mEntries.GetSize() : skeleton.mNodes.GetSize();
    // The smaller count keeps indices valid for mNodes: 60 resource entries and 58 nodes give 58.
    return std::min(bones, skeleton.mNodes.GetSize());
}

Transform SkeletonPoseSource::GetBoneTransform(SkeletonInstance& skeleton, int32_t bone)
{
    // The index isn't checked; it must be from 0 to GetBoneCount() - 1. A bone without a node
    // gives the identity.
    Node* node = skeleton.mNodes[bone].mNode.Get();
    return node != nullptr ? node->GetGlobalTransform() : Transform();
}

Transform SkeletonPoseSource::GetBindPose(SkeletonInstance& skeleton, int32_t bone)
{
    return skeleton.mNodes[bone].mRestXform;
}
