/*
 * Bends chains of bones toward goal positions by turning one joint at a time while keeping its
 * rotation within limits. Solve turns a bone's mCurrent, ApplyLimits corrects it, and
 * ComputeAbsolute carries it into mAbsolute, from which the arms and the remaining miss are
 * measured. That order matters, because mAbsolute is stale after a change to mCurrent. The solve
 * alters rotations only; the translations in mCurrent stay as they were.
 */
#include "anim/IKSolver.h"

#include <algorithm>
#include <cmath>

namespace IKSolver {

namespace {

constexpr float kPi = 3.1415927f;
// Shorter lever arms give no usable direction to turn by.
constexpr float kMinArm = 1e-6f;

Quaternion AxisAngle(const Vector3& axis, float angle)
{
    const float s = std::sin(angle * 0.5f);
    return Quaternion(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
}

// The shortest turn that brings direction a onto direction b.
Quaternion TurnBetween(const Vector3& a, const Vector3& b)
{
    // Both directions must have unit length, so that these are the sine and cosine of the angle
    // between them.
    const Vector3 cross = Vector3::Cross(a, b);
    const float sine = cross.Length();
    const float cosine = Vector3::Dot(a, b);
    // Near sine 0 the cross product has no usable direction and 1 / sine would blow up, so equal
    // directions give no turn and opposite ones a half turn.
    if (sine < kMathZeroLength * 1e10f) {
        if (cosine >= 0.0f)
            return Quaternion();
        // Opposite: any axis across a will do.
        Vector3 across = Vector3::Cross(a, std::fabs(a.x) < 0.9f ? Vector3(1, 0, 0) : Vector3(0, 1, 0));
        across.Normalize();
        return AxisAngle(across, kPi);
    }
    return AxisAngle(cross * (1.0f / sine), std::atan2(sine, cosine));
}

float Wrapped(float angle)
{
    while (angle > kPi)
        angle -= 2.0f * kPi;
    while (angle <= -kPi)
        angle += 2.0f * kPi;
    return angle;
}

// Adds up the distances over the chains, so one chain's gain can hide another's loss when Solve
// compares sweeps.
float Miss(const Skeleton& skeleton, const std::vector<Chain>& chains)
{
    float total = 0.0f;
    for (const Chain& chain : chains)
        total += (skeleton.mBones[size_t(chain.mEnd)].mAbsolute.mTrans - chain.mGoal).Length();
    return total;
}

// Checks the index ranges only. If mRoot is not above mEnd, the walk in Solve goes on up to the
// top bone.
bool Valid(const Skeleton& skeleton, const Chain& chain)
{
    const int32_t count = int32_t(skeleton.mBones.size());
    return chain.mRoot >= 0 && chain.mRoot < count && chain.mEnd >= 0 && chain.mEnd < count;
}

} // namespace

void DecomposeEuler(const Quaternion& q, float& x, float& y, float& z)
{
    // Entries of the rotation matrix of q (column vectors).
    const float r00 = 1.0f - 2.0f * (q.y * q.y + q.z * q.z);
    const float r10 = 2.0f * (q.x * q.y + q.w * q.z);
    const float r20 = 2.0f * (q.x * q.z - q.w * q.y);
    const float r21 = 2.0f * (q.y * q.z + q.w * q.x);
    const float r22 = 1.0f - 2.0f * (q.x * q.x + q.y * q.y);
    // r20 is -sin(y); rounding can push it just past 1 in size, where asin would give NaN.
    y = std::asin(std::clamp(-r20, -1.0f, 1.0f));
    x = std::atan2(r21, r22);
    z = std::atan2(r10, r00);
}

// q and -q are the same rotation but differ here by a full turn, which Wrapped removes: for a turn
// of 0.5, -q gives 0.5 - 2 pi, wrapped back to 0.5.
float TwistAngle(const Quaternion& q, const Vector3& axis)
{
    const float along = q.x * axis.x + q.y * axis.y + q.z * axis.z;
    return Wrapped(2.0f * std::atan2(along, q.w));
}

// The push may move the array, so references to bones taken earlier do not survive it.
int32_t Skeleton::AddBone(const Symbol& name, int32_t parent)
{
    Bone bone;
    bone.mName = name;
    bone.mParent = parent;
    mBones.push_back(bone);
    return int32_t(mBones.size()) - 1;
}

int32_t Skeleton::FindBone(const Symbol& name) const
{
    for (size_t i = 0; i < mBones.size(); ++i)
        if (mBones[i].mName == name)
            return int32_t(i);
    return -1;
}

void Skeleton::ComputeAbsolute()
{
    // One pass is enough only because a parent stands before its children and is already up to
    // date when they read it.
    for (Bone& bone : mBones) {
        if (bone.mParent < 0) {
            bone.mAbsolute = bone.mCurrent;
            continue;
        }
        const Transform& parent = mBones[size_t(bone.mParent)].mAbsolute;
        bone.mAbsolute.mRot = QuaternionMultiply(parent.mRot, bone.mCurrent.mRot);
        bone.mAbsolute.mTrans = parent.ToWorld(bone.mCurrent.mTrans);
    }
}

void Skeleton::ApplyLimits(Bone& bone) const
{
    const Quaternion rest = bone.mBoneSpace.mRot;
    // Solves rest * relative = current for relative; the conjugate serves as the inverse because
    // rest is taken to be of unit length.
    Quaternion relative = QuaternionMultiply(rest.Conjugate(), bone.mCurrent.mRot);
    relative.Normalize();
    if (bone.mJointType == eJointHinge) {
        Vector3 axis = bone.mHingeAxis;
        axis.Normalize();
        const float angle = std::clamp(TwistAngle(relative, axis), bone.mMinLimit[0], bone.mMaxLimit[0]);
        // Rebuilt from rest and the twist alone, so any swing away from the hinge axis is dropped
        // even when the angle was within its range.
        bone.mCurrent.mRot = QuaternionMultiply(rest, AxisAngle(axis, angle));
        return;
    }
    float angles[3];
    DecomposeEuler(relative, angles[0], angles[1], angles[2]);
    bool clamped = false;
    for (int axis = 0; axis < 3; ++axis) {
        const float limited = std::clamp(angles[axis], bone.mMinLimit[axis], bone.mMaxLimit[axis]);
        clamped = clamped || limited != angles[axis];
        angles[axis] = limited;
    }
    // A rotation within its limits is left untouched, which spares it the rounding of a trip
    // through angles.
    if (!clamped)
        return;
    relative.SetEuler(angles[0], angles[1], angles[2]);
    bone.mCurrent.mRot = QuaternionMultiply(rest, relative);
}

float Skeleton::Solve(std::vector<Chain>& chains, const Settings& settings)
{
    // The starting pose may break the limits, and joints that no chain visits are corrected only
    // here.
    for (Bone& bone : mBones)
        ApplyLimits(bone);
    ComputeAbsolute();
    float miss = Miss(*this, chains);
    for (int32_t sweep = 0; sweep < settings.mMaxSweeps; ++sweep) {
        bool met = true;
        for (const Chain& chain : chains)
            met = met && (!Valid(*this, chain) ||
                          (mBones[size_t(chain.mEnd)].mAbsolute.mTrans - chain.mGoal).Length() <=
                              settings.mAbsoluteTolerance);
        if (met)
            break;
        for (const Chain& chain : chains) {
            if (!Valid(*this, chain) || chain.mRoot == chain.mEnd)
                continue;
            // Starts at the parent because turning the end bone itself would not move its own
            // position.
            for (int32_t j = mBones[size_t(chain.mEnd)].mParent; j >= 0; j = mBones[size_t(j)].mParent) {
                Bone& bone = mBones[size_t(j)];
                const Vector3 pivot = bone.mAbsolute.mTrans;
                Vector3 toEnd = mBones[size_t(chain.mEnd)].mAbsolute.mTrans - pivot;
                Vector3 toGoal = chain.mGoal - pivot;
                const Quaternion parentRot =
                    bone.mParent >= 0 ? mBones[size_t(bone.mParent)].mAbsolute.mRot : Quaternion();
                if (bone.mJointType == eJointHinge) {
                    // Both arms seen across the hinge's axis.
                    Vector3 axis = Quaternion::RotateVector(bone.mHingeAxis, QuaternionMultiply(parentRot, bone.mBoneSpace.mRot));
                    axis.Normalize();
                    toEnd -= axis * Vector3::Dot(toEnd, axis);
                    toGoal -= axis * Vector3::Dot(toGoal, axis);
                }
                if (toEnd.Length() > kMinArm && toGoal.Length() > kMinArm) {
                    const Quaternion turn = TurnBetween(toEnd.Normalized(), toGoal.Normalized());
                    // The world turn, brought into the parent's frame.
                    const Quaternion local =
                        QuaternionMultiply(QuaternionMultiply(parentRot.Conjugate(), turn), parentRot);
                    // The new world rotation must be turn * parentRot * current; with local =
                    // inverse(parentRot) * turn * parentRot, the parent times local * current
                    // gives just that.
                    bone.mCurrent.mRot = QuaternionMultiply(local, bone.mCurrent.mRot);
                    bone.mCurrent.mRot.Normalize();
                    ApplyLimits(bone);
                    // The next joint up measures its arms from positions that this turn has just
                    // moved.
                    ComputeAbsolute();
                }
                if (j == chain.mRoot)
                    break;
            }
        }
        const float now = Miss(*this, chains);
        // Also true when the miss grew: going from 0.40 to 0.41 stops the solve, and the larger
        // miss is returned with the pose that gave it.
        const bool stalled = miss - now < settings.mStagnationTolerance;
        miss = now;
        if (stalled)
            break;
    }
    return miss;
}

} // namespace IKSolver
