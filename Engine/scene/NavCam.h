// NavCam: the navigation camera, the agent module that places and turns its
// agent (normally a camera agent) every frame so that a target agent stays
// framed, is orbited, or a camera animation is followed. It is itself an
// animation of two values, "absoluteNode" and "Field of View", played on its
// own agent under an internal controller: the agent's mover applies the
// transform and the field of view reaches the agent's key, so the camera
// never writes its node itself. Object data of the agent's node under the
// empty name; all cameras are in one list in creation order. Main thread
// only.
#pragma once

#include "anim/AnimOrChore.h"
#include "anim/Animation.h"
#include "anim/SingleValue.h"
#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"
#include "scene/NavCamMode.h"

#include <cstdint>
#include <memory>

class Agent;
class Camera;
class ChoreAgentInst;
class PlaybackController;
class PropertySet;

class NavCam : public Animation, public ListNode<NavCam, 0> {
public:
    using EnumMode = NavCamEnumMode;

    // Bits of mOrbitFlags.
    enum : uint32_t { eOrbitMinSet = 0x1, eOrbitMaxSet = 0x2, eOrbitPendingApplied = 0x4 };

    // The float output with a contribution of its own: it reaches the
    // agent's key only while a camera animation has a field of view.
    class FieldOfViewValue : public SingleValue<float> {
    public:
        void ComputeValue(void* record, float time, float contribution) override;
        bool IsConstant() override { return false; }

        float mContribution = 1.0f;
    };

    NavCam();
    NavCam(const NavCam&) = delete;
    NavCam& operator=(const NavCam&) = delete;
    ~NavCam() override;

    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // The keys of "module_nav_cam.prop" with their defaults, in file order.
    static void CreateModuleProps(PropertySet& props);
    static NavCam* Find(Agent* agent);
    static LinkedList<NavCam, 0>& GetAll();
    static void UpdateAll();
    // Every camera moves at its next update; the next frame is not drawn.
    static void ResetAll();

    void SetAgent(Ptr<Agent> agent);
    void SetAnimation(const AnimOrChore& animation);
    void PeriodicCall();
    void Update();
    void Settle(bool settle);
    float FindBestAnimationTime(const Vector3& point);
    // The camera animation's "absoluteNode" at the controller's time, its
    // additive part composed in.
    Transform GetTrackTransform();

    // ---- Key setters ----
    void SetMode(EnumMode mode) { mMode = mode; }
    void SetHomePos(const Vector3& position) { mHomePos = position; }
    void SetHorizontalTriggerPercentage(float value) { mHorizontalTriggerPercentage = value; }
    void SetVerticalTriggerPercentage(float value) { mVerticalTriggerPercentage = value; }
    void SetTargetOffset(const Vector3& offset) { mTargetOffset = offset; }
    void SetOrbitRelative(bool flag) { mbOrbitRelative = flag; }
    void SetDynamicConversationDistance(float value) { mDynamicConversationDistance = value; }
    void SetAlwaysActive(bool flag) { mbAlwaysActive = flag; }
    void SetOrbitOffset(const Polar& offset);
    void SetOrbitMin(const Polar& limit);
    void SetOrbitMax(const Polar& limit);
    void SetAnimationTime(float time);
    void SetResetOnActivate(bool flag);
    void SetTargetAgentName(const String& name);
    void SetTargetNodeName(const String& name);

    Ptr<Agent> mpAgent;
    EnumMode mMode;
    Vector3 mHomePos;
    bool mbTargetResolved = false;
    String mTargetAgentName;
    String mTargetNodeName;
    WeakPtr<Agent> mpTarget;
    Vector3 mTargetOffset;
    Camera* mpCamera = nullptr;
    Ptr<PlaybackController> mpController;
    SingleValue<Transform>* mpAbsoluteNodeValue = nullptr;
    FieldOfViewValue* mpFieldOfViewValue = nullptr;
    DCArray<String> mInterestingAgents;
    bool mbAlwaysActive = false;
    bool mbResetOnActivate = true;
    bool mbResetPending = true;
    bool mbMoving = false;
    AnimOrChore mhNavCamAnim;
    Animation* mpAnimation = nullptr;
    float mAnimationTime = 0.0f;
    AnimationValueInterfaceBase* mpAnimAbsoluteNode = nullptr;
    AnimationValueInterfaceBase* mpAnimFieldOfView = nullptr;
    float mHorizontalTriggerPercentage = 0.25f;
    float mVerticalTriggerPercentage = 0.25f;
    float mDampenValue = 5.0f;
    float mMinMoveAmount = 0.1f;
    float mMinRotateAmount = 1.5f;
    Polar mOrbitPos{1.0f, 0.0f, 0.0f};
    Polar mOrbitMax{1.0f, 0.0f, 0.0f};
    Polar mOrbitMin{1.0f, 0.0f, 0.0f};
    bool mbOrbitRelative = false;
    String mDynamicConversationReferenceAgent;
    float mDynamicConversationDistance = 0.0f;
    uint32_t mOrbitFlags = 0;
    Polar mPendingOrbitPos{1.0f, 0.0f, 0.0f};

private:
    // The chore's part for this camera's agent, when the animation is a
    // chore; rebuilt by every SetAnimation.
    std::unique_ptr<ChoreAgentInst> mpChorePart;

    float GetFieldOfView() const;
    void SetFieldOfView(float degrees, float contribution);
};

META_CLASS_NAME(NavCam);
