/*
 * Copies posed joints and instances, looks joints up by name and works out where the root joint
 * places its agent.
 */
#include "scene/Skeleton.h"

#include "anim/AnimationMixerBase.h"
#include "scene/Agent.h"
#include "scene/Node.h"

// The mixer is not copied: the destructor deletes it, so two joints holding one mixer would delete
// it twice.
SklNodeData::SklNodeData(const SklNodeData& other)
    : mNode(other.mNode),
      mRestXform(other.mRestXform),
      mBoneLength(other.mBoneLength),
      mBoneVector(other.mBoneVector),
      mBoneCorrection(other.mBoneCorrection),
      mFlags(other.mFlags)
{
}

SklNodeData& SklNodeData::operator=(const SklNodeData& other)
{
    if (this == &other)
        return *this;
    mNode = other.mNode;
    // Unlike the copy constructor, assignment takes the mixed pose too.
    mMixedQuat = other.mMixedQuat;
    mMixedPos = other.mMixedPos;
    mRestXform = other.mRestXform;
    mBoneLength = other.mBoneLength;
    mBoneVector = other.mBoneVector;
    mBoneCorrection = other.mBoneCorrection;
    mFlags = other.mFlags;
    return *this;
}

SklNodeData::~SklNodeData()
{
    delete mpMixer;
}

SkeletonInstance::SkeletonInstance(const SkeletonInstance& other)
    : WeakPointerID(other),
      mpAgent(other.mpAgent),
      mpRootNode(other.mpRootNode),
      mhSkeleton(other.mhSkeleton),
      mNodes(other.mNodes),
      mbIKDirty(other.mbIKDirty),
      mLastUpdateFrame(other.mLastUpdateFrame)
{
}

// The first match in joint order wins. The result points into mNodes and does not outlast a
// reallocation of it.
SklNodeData* SkeletonInstance::FindNodeData(const Symbol& name)
{
    for (SklNodeData& data : mNodes) {
        if (data.mNode != nullptr && data.mNode->mName == name)
            return &data;
    }
    return nullptr;
}

bool SkeletonInstance::GetRootPlacement(Transform& placement)
{
    static const Symbol kRoot("root");
    SklNodeData* root = FindNodeData(kRoot);
    if (root == nullptr)
        return false;
    const Transform& world = root->mNode->GetGlobalTransform();
    const Quaternion restInverse = root->mRestXform.mRot.Conjugate();
    // Composes with the inverse of the rest transform: without rotations, a joint resting at
    // height 1 and now at world height 1.2 gives a placement at 0.2.
    const Vector3 restOffset = Quaternion::RotateVector(-root->mRestXform.mTrans, restInverse);
    placement.mRot = QuaternionMultiply(world.mRot, restInverse);
    placement.mTrans = world.ToWorld(restOffset);
    return true;
}
