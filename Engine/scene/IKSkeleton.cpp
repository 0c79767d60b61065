/*
 * Solves the chains of one skeleton instance and keeps the results for reading joint by joint.
 * Creating or deleting a chain only marks the skeleton dirty; the next Solve rebuilds bones and
 * solver chains, loads the current pose and the goals, runs the solver and then corrects the end
 * joints. Bones and their nodes share one index, with the root at 0, and a chain refers to its
 * solver chain by index, so these indices hold only until the next Build.
 */
#include "scene/IKSkeleton.h"

#include "scene/Node.h"
#include "scene/Skeleton.h"

IKSkeleton* IKSkeleton::Create()
{
    return new IKSkeleton_CCD();
}

IKChain_CCD::IKChain_CCD(IKSkeleton_CCD* owner, const Symbol& endJoint, int32_t chainLength, bool matchRotation)
    : mpSkeleton(owner), mEndJoint(endJoint), mChainLength(chainLength), mbMatchRotation(matchRotation)
{
}

IKChain_CCD::~IKChain_CCD()
{
    // Null when the skeleton went first. Otherwise the rebuild forced here drops this chain's
    // solver entry and renumbers the others.
    if (mpSkeleton != nullptr) {
        mpSkeleton->mChains.Remove(this);
        mpSkeleton->mbDirty = true;
        mpSkeleton = nullptr;
    }
}

IKSkeleton_CCD::~IKSkeleton_CCD()
{
    // The chains belong to their modules, which delete them later.
    while (IKChain_CCD* chain = mChains.GetHead()) {
        mChains.Remove(chain);
        // Keeps the chain's destructor from reaching into this object once it is gone.
        chain->mpSkeleton = nullptr;
    }
}

IKChain* IKSkeleton_CCD::CreateChain(const Symbol& endJoint, int32_t chainLength, bool matchRotation)
{
    auto* chain = new IKChain_CCD(this, endJoint, chainLength, matchRotation);
    mChains.Insert(nullptr, chain);
    mbDirty = true;
    return chain;
}

// Adds parents first, so a bone's index is higher than its parent's. For a path root, spine, arm,
// hand the indices are 0, 1, 2, 3; a leg under the spine, reached later, becomes 4 with parent 1.
// The recursion stops at a node already present or at one without a parent.
int32_t IKSkeleton_CCD::GetOrCreateBone(Node* node)
{
    if (node == nullptr)
        return 0;
    for (size_t i = 0; i < mBoneNodes.size(); ++i)
        if (mBoneNodes[i].Get() == node)
            return int32_t(i);
    // A node outside the instance's tree hangs under the root bone.
    const int32_t parent = node->mpParent != nullptr ? GetOrCreateBone(node->mpParent) : 0;
    const int32_t index = mSkeleton.AddBone(node->mName, parent);
    mBoneNodes.emplace_back(node);
    IKSolver::Bone& bone = mSkeleton.mBones[size_t(index)];
    const Skeleton* skeleton = mpSkeletonInstance->mhSkeleton.Get();
    const int32_t entry = skeleton != nullptr ? skeleton->FindEntryIndex(node->mName) : -1;
    // A joint the resource does not list keeps the solver's own defaults for type, limits and rest
    // transform.
    if (entry >= 0) {
        const Skeleton::Entry& e = skeleton->mEntries[entry];
        bone.mBoneSpace = Transform{e.mLocalQuat, e.mLocalPos};
        if (e.mConstraints.mBoneType == BoneContraints::eBoneType_Hinge)
            bone.mJointType = IKSolver::eJointHinge;
        else if (e.mConstraints.mBoneType == BoneContraints::eBoneType_Ball)
            bone.mJointType = IKSolver::eJointBall;
        bone.mHingeAxis = e.mConstraints.mHingeAxis;
        for (int axis = 0; axis < 3; ++axis) {
            bone.mMinLimit[axis] = e.mConstraints.mAxisRange[axis].min;
            bone.mMaxLimit[axis] = e.mConstraints.mAxisRange[axis].max;
        }
    }
    bone.mCurrent = Transform{node->mLocalQuat, node->mLocalPos};
    return index;
}

void IKSkeleton_CCD::Build()
{
    mSkeleton.Clear();
    mBoneNodes.clear();
    mSolverChains.clear();
    Node* root = mpSkeletonInstance->mpRootNode.Get();
    mSkeleton.AddBone(root != nullptr ? root->mName : Symbol(), -1);
    mBoneNodes.emplace_back(root);
    // This pass makes the bones for all chains, so that the next one can look up ends by name and
    // walk their parents.
    for (IKChain_CCD* chain = mChains.GetHead(); chain != nullptr; chain = LinkedList<IKChain_CCD, 0>::GetNext(chain))
        if (SklNodeData* joint = mpSkeletonInstance->FindNodeData(chain->mEndJoint))
            GetOrCreateBone(joint->mNode.Get());
    for (IKChain_CCD* chain = mChains.GetHead(); chain != nullptr;
         chain = LinkedList<IKChain_CCD, 0>::GetNext(chain)) {
        IKSolver::Chain solverChain;
        solverChain.mEnd = mSkeleton.FindBone(chain->mEndJoint);
        solverChain.mRoot = solverChain.mEnd;
        // The end joint counts as one, so length 3 from bone 5 with parents 4 and 3 makes 3 the
        // root. A chain longer than its path runs off to -1 and is then cut at bone 0.
        for (int32_t step = 1; step < chain->mChainLength && solverChain.mRoot >= 0; ++step)
            solverChain.mRoot = mSkeleton.mBones[size_t(solverChain.mRoot)].mParent;
        if (solverChain.mEnd < 0 || solverChain.mRoot < 0)
            solverChain.mRoot = 0;
        // A chain whose joint was not found shrinks to the root bone alone, which keeps its
        // indices valid.
        if (solverChain.mEnd < 0)
            solverChain.mEnd = 0;
        chain->mSolverChain = int32_t(mSolverChains.size());
        mSolverChains.push_back(solverChain);
    }
    mbDirty = false;
}

// The position is taken from the node even when the rotation is kept, which also undoes the small
// shift Solve may have given an end joint. The root bone is left alone, since its space is the one
// the targets are given in.
void IKSkeleton_CCD::ReloadBone(int32_t index, bool keepRotation)
{
    Node* node = mBoneNodes[size_t(index)].Get();
    if (node == nullptr || index == 0)
        return;
    IKSolver::Bone& bone = mSkeleton.mBones[size_t(index)];
    bone.mCurrent.mTrans = node->mLocalPos;
    if (!keepRotation)
        bone.mCurrent.mRot = node->mLocalQuat;
}

void IKSkeleton_CCD::Solve(SkeletonInstance* instance)
{
    if (instance != nullptr)
        mpSkeletonInstance = instance;
    if (mpSkeletonInstance == nullptr)
        return;
    if (mbDirty)
        Build();
    // Targets are in the root node's space, which is the root bone's.
    for (size_t i = 1; i < mBoneNodes.size(); ++i) {
        const SklNodeData* joint = mBoneNodes[i] != nullptr ? mpSkeletonInstance->FindNodeData(mBoneNodes[i]->mName)
                                                            : nullptr;
        // A driven joint keeps the rotation of the previous solve, so the
        // chain settles from frame to frame.
        ReloadBone(int32_t(i), joint != nullptr && (joint->mFlags & eSklNodeIK) != 0);
    }
    for (IKChain_CCD* chain = mChains.GetHead(); chain != nullptr;
         chain = LinkedList<IKChain_CCD, 0>::GetNext(chain)) {
        if (chain->mSolverChain < 0)
            continue;
        IKSolver::Chain& solverChain = mSolverChains[size_t(chain->mSolverChain)];
        solverChain.mGoal = chain->mTarget.mTrans;
        if (chain->mbResetFromPose) {
            // Reloads rotations kept by the loop above, from the end up to and including the
            // chain's root, but never bone 0.
            for (int32_t b = solverChain.mEnd; b > 0; b = mSkeleton.mBones[size_t(b)].mParent) {
                ReloadBone(b, false);
                if (b == solverChain.mRoot)
                    break;
            }
            chain->mbResetFromPose = false;
        }
    }
    mSkeleton.Solve(mSolverChains, mSettings);
    for (IKChain_CCD* chain = mChains.GetHead(); chain != nullptr;
         chain = LinkedList<IKChain_CCD, 0>::GetNext(chain)) {
        if (chain->mSolverChain < 0)
            continue;
        IKSolver::Bone& end = mSkeleton.mBones[size_t(mSolverChains[size_t(chain->mSolverChain)].mEnd)];
        if (chain->mbMatchRotation) {
            // The solver's goal was a position only. This turn takes the end's solved rotation to
            // the target's and goes into its local rotation, so nothing above the end moves.
            const Quaternion turn = QuaternionMultiply(end.mAbsolute.mRot.Conjugate(), chain->mTarget.mRot);
            end.mCurrent.mRot = QuaternionMultiply(end.mCurrent.mRot, turn);
        }
        const Vector3 miss = chain->mTarget.mTrans - end.mAbsolute.mTrans;
        // A miss of 0.002 has the square 0.000004 and is closed by moving the joint; one of 0.004
        // gives 0.000016, above the limit, and stays.
        if (miss.LengthSquared() < kCloseMissSquared) {
            // The miss is in the root's space; the end's position is in its
            // parent's.
            const Quaternion parentRot =
                end.mParent >= 0 ? mSkeleton.mBones[size_t(end.mParent)].mAbsolute.mRot : Quaternion();
            end.mCurrent.mTrans += Quaternion::RotateVector(miss, parentRot.Conjugate());
        }
    }
}

bool IKSkeleton_CCD::GetBoneTransform(const Symbol& joint, Transform* out)
{
    const int32_t index = mSkeleton.FindBone(joint);
    // Index 0 is refused along with -1, so the root is never reported. The transform returned
    // includes the corrections made after the solver ran.
    if (index <= 0 || out == nullptr)
        return false;
    *out = mSkeleton.mBones[size_t(index)].mCurrent;
    return true;
}
