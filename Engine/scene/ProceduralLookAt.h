// Procedural looking, played as chore resources. Procedural_LookAt turns one
// joint of its host agent (or a private node inserted above it) toward
// another agent, a node of it, or the current camera, with yaw and pitch
// kept within the nearest of its constraints. ProceduralEyes turns the
// joints its three values are named after toward the current camera within
// fixed limits. Each computes its rotation whenever its value is evaluated;
// the skeleton's mixers and the track's controller do all blending.
// Main thread only.
#pragma once

#include "anim/AnimatedValueInterface.h"
#include "anim/Animation.h"
#include "core/DCArray.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Transform.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

class Agent;
class Node;
class PlaybackController;
class PropertySet;
class Procedural_LookAt;
class ProceduralEyes;

class Procedural_LookAt_Value : public AnimatedValueInterface<Transform> {
public:
    Procedural_LookAt_Value() { mFlags = uint32_t(eAnimKindSkeletonJoint) << 24; }
    // The look rotation at full rotation weight; no translation.
    void ComputeValue(void* record, float time, float contribution) override;
    // Stored under its own type, which stores nothing of it.
    MetaClassDescription* GetMetaClassDescription() override;

    Procedural_LookAt* mpOwner = nullptr;
};

class Procedural_LookAt : public Animation {
public:
    // Angles in degrees; an empty range (min = max) leaves its angle alone.
    struct Constraint {
        float mMaxLeftRight = 30.0f;
        float mMinLeftRight = -30.0f;
        float mMaxUp = 35.0f;
        float mMinUp = -20.0f;
        float mLeftRightFixedOffsset = 0.0f;
        float mUpDownFixedOffsset = 0.0f;
    };

    Procedural_LookAt();
    // Takes the source's value (as an Animation copy does) and its settings;
    // the copy is not bound to an agent.
    Procedural_LookAt(const Procedural_LookAt& other);
    ~Procedural_LookAt() override;

    // The chore track starts on agent under controller; resourceProps holds
    // the settings keys.
    void AttachToChoreInst(Agent* agent, PlaybackController* controller, PropertySet* resourceProps);
    // The joint named mHostNode gets a private node above it (once).
    void SetupHostNode();
    Node* GetHostNode();
    Quaternion ComputeLookRotation();
    // Also renames the value after the node it turns.
    void SetHostNode(const String& name);
    Procedural_LookAt_Value* GetValue();
    // The keys of "module_procedual_look_at.prop" with their defaults; the
    // host joint is the preference "Default LookAt Host Node".
    static void CreateModuleProps(PropertySet& props);

    Ptr<PropertySet> mpProps;
    WeakPtr<Agent> mpHostAgent;
    String mHostNode;
    String mTargetAgent;
    String mTargetNode;
    bool mbUsePrivateNode = true;
    Vector3 mTargetOffset;
    Quaternion mNeutralRotation;
    int32_t mForcedConstraint = -1;
    DCArray<Constraint> mConstraints;
};

class Procedural_Eyes_Value : public AnimatedValueInterface<Transform> {
public:
    // The look rotation; its rotation weight grows tenfold with the
    // contribution (full from 0.1) or is fixed.
    void ComputeValue(void* record, float time, float contribution) override;

    bool mbScaleContribution = true;
    float mFixedContribution = 0.0f;
    ProceduralEyes* mpOwner = nullptr;
};

class ProceduralEyes : public Animation {
public:
    ProceduralEyes();
    // Takes the source's three values, as an Animation copy does.
    ProceduralEyes(const ProceduralEyes& other);

    void AttachToChoreInst(Agent* agent, PlaybackController* controller);
    // Toward the agent of the bottom scene's camera (the origin without
    // one), measured from the joint mpEyeValue2 is named after.
    Quaternion ComputeLookRotation();

    WeakPtr<Agent> mpHostAgent;
    Procedural_Eyes_Value* mpEyeValue1 = nullptr;
    Procedural_Eyes_Value* mpEyeValue2 = nullptr;
    Procedural_Eyes_Value* mpBlendValue = nullptr;
    float mBlendValueWeight = 0.1f;
    // Radians: 40, 35 and 20 degrees.
    float mMaxYaw = 0.6981317f;
    float mMaxPitchUp = 0.6108652f;
    float mMaxPitchDown = 0.3490658f;
};

// The private node's name suffix after the host joint's name.
extern const char* const kProceduralLookSuffix;

META_CLASS_NAME(Procedural_LookAt);
META_STRUCT_NAME(Procedural_LookAt::Constraint);
META_CLASS_NAME(Procedural_LookAt_Value);
META_CLASS_NAME(ProceduralEyes);
META_DECLARE_BUILDER(Procedural_LookAt);
META_DECLARE_BUILDER(Procedural_LookAt::Constraint);
META_DECLARE_BUILDER(Procedural_LookAt_Value);
META_DECLARE_BUILDER(ProceduralEyes);
