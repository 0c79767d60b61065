// Inverse kinematics as a chore resource: when its track starts on an agent,
// an InverseKinematics or InverseKinematicsAttach object binds to the
// agent's skeleton instance, reads its settings from the track's resource
// properties, and plays one target value per joint of its chain (the target
// joint and its ancestors, "Chain Length" of them) under the track's
// controller. Each frame the skeleton sets the chains' goals, solves them
// (IKSkeleton) and mixes the solved joints over the animated pose in its
// second pass. The goal is where a second animation would place the target
// joint (InverseKinematics) or a node of some agent (InverseKinematicsAttach).
// Main thread only.
#pragma once

#include "anim/Animation.h"
#include "anim/AnimationValueInterfaceBase.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Symbol.h"
#include "core/Transform.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class Agent;
class IKChain;
class Node;
class PlaybackController;
class PropertySet;
class SkeletonInstance;
class SklNodeData;

class InverseKinematicsBase : public ListNode<InverseKinematicsBase, 0> {
public:
    InverseKinematicsBase() = default;
    // A copy is unbound: it has the settings, not the chain.
    InverseKinematicsBase(const InverseKinematicsBase&) : InverseKinematicsBase() {}
    InverseKinematicsBase& operator=(const InverseKinematicsBase&) = delete;
    virtual ~InverseKinematicsBase();

    // Hands the chain its goal for this frame.
    virtual void Solve() {}
    virtual void ClearEntries() {}
    // Registers the key callbacks and rebuilds the chain.
    virtual void AttachToAgent() {}

    // The chore track starts on agent under controller; resourceProps holds
    // the settings keys. Without an agent or a skeleton nothing is bound.
    void AttachToChoreInst(Agent* agent, PlaybackController* controller, PropertySet* resourceProps);
    // Solve, and restart the chain when the controller's time went back.
    void PrepareSolve();
    // The solved joints into the target values (full weight).
    void ApplyResults();
    void ResetTargets();
    void Detach();

    // The target values of the chain's joints, from the target joint up.
    Animation mAnimation;
    SkeletonInstance* mpSkeletonInstance = nullptr;
    Ptr<PlaybackController> mpController;
    Ptr<PropertySet> mpProps;
    IKChain* mpChain = nullptr;
    // Before the first solve nothing counts as going back.
    float mLastTime = -1.0f;

protected:
    // Takes the target values off the bound skeleton and unbinds.
    void LeaveSkeleton();
    // One target value per joint from the target joint up, chainLength of
    // them; calls visit(joint) for every joint of the walk (all ancestors).
    template <class Visit>
    void MakeTargets(const Symbol& targetNode, int32_t chainLength, Visit visit);
};

// A target value: the solved local transform of one joint, at full weight
// in the frame's second mixing pass and at none otherwise.
class IKAnimatedValue : public AnimationValueInterfaceBase {
public:
    explicit IKAnimatedValue(InverseKinematicsBase* owner, const Symbol& joint);

    MetaClassDescription* GetValueMetaClassDescription() override;
    void ComputeValue(void* record, float time, float contribution) override;

    InverseKinematicsBase* mpOwner;
    Transform mTransform;
    float mWeight = 0.0f;
};

class InverseKinematics : public InverseKinematicsBase {
public:
    struct ChainEntry {
        AnimationValueInterfaceBase* mpGoalValue = nullptr;
        SklNodeData* mpJoint = nullptr;
        Transform mRestLocal;
    };

    InverseKinematics();
    InverseKinematics(const InverseKinematics& other);
    ~InverseKinematics() override;

    void Solve() override;
    void ClearEntries() override { mChainEntries.ClearElements(); }
    void AttachToAgent() override;
    void Rebuild();
    // The keys of "module_inversekinematics.prop" with their defaults.
    static void CreateModuleProps(PropertySet& props);
    // The target animation's length; 1 without one.
    float GetLength();

    HandleLock<Animation> mhTargetAnimation;
    Symbol mTargetNode;
    int32_t mChainLength = 1;
    bool mbMatchRotation = false;
    DCArray<ChainEntry> mChainEntries;
};

class InverseKinematicsAttach : public InverseKinematicsBase {
public:
    InverseKinematicsAttach();
    InverseKinematicsAttach(const InverseKinematicsAttach& other) = default;
    ~InverseKinematicsAttach() override;

    void Solve() override;
    void AttachToAgent() override;
    void Rebuild();
    // The keys of "module_inversekinematicsattach.prop" with their defaults.
    static void CreateModuleProps(PropertySet& props);
    // The node the chain reaches for; null when its agent is gone.
    Node* GetAttachNode();

    Symbol mTargetNode;
    Symbol mAttachAgent;
    Symbol mAttachNode;
    int32_t mChainLength = 1;
};


META_CLASS_NAME(InverseKinematicsBase);
META_CLASS_NAME(InverseKinematics);
META_CLASS_NAME(InverseKinematicsAttach);
META_DECLARE_BUILDER(InverseKinematicsBase);
META_DECLARE_BUILDER(InverseKinematics);
META_DECLARE_BUILDER(InverseKinematicsAttach);
