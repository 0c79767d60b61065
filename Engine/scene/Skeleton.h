// The skeleton resource (".skl"), its joint entries and their constraints,
// and the per-agent skeleton instance with its per-joint node data. Here so
// far: the stored fields and what copies hold; posing and mixing come with
// animation playback.
#pragma once

#include "core/DCArray.h"
#include "core/Map.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/SArray.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/TRange.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/Flags.h"
#include "meta/Handle.h"
#include "scene/Agent.h"
#include "scene/Node.h"

#include <cstdint>

class AnimationMixerBase;

// Joint limits for inverse kinematics (the name is spelled as stored).
struct BoneContraints {
    enum BoneType : int32_t {
        eBoneType_Hinge = 0,
        eBoneType_Ball = 1,
    };
    static constexpr float kPi = 3.1415927f;

    BoneContraints()
    {
        for (TRange<float>& range : mAxisRange) {
            range.min = -kPi;
            range.max = kPi;
        }
    }

    int32_t mBoneType = eBoneType_Ball;
    Vector3 mHingeAxis{0.0f, 1.0f, 0.0f};
    SArray<TRange<float>, 3> mAxisRange;
};

class Skeleton {
public:
    struct Entry {
        Symbol mJointName;
        Symbol mParentName;
        int32_t mParentIndex = -1;
        // Computed from the pose, never stored.
        float mBoneLength = 1.0f;
        Vector3 mLocalPos;
        Quaternion mLocalQuat;
        Transform mRestXform;
        Vector3 mGlobalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mLocalTranslationScale{1.0f, 1.0f, 1.0f};
        Vector3 mAnimTranslationScale{1.0f, 1.0f, 1.0f};
        Map<String, float> mResourceGroupMembership;
        BoneContraints mConstraints;
        Flags mFlags;
    };

    Skeleton() = default;
    Skeleton(const Skeleton& other) = default;
    Skeleton& operator=(const Skeleton&) = default;
    ~Skeleton() = default;

    // Whether the pose information is computed; never stored.
    bool mbHomogeneousInfoComputed = false;
    DCArray<Entry> mEntries;
};

// One joint of a posed skeleton. Owns its mixer: a copy keeps the node,
// starts from the identity and has no mixer.
class SklNodeData {
public:
    SklNodeData() = default;
    SklNodeData(const SklNodeData& other);
    // The mixer of the target stays with the target.
    SklNodeData& operator=(const SklNodeData& other);
    ~SklNodeData();

    Ptr<Node> mNode;
    Quaternion mMixedQuat;
    Vector3 mMixedPos;
    Transform mRestXform;
    float mBoneLength = 1.0f;
    Vector3 mBoneVector;
    Quaternion mBoneCorrection;
    AnimationMixerBase* mpMixer = nullptr;
    int32_t mFlags = 0;
};

// An agent's posed skeleton, attached to its node as object data. It keeps
// its skeleton resource locked.
class SkeletonInstance : public WeakPointerID {
public:
    SkeletonInstance() = default;
    // The agent and root node with new references, the skeleton with a lock
    // of its own, the node data copied; the rest of the pose starts anew.
    SkeletonInstance(const SkeletonInstance& other);
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    ~SkeletonInstance() override;

    // The node data of the joint named name; null when there is none.
    SklNodeData* FindNodeData(const Symbol& name);

    Ptr<Agent> mpAgent;
    Ptr<Node> mpRootNode;
    HandleLock<Skeleton> mhSkeleton;
    DCArray<SklNodeData> mNodes;
    bool mbIKDirty = false;
    int32_t mLastUpdateFrame = -1;
};
