// The path mover: walks its agent along a path found over walk boxes, one
// step per frame, facing along the path, under a playback controller that
// plays while the walk lasts (scripts wait on it). It is itself an animation
// of one value, the "absoluteNode" placement, which the agent's mover mixes
// and applies. Its speed is measured from the "relativeNode" value of the
// forward (walk) animation of the agent's walk animator. Each agent has at most one, kept in
// its node's object data under the empty name.
#pragma once

#include "anim/Animation.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Transform.h"
#include "core/Vector.h"
#include "meta/Handle.h"
#include "meta/MetaDescribe.h"

class Agent;
class AnimationValueInterfaceBase;
class PathTo;
class WalkAnimator;
class PlaybackController;
template <class T>
class SingleValue;
class WalkBoxes;
class WalkPath;

// Turns the agent about its own up axis toward target.
void FaceAgentFlat(Agent* agent, const Vector3& target);

class PathMover : public Animation, public Periodic {
public:
    PathMover();
    PathMover(const PathMover&) = delete;
    PathMover& operator=(const PathMover&) = delete;
    ~PathMover() override;

    // The mover of the agent's node, made when missing.
    static PathMover* Of(Agent* agent);

    void SetAgent(Ptr<Agent> agent);
    // Starts a walk to the destination; its controller, or null when no walk
    // could be started (the previous walk has ended either way).
    Ptr<PlaybackController> PathToPos(const Vector3& destination);
    // Takes ownership of a new path; null ends the walk.
    void SetPath(WalkPath* path);
    // The walk animation whose "relativeNode" gives the walking speed; null:
    // 1 unit per second. The agent's walk animator tells each change.
    void SetForwardAnimation(Ptr<Animation> animation);
    void Update() override;
    void UpdateAbsoluteNode();

    // The reflected members: the animation base, the agent, the path, the
    // walk's controller and the walking figures.
    static void BuildMetaClassDescription(MetaClassDescription& description);
    MetaClassDescription* GetMetaClassDescription();

    bool IsPathing() const;
    float GetDistanceRemaining() const;
    // The agent's "Walk Animator - Walk Boxes", else its scene's walk boxes.
    static Handle<WalkBoxes> GetWalkBoxes(Agent* agent);
    // A Transform value at a controller's time and contribution, mixed over
    // base; base itself while the controller is not active.
    static Transform SampleTransformValue(AnimationValueInterfaceBase& value, const PlaybackController& controller,
                                          const Transform& base);

    Ptr<Agent> mpAgent;
    WalkPath* mpPath = nullptr;
    WalkAnimator* mpWalkAnimator = nullptr;
    Ptr<Animation> mpForwardAnimation;
    Ptr<PlaybackController> mpController;
    PathTo* mpPathTo = nullptr;
    bool mbRun = false;
    float mScale = 1.0f;
    float mSpeed = 5.0f;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = 100000.0f;
    Quaternion mFacing;
    SingleValue<Transform>* mpAbsoluteNodeValue = nullptr;
    Ptr<PlaybackController> mpForwardController;
    AnimationValueInterfaceBase* mpRelativeNodeValue = nullptr;
};

META_CLASS_NAME(PathMover);
META_DECLARE_BUILDER(PathMover);
