// Physics movers: an agent moved along a ballistic path (constant velocity
// plus constant acceleration), optionally bouncing on the ground plane
// y = 0, until its time is up or it comes to rest. One manager lists the
// moving agents and the callbacks told when a move is done; each moving
// agent's node carries its State. Both are Periodic objects: the states,
// newer, are updated before the manager, which then drops finished moves in
// the same frame. Main thread only.
#pragma once

#include "core/Callback.h"
#include "core/LinkedList.h"
#include "core/Periodic.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "core/Vector.h"

#include <vector>

class Agent;

namespace Physics {

enum StopMode : int32_t { eStopAtTime = 0, eStopAtRest = 1 };

class State : public Periodic {
public:
    State() = default;
    State(const State& other);
    ~State() override;

    void Update() override;
    // Position at time t of the current segment.
    void Evaluate(float t);
    // Sets up the next bounce; impactNow when one is due in this update.
    void NextImpact(bool impactNow);

    Ptr<Agent> mpAgent;
    Vector3 mStartPos;
    Vector3 mPos;
    Vector3 mVelocity;
    Vector3 mAcceleration;
    int32_t mStopMode = eStopAtTime;
    float mRestitution = 0.0f;
    float mDuration = 0.0f;
    float mStartTime = 0.0f;
    float mLastTime = 0.0f;
    float mElapsed = 0.0f;
    float mTimeToImpact = 0.0f;
    float mSegmentTime = 0.0f;
    bool mbApplyToNode = false;
    bool mbBounce = false;
    bool mbDone = false;
};

class Manager : public Periodic {
public:
    static Manager& Get();

    void MoveAgentToByTime(Ptr<Agent> agent, const Vector3& target, float time, bool applyToNode, bool gravity);
    void MoveAgentToBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool applyToNode, bool gravity);
    void MoveAgentThroughByTime(Ptr<Agent> agent, const Vector3& target, float time, bool applyToNode, bool gravity,
                                int stopMode, const Vector4* groundPlane, float restitution);
    void MoveAgentThroughBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool applyToNode,
                                 bool gravity, int stopMode, const Vector4* groundPlane, float restitution);
    void MoveAgent(Ptr<Agent> agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode,
                   int stopMode, float duration, const Vector4* groundPlane, float restitution);
    void StopMovingAgent(Ptr<Agent> agent, bool report);
    void StopAll(bool report);
    const Vector3& GetMovingAgentPos(Ptr<Agent> agent);
    // Takes ownership; callbacks are called with the agent's name (a String).
    void AddDoneMovingCallback(FunctionBase* callback);
    void ReportDone(const String& agentName);
    bool IsMoving(const Agent* agent) const;

    void Update() override;

    std::vector<Ptr<Agent>> mMovingAgents;
    LinkedList<FunctionBase, 0> mDoneCallbacks;

private:
    friend class State;
    Manager() = default;
    // A state that goes with its node leaves the list.
    void Forget(const Agent* agent);
    State* StartMove(Ptr<Agent>& agent);
    void Launch(State& state, const Vector3& delta, float time, bool gravity);
    static State* StateOf(const Agent* agent);
};

} // namespace Physics
