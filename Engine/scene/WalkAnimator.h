// WalkAnimator: the agent module that keeps an agent's walk animation in
// step with how the agent really moves. Once per frame it measures how far
// the agent's node moved in the agent's own frame and drives the forward
// (walk) animation's time and contribution from it, fading in while the
// agent moves and out when it stops; beside it the idle, face-idle, eye and
// talking-idle slots play, each named by a key of the agent's set. Object
// data of the agent's node under the empty name; all animators are in one
// list in creation order. Main thread only.
#pragma once

#include "anim/AnimOrChore.h"
#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"

#include <cstdint>
#include <vector>

class Agent;
class Animation;
class AnimationValueInterfaceBase;
class PlaybackController;
class PropertySet;
class WalkBoxes;

class WalkAnimator : public ListNode<WalkAnimator, 0> {
public:
    // Told whenever the forward slot changes (the path movers of the agent).
    struct ForwardListener {
        void* mpOwner = nullptr;
        void (*mpChanged)(void* owner, Ptr<Animation> animation) = nullptr;
        // The animator is going: the owner forgets it.
        void (*mpGone)(void* owner) = nullptr;
    };

    WalkAnimator();
    WalkAnimator(const WalkAnimator&) = delete;
    WalkAnimator& operator=(const WalkAnimator&) = delete;
    ~WalkAnimator();

    static void AttachToAgent(Ptr<Agent>& agent, Handle<PropertySet>& moduleProps);
    // The keys of "module_walk_animator.prop" with their defaults, in file
    // order.
    static void CreateModuleProps(PropertySet& props);
    static WalkAnimator* Find(Agent* agent);
    static LinkedList<WalkAnimator, 0>& GetAll();
    static void UpdateAll();
    static void UseCurrentPriorities();
    static void UsePrioritiesVer2();

    void SetAgent(Ptr<Agent> agent);
    void Update();
    // The next measurement reads no movement (a chore placing the agent).
    void SuppressWalk() { mbSuppressWalk = true; }
    void IgnoreNextMove() { SuppressWalk(); }
    Vector3 GetForwardAnimVelocity();
    // Around a measurement of the forward animation: active at full
    // contribution, then as it was.
    void ForceForwardAnimActive(bool on);
    // The path mover's name for the same.
    void HoldForwardController(bool on) { ForceForwardAnimActive(on); }
    void AddForwardListener(const ForwardListener& listener);
    void RemoveForwardListener(void* owner);

    // ---- The slots ----
    void SetIdleAnimation(const AnimOrChore& value);
    void SetFaceIdleAnimation(const AnimOrChore& value);
    void SetEyeAnimation(const AnimOrChore& value);
    void SetForwardAnimation(const AnimOrChore& value);
    void SetTalkingIdle(const AnimOrChore& value);
    void SetTalking(bool on);
    void StartTalkingIdle(const AnimOrChore& value);
    void KillControllers();

    // ---- Attached objects and visibility ----
    void SetLookAtTargetNodePosition(const Vector3& position);
    void SetEyeLookAtProperties(const Handle<PropertySet>& props);
    void SetShadowProperties(const Handle<PropertySet>& props);
    void SetAnimationSet(const Set<String>& names);
    // After the agent's visibility changed: the shadow follows, the idle,
    // face-idle and eye animations stop or play again.
    void SetAgentHidden(bool hidden);
    Ptr<Agent> GetShadowAgent() const;

    static inline int32_t sForwardPriority = -599;
    static inline int32_t sEyePriority = -598;
    static inline uint32_t sPriorityFlags = 0;

    std::vector<ForwardListener> mForwardChangedCallbacks;
    Ptr<Agent> mpAgent;
    Ptr<PlaybackController> mpIdleController;
    Ptr<PlaybackController> mpFaceIdleController;
    Ptr<PlaybackController> mpEyeController;
    Ptr<PlaybackController> mpTalkController;
    AnimOrChore mIdleAnim;
    AnimOrChore mFaceIdleAnim;
    AnimOrChore mForwardAnim;
    AnimOrChore mEyeAnim;
    AnimOrChore mTalkingIdleAnim;
    Animation* mpForwardAnimation = nullptr;
    Ptr<PlaybackController> mpForwardController;
    AnimationValueInterfaceBase* mpRelativeNodeValue = nullptr;
    Handle<WalkBoxes> mhWalkBoxes;
    bool mbSuppressWalk = false;
    Vector3 mPrevPos;
    Quaternion mPrevQuat;
    bool mbBlendAnimations = true;
    bool mbSavedForwardActive = false;
    float mSavedForwardContribution = 0.0f;
    bool mbUseForwardScaleMinClamp = false;
    float mForwardScaleMinClamp = 1.0f;
    float mWalkSpeedScale = 1.0f;
    float mTurnDampen = 12.5f;
    float mIdleScaleMin = 0.0f;
    float mIdleScaleMax = 0.0f;
    float mFadeInTime = 0.1f;
    float mFadeOutTime = 0.1f;
    float mIdleForceStart = -1.0f;

private:
    // The slot's resource played on the agent under a new controller.
    Ptr<PlaybackController> StartSlot(AnimOrChore& stored, const AnimOrChore& value, int32_t priority,
                                      int32_t chorePriority, int32_t targets, float timeScale, float start,
                                      float contribution, bool play);
    void SetSlot(Ptr<PlaybackController>& controller, AnimOrChore& stored, const AnimOrChore& value,
                 const char* prefix, int32_t priority, int32_t chorePriority, bool idle);
    void TellForwardChanged();
};

META_CLASS_NAME(WalkAnimator);
