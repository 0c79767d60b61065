// The skeleton resource (".skl"), its joint entries and their constraints,
// and the per-agent skeleton instance: one scene node per joint under a root
// node below the agent's, onto which the animated joint transforms are mixed
// once per frame. Translations of animation data are either scaled per axis
// or "homogenized" (in bone lengths along the bone of the skeleton they were
// made for); the latter are mapped onto this skeleton through its bone
// lengths and correction rotations, derived once per resource.
#pragma once

#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/Matrix4.h"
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
class AnimationValueInterfaceBase;
class IKSkeleton;
class InverseKinematicsBase;
class PlaybackController;
class SkeletonInstance;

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
        // Computed with the bone length, never stored nor described.
        Vector3 mBoneVector;
        Quaternion mBoneCorrection;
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

    // The index of the first entry of that joint name, else -1.
    int32_t FindEntryIndex(const Symbol& name) const;
    // Rest transforms, bone lengths, vectors and correction rotations from
    // the rest pose; once per loaded skeleton.
    void ComputeHomogeneousInfo();
    // A posed instance at rest under parent. With an agent it is attached to
    // parent as the agent's skeleton; without one the caller owns it.
    SkeletonInstance* CreateInstance(Agent* agent, Node* parent, const Handle<Skeleton>& handle);

    // Whether the pose information is computed; never stored.
    bool mbHomogeneousInfoComputed = false;
    DCArray<Entry> mEntries;
};

// One joint of a posed skeleton. Owns its mixer: a copy keeps the node,
// starts from the identity and has no mixer.
class SklNodeData {
public:
    // Homogenized translations of a shorter bone are used unscaled.
    static constexpr float kMinBoneLength = 9.9999997e-7f;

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

// A node driven by name like a joint (a private node inserted above one, for
// instance); it has no entry in the skeleton.
class SklExtraNodeData : public SklNodeData, public ListNode<SklExtraNodeData, 0> {
public:
    SklExtraNodeData() { mFlags = 0; }

    Map<String, float> mResourceGroupMembership;
};

// Bits of SklNodeData::mFlags.
enum SklNodeFlags : int32_t {
    eSklNodeStopMotion = 0x1,
    eSklNodeBlendFromMixed = 0x2,
    eSklNodeScaledData = 0x4,
    eSklNodeHomogenizedData = 0x8,
    eSklNodeIK = 0x10,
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
    // Where the "root" joint carries the agent: the joint's world transform
    // composed with the inverse of its rest transform. False without a
    // "root" joint.
    bool GetRootPlacement(Transform& placement);

    // The skeleton module's attach: the agent's set must derive from the
    // module set, whose "Skeleton File" names the skeleton.
    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // The skeleton's homogeneous info copied again into the joints of the
    // same names; their data kind is decided anew by the next value.
    void ResetHomogeneousInfo(const Handle<Skeleton>& handle);
    // A Transform value aimed at one of the joints, mixed under controller
    // from now on. False (nothing added) for another name or type, or when
    // the joint already mixes the other kind of translations.
    bool AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
    void RemovePlaybackController(PlaybackController* controller);
    // The pose of this frame; once per frame, the carrier's first for an
    // agent attached below another agent's skeleton.
    void Update();

    // ---- What the mesh renderer reads --------------------------------------
    int32_t GetJointCount() const { return mNodes.GetSize(); }
    // Per joint, in joint order: the skinning transform in the agent's space
    // (from the joint's rest place to its posed place) and its matrix
    // (uniform scale 1, row vectors). Either output may be null; each holds
    // GetJointCount() elements. Call Update first for this frame's pose.
    void ComputeSkinningTransforms(Transform* outXforms, Matrix4* outMatrices);

    // ---- Extra nodes -------------------------------------------------------
    // The first extra node of that name; a new one (its node attached to
    // nothing) when there is none and create is set.
    SklExtraNodeData* GetExtraNode(const Symbol& name, bool create);
    // Ancestors before their descendants, so a mix sees parents posed first.
    void SortExtraNodes();

    // ---- Inverse kinematics ------------------------------------------------
    // Solved each frame from now on; its target joints are mixed again in
    // the second pass. It leaves when its controller ends.
    void AddInverseKinematics(InverseKinematicsBase* ik);
    void OnInverseKinematicsEnd(PlaybackController* controller);
    // Made on first use.
    IKSkeleton* GetIKSkeleton();
    // When a target asked for it: goals, the solve, the solved joints, then
    // the second mix of the joints the chains drive.
    void SolveInverseKinematics();
    // Every joint, then every extra node; the second pass mixes only the
    // joints the chains drive.
    void MixAll(bool secondPass);

    // The engine's frame number, set by the shell. Null: the object cache's
    // update frame.
    static inline int32_t (*spGetFrameNumber)() = nullptr;

    Ptr<Agent> mpAgent;
    Ptr<Node> mpRootNode;
    HandleLock<Skeleton> mhSkeleton;
    DCArray<SklNodeData> mNodes;
    LinkedList<SklExtraNodeData, 0> mExtraNodes;
    LinkedList<InverseKinematicsBase, 0> mIKList;
    IKSkeleton* mpIKSkeleton = nullptr;
    bool mbIKDirty = false;
    // This frame's update moves only the joints flagged for stop motion.
    bool mbStopMotionHold = false;
    int32_t mLastUpdateFrame = -1;
};
