// The path mover: walks its agent along a path found over walk boxes, one
// step per frame, facing along the path, under a playback controller that
// plays while the walk lasts (scripts wait on it). Each agent has at most
// one, kept in its node's object data under the empty name.
//
// The agent's animation mixing is not built yet, so the mover places the
// agent's node itself; without a forward walk animation to measure, its
// speed is 1 unit per second times its scale.
#pragma once

#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "meta/Handle.h"

class Agent;
class PlaybackController;
class WalkBoxes;
class WalkPath;

class PathMover : public Periodic {
public:
    PathMover() = default;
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
    void Update() override;
    void UpdateAbsoluteNode();

    bool IsPathing() const;
    float GetDistanceRemaining() const;
    // The agent's "Walk Animator - Walk Boxes", else its scene's walk boxes.
    static Handle<WalkBoxes> GetWalkBoxes(Agent* agent);

    Ptr<Agent> mpAgent;
    WalkPath* mpPath = nullptr;
    Ptr<PlaybackController> mpController;
    bool mbRun = false;
    float mScale = 1.0f;
    float mSpeed = 5.0f;
    float mDistanceAlongPath = 0.0f;
    float mMaxDistanceToTravel = 100000.0f;
    Quaternion mFacing;
};
