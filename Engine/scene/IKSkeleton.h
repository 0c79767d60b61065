// The inverse-kinematics kit as the skeleton sees it: one IKSkeleton per
// skeleton instance, one IKChain per solved chain. Their implementation,
// IKSkeleton_CCD and IKChain_CCD, builds bones of our own solver
// (anim/IKSolver.h) from the skeleton resource and the joint nodes, feeds it
// the current pose and the chains' targets each frame, and hands the solved
// joint transforms back. Main thread only.
#pragma once

#include "anim/IKSolver.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/Transform.h"

#include <cstdint>
#include <vector>

class Node;
class SkeletonInstance;

class IKChain {
public:
    virtual ~IKChain() = default;
    // The end joint's target, in the space of the skeleton instance's root
    // node; used from the next solve on.
    virtual void SetTarget(const Transform& target) = 0;
    // The next solve starts the chain again from the animated pose.
    virtual void ResetFromPose() = 0;
};

class IKSkeleton {
public:
    virtual ~IKSkeleton() = default;
    // The instance to solve on; it owns this object.
    virtual void SetSkeletonInstance(SkeletonInstance* instance) = 0;
    // A chain ending at endJoint with chainLength joints (the end joint
    // included), its target the identity. The caller owns the chain.
    virtual IKChain* CreateChain(const Symbol& endJoint, int32_t chainLength, bool matchRotation) = 0;
    // Every chain solved on the instance's current pose.
    virtual void Solve(SkeletonInstance* instance) = 0;
    // The solved transform of a joint relative to its parent; false, out
    // untouched, for a joint on no chain's path.
    virtual bool GetBoneTransform(const Symbol& joint, Transform* out) = 0;

    static IKSkeleton* Create();
};

class IKSkeleton_CCD;

class IKChain_CCD : public IKChain, public ListNode<IKChain_CCD, 0> {
public:
    IKChain_CCD(IKSkeleton_CCD* owner, const Symbol& endJoint, int32_t chainLength, bool matchRotation);
    ~IKChain_CCD() override;

    void SetTarget(const Transform& target) override { mTarget = target; }
    void ResetFromPose() override { mbResetFromPose = true; }

    IKSkeleton_CCD* mpSkeleton;
    Symbol mEndJoint;
    int32_t mChainLength;
    bool mbMatchRotation;
    bool mbResetFromPose = false;
    Transform mTarget;
    // Index into the owner's solver chains; -1 until built.
    int32_t mSolverChain = -1;
};

class IKSkeleton_CCD : public IKSkeleton {
public:
    // The small remaining miss below which the end joint is moved onto its
    // target (squared distance).
    static constexpr float kCloseMissSquared = 1e-5f;

    IKSkeleton_CCD() = default;
    IKSkeleton_CCD(const IKSkeleton_CCD&) = delete;
    IKSkeleton_CCD& operator=(const IKSkeleton_CCD&) = delete;
    ~IKSkeleton_CCD() override;

    void SetSkeletonInstance(SkeletonInstance* instance) override { mpSkeletonInstance = instance; }
    IKChain* CreateChain(const Symbol& endJoint, int32_t chainLength, bool matchRotation) override;
    void Solve(SkeletonInstance* instance) override;
    bool GetBoneTransform(const Symbol& joint, Transform* out) override;

    void Build();
    int32_t GetOrCreateBone(Node* node);
    void ReloadBone(int32_t bone, bool keepRotation);

    SkeletonInstance* mpSkeletonInstance = nullptr;
    LinkedList<IKChain_CCD, 0> mChains;
    IKSolver::Skeleton mSkeleton;
    // The node each bone stands for, by bone index (the root bone's is the
    // instance's root node).
    std::vector<Ptr<Node>> mBoneNodes;
    std::vector<IKSolver::Chain> mSolverChains;
    IKSolver::Settings mSettings;
    bool mbDirty = false;
};
