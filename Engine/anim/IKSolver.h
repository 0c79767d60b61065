// IKSolver: the engine's own inverse-kinematics solver, behind the skeleton
// adapters (IKSkeleton, IKChain). No maintained solver library is packaged
// for our platform, so this one is small and plain: cyclic coordinate
// descent (CCD). Each sweep visits every chain and, from the end bone's
// parent up to the chain's root, turns one joint at a time so that the end
// bone's position swings toward the chain's goal position. A joint turns
// only as its limits allow:
// - a hinge turns about its hinge axis (given in the joint's rest frame) by
//   one angle, kept within the range of axis 0;
// - a ball joint turns freely; its rotation relative to the rest rotation,
//   taken as angles about x, y and z (Rz·Ry·Rx, x applied first, as
//   Quaternion::SetEuler composes), is kept within the three ranges.
// An unreachable goal leaves the chain stretched toward it; a reachable one
// is met within the absolute tolerance unless the limits forbid it. The
// sweeps stop at the tolerance, when a sweep no longer improves the miss, or
// after the maximum number of sweeps. Bones are held parents first.
#pragma once

#include "core/Symbol.h"
#include "core/Transform.h"

#include <cstdint>
#include <vector>

namespace IKSolver {

enum JointType : int32_t {
    eJointHinge = 0,
    eJointBall = 2,
};

struct Bone {
    Symbol mName;
    int32_t mParent = -1;
    int32_t mJointType = eJointBall;
    Vector3 mHingeAxis{0.0f, 1.0f, 0.0f};
    float mMinLimit[3] = {-3.1415927f, -3.1415927f, -3.1415927f};
    float mMaxLimit[3] = {3.1415927f, 3.1415927f, 3.1415927f};
    // The rest pose relative to the parent; joint angles are measured from it.
    Transform mBoneSpace;
    // The pose relative to the parent, changed by the solve.
    Transform mCurrent;
    // In the space of the topmost bone's parent; ComputeAbsolute sets it.
    Transform mAbsolute;
};

struct Chain {
    int32_t mRoot = 0;
    int32_t mEnd = 0;
    Vector3 mGoal;
};

struct Settings {
    int32_t mMaxSweeps = 64;
    // The solve ends once every chain's end is this close to its goal.
    float mAbsoluteTolerance = 0.001f;
    // ... or once a sweep shrinks the summed miss by less than this.
    float mStagnationTolerance = 1e-6f;
};

class Skeleton {
public:
    void Clear() { mBones.clear(); }
    // A bone under parent (-1: a top bone); answers its index.
    int32_t AddBone(const Symbol& name, int32_t parent);
    // The index of the first bone of that name, else -1.
    int32_t FindBone(const Symbol& name) const;
    void ComputeAbsolute();
    // The current rotation brought within the joint's limits.
    void ApplyLimits(Bone& bone) const;
    // Sweeps until the settings stop them; answers the summed miss left.
    float Solve(std::vector<Chain>& chains, const Settings& settings);

    std::vector<Bone> mBones;
};

// Angles about x, y and z of a rotation composed Rz·Ry·Rx (the inverse of
// Quaternion::SetEuler).
void DecomposeEuler(const Quaternion& q, float& x, float& y, float& z);
// The turn about a unit axis that q makes, in (-pi, pi].
float TwistAngle(const Quaternion& q, const Vector3& axis);

} // namespace IKSolver
