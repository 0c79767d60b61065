/*
 * Moves agents by evaluating a closed-form ballistic curve each frame instead of adding up small
 * steps. A Manager call checks the request, ends the agent's running move, puts a State on its
 * node and sets the launch velocity; the first bounce is then worked out from that velocity.
 * State::Update advances the clocks, handles a due bounce, places the node and reports the end,
 * while Manager::Update later removes the states marked done. The list of moving agents and the
 * states on the nodes must stay in step, which is why removal goes through both.
 */
#include "scene/Physics.h"

#include "core/Console.h"
#include "meta/MetaDescribe.h"
#include "scene/Agent.h"
#include "scene/GameClock.h"
#include "scene/Node.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cmath>

namespace Physics {

namespace {

constexpr float kGravity = -9.8f;
// Half of gravity's size, with the sign turned: Launch adds it to cancel the fall. It must change
// together with kGravity.
constexpr float kHalfGravity = 4.9f;
// Compared with a squared length, so it stands for a distance of 0.0001.
constexpr float kAlreadyThere = 1e-8f;
// Distance covered in one update, not a speed, so the rest test depends on the frame time.
constexpr float kRestDistance = 0.01f;
// A segment that starts on the ground has a root at time 0, its own start; roots this small are
// skipped so that it is not taken for the next impact.
constexpr float kRootEpsilon = 1e-6f;
constexpr float kShortBounce = 0.1f;

const Symbol kNoName;

bool IsFinite(const Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A move whose path is not finite (a time of 0, a speed of 0, a script's NaN)
// would put the agent nowhere: it is refused, and a running one ends.
void ReportNotFinite(const Agent& agent)
{
    ConsoleLog(0) << "Physics: the move of agent \"" << agent.GetName()
                  << "\" has no finite path (its time, speed or values); refused\n";
}

} // namespace

// ---- State -----------------------------------------------------------------

State::State(const State& other)
    : Periodic(other), mpAgent(other.mpAgent), mStartPos(other.mStartPos), mPos(other.mPos),
      mVelocity(other.mVelocity), mAcceleration(other.mAcceleration), mStopMode(other.mStopMode),
      mRestitution(other.mRestitution), mDuration(other.mDuration), mStartTime(other.mStartTime),
      mLastTime(other.mLastTime), mElapsed(other.mElapsed), mTimeToImpact(other.mTimeToImpact),
      mSegmentTime(other.mSegmentTime), mbApplyToNode(other.mbApplyToNode), mbBounce(other.mbBounce),
      mbDone(other.mbDone)
{
}

State::~State()
{
    // Deleting the agent deletes its node's data, this state with it.
    if (mpAgent != nullptr)
        Manager::Get().Forget(mpAgent.Get());
}

// Works from the segment's start, so rounding does not build up over frames. mVelocity is the
// velocity at that start, not the current one.
void State::Evaluate(float t)
{
    mPos = mStartPos + mVelocity * t + mAcceleration * (0.5f * t * t);
}

void State::NextImpact(bool impactNow)
{
    if (!mbBounce) {
        mTimeToImpact = -1.0f;
        mSegmentTime = 0.0f;
        return;
    }
    // Zero or negative when an impact is due: the time by which this update ran past it.
    const float overshoot = mTimeToImpact;
    if (impactNow) {
        // The exact impact time within the segment. With mSegmentTime 1.02 and mTimeToImpact -0.02
        // it is 1.0; the new segment starts there and is already 0.02 old.
        const float t = mSegmentTime + mTimeToImpact;
        Evaluate(t);
        mStartPos = mPos;
        mVelocity = mVelocity + mAcceleration * t;
        mVelocity.y = -mVelocity.y * mRestitution;
    }
    const float a = 0.5f * mAcceleration.y;
    const float v = mVelocity.y;
    const float s = mStartPos.y;
    float next = -1.0f;
    if (a != 0.0f) {
        const float root = std::sqrt(v * v - 4.0f * a * s);
        for (float t : {(root - v) / mAcceleration.y, (-v - root) / mAcceleration.y})
            if (t > kRootEpsilon && (next < 0.0f || t < next))
                next = t;
    } else if (v != 0.0f && -s / v > kRootEpsilon) {
        // Without acceleration the height changes linearly.
        next = -s / v;
    }
    if (!(next > 0.0f)) {
        // No further bounce; a segment that starts at this impact still
        // counts its time from the impact.
        mbBounce = false;
        if (impactNow) {
            mSegmentTime = -overshoot;
            mTimeToImpact = -1.0f;
        }
        return;
    }
    mSegmentTime = impactNow ? -overshoot : 0.0f;
    mTimeToImpact = impactNow ? next + overshoot : next;
    // With a restitution of 1 the later bounces keep their speed, so the intervals stop shrinking
    // towards zero.
    if (next < kShortBounce)
        mRestitution = 1.0f;
}

void State::Update()
{
    const float now = GameClock::GetTotalTime();
    const Vector3 previous = mPos;
    Agent* agent = mpAgent.Get();
    // The scene's time scale slows or speeds up the move; without a scene, time runs unscaled.
    const float scale = agent != nullptr && agent->mpScene != nullptr ? agent->mpScene->mTimeScale : 1.0f;
    const float dt = (now - mLastTime) * scale;
    mElapsed += dt;
    mSegmentTime += dt;
    mTimeToImpact -= dt;
    if (mStopMode == eStopAtTime && mDuration <= mElapsed) {
        mbDone = true;
        // The time run past the end comes off the segment too, so that a
        // move that bounced still ends where its time does.
        mSegmentTime -= mElapsed - mDuration;
        mElapsed = mDuration;
    }
    // Handles at most one impact per update, and before Evaluate, so the position comes from the
    // new segment.
    if (mbBounce && mTimeToImpact <= 0.0f)
        NextImpact(true);
    Evaluate(mSegmentTime);
    if (!IsFinite(mPos)) {
        if (agent != nullptr)
            ReportNotFinite(*agent);
        // Goes back to the last finite position, so the node never receives a NaN or an infinity.
        mPos = previous;
        mbDone = true;
    }
    if (mbApplyToNode && agent != nullptr && agent->mpNode)
        agent->mpNode->SetLocalPosition(mPos);
    if (mStopMode == eStopAtRest && Vector3::Distance(previous, mPos) <= kRestDistance)
        mbDone = true;
    mLastTime = now;
    // Comes last because a callback may stop or replace this move, which removes this state from
    // its node.
    if (mbDone && agent != nullptr)
        Manager::Get().ReportDone(agent->GetName());
}

// ---- Manager ---------------------------------------------------------------

Manager& Manager::Get()
{
    // Made before the first state, so every state is newer in the Periodic
    // list and updated first; kept for the process.
    static Manager* spManager = new Manager();
    return *spManager;
}

State* Manager::StateOf(const Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<State>(kNoName) : nullptr;
}

// Still true inside a done callback, as the agent leaves the list only after the report.
bool Manager::IsMoving(const Agent* agent) const
{
    return std::find(mMovingAgents.begin(), mMovingAgents.end(), agent) != mMovingAgents.end();
}

void Manager::Forget(const Agent* agent)
{
    auto it = std::find(mMovingAgents.begin(), mMovingAgents.end(), agent);
    if (it != mMovingAgents.end())
        mMovingAgents.erase(it);
}

void Manager::StopMovingAgent(Ptr<Agent> agent, bool report)
{
    auto it = std::find(mMovingAgents.begin(), mMovingAgents.end(), agent);
    if (it == mMovingAgents.end())
        return;
    if (report && StateOf(agent.Get()) != nullptr)
        ReportDone(agent->GetName());
    // The report may have ended the move itself.
    Forget(agent.Get());
    if (agent->mpNode)
        agent->mpNode->RemoveObjData<State>(kNoName);
}

void Manager::StopAll(bool report)
{
    while (!mMovingAgents.empty()) {
        // A copy, not a reference: erasing the entry below would leave a reference dangling.
        Ptr<Agent> agent = mMovingAgents.back();
        if (report && StateOf(agent.Get()) != nullptr)
            ReportDone(agent->GetName());
        Forget(agent.Get());
        if (agent->mpNode)
            agent->mpNode->RemoveObjData<State>(kNoName);
    }
}

// The reference points into the state and is good only while the move lasts. The position advances
// even when the move is not applied to the node.
const Vector3& Manager::GetMovingAgentPos(Ptr<Agent> agent)
{
    static const Vector3 sZero;
    if (State* state = StateOf(agent.Get()))
        return state->mPos;
    ConsoleLog(0) << "Warning, unable to locate physics positions for agent: "
                  << (agent != nullptr ? agent->GetName() : String()) << "\n";
    return sZero;
}

void Manager::AddDoneMovingCallback(FunctionBase* callback)
{
    if (callback != nullptr)
        mDoneCallbacks.Insert(nullptr, callback);
}

void Manager::ReportDone(const String& agentName)
{
    String name = agentName;
    for (FunctionBase* callback = mDoneCallbacks.GetHead(); callback != nullptr;) {
        // Read before the call, so a callback may remove itself from the list.
        FunctionBase* next = LinkedList<FunctionBase, 0>::GetNext(callback);
        callback->Call(&name, MetaClassDescriptionStore<String>::Get());
        callback = next;
    }
}

void Manager::Update()
{
    // Runs backwards so that an erase does not shift entries still to be visited. The size is
    // checked again because removing a state can shorten the list.
    for (int i = int(mMovingAgents.size()) - 1; i >= 0; --i) {
        if (i >= int(mMovingAgents.size()))
            continue;
        Ptr<Agent> agent = mMovingAgents[i];
        State* state = StateOf(agent.Get());
        if (state == nullptr || !state->mbDone)
            continue;
        // The entry goes first, so the Forget call in the state's destructor finds nothing left to
        // erase.
        mMovingAgents.erase(mMovingAgents.begin() + i);
        agent->mpNode->RemoveObjData<State>(kNoName);
    }
}

State* Manager::StartMove(Ptr<Agent>& agent)
{
    State* state = StateOf(agent.Get());
    if (state == nullptr) {
        state = agent->mpNode->AddObjData(new State(), kNoName);
        mMovingAgents.push_back(agent);
    }
    state->mpAgent = agent;
    state->mStartPos = state->mPos = agent->mpNode->mLocalPos;
    state->mStartTime = state->mLastTime = GameClock::GetTotalTime();
    state->mElapsed = 0.0f;
    state->mbDone = false;
    return state;
}

// Needs a nonzero distance and time, which the caller has checked. For delta (4, 2, 0) in 2
// seconds with gravity, the velocity is (2, 10.8, 0): at time 2 the height is 21.6 - 19.6 = 2.
void Manager::Launch(State& state, const Vector3& delta, float time, bool gravity)
{
    state.mAcceleration = gravity ? Vector3(0.0f, kGravity, 0.0f) : Vector3();
    const float distance = delta.Length();
    state.mVelocity = (delta / distance) * (distance / time);
    if (gravity)
        state.mVelocity.y = delta.y / time + kHalfGravity * time;
}

// A to-move is a through-move that ends at its time, without bounces.
void Manager::MoveAgentToByTime(Ptr<Agent> agent, const Vector3& target, float time, bool applyToNode, bool gravity)
{
    MoveAgentThroughByTime(agent, target, time, applyToNode, gravity, eStopAtTime, nullptr, 0.0f);
}

void Manager::MoveAgentToBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool applyToNode,
                                 bool gravity)
{
    MoveAgentThroughBySpeed(agent, target, speed, applyToNode, gravity, eStopAtTime, nullptr, 0.0f);
}

void Manager::MoveAgentThroughByTime(Ptr<Agent> agent, const Vector3& target, float time, bool applyToNode,
                                     bool gravity, int stopMode, const Vector4* groundPlane, float restitution)
{
    if (agent == nullptr || !agent->mpNode)
        return;
    const Vector3 delta = target - agent->mpNode->mLocalPos;
    const bool near = delta.LengthSquared() < kAlreadyThere;
    // Written as !(time > 0) so that NaN is refused too. A refusal returns before StopMovingAgent
    // and leaves a running move alone.
    if (!near && (!(time > 0.0f) || !std::isfinite(time) || !IsFinite(delta))) {
        ReportNotFinite(*agent);
        return;
    }
    // Already at the target, the running move is reported as done and no new one starts; otherwise
    // it is replaced without a report.
    StopMovingAgent(agent, near);
    if (near)
        return;
    State* state = StartMove(agent);
    state->mbApplyToNode = applyToNode;
    state->mStopMode = stopMode;
    state->mDuration = time;
    state->mbBounce = groundPlane != nullptr;
    state->mRestitution = restitution;
    Launch(*state, delta, time, gravity);
    // Must follow Launch, since it reads the velocity and acceleration set there.
    state->NextImpact(false);
}

void Manager::MoveAgentThroughBySpeed(Ptr<Agent> agent, const Vector3& target, float speed, bool applyToNode,
                                      bool gravity, int stopMode, const Vector4* groundPlane, float restitution)
{
    if (agent == nullptr || !agent->mpNode)
        return;
    const float distance = Vector3::Distance(target, agent->mpNode->mLocalPos);
    // A distance of 10 at speed 4 gives 2.5 seconds. A speed of 0 or below gives a time that the
    // call refuses.
    if (distance > 0.0f)
        MoveAgentThroughByTime(agent, target, distance / speed, applyToNode, gravity, stopMode, groundPlane,
                               restitution);
}

void Manager::MoveAgent(Ptr<Agent> agent, const Vector3& velocity, const Vector3& acceleration, bool applyToNode,
                        int stopMode, float duration, const Vector4* groundPlane, float restitution)
{
    if (agent == nullptr || !agent->mpNode)
        return;
    // A NaN duration would never compare as reached, so a timed move would not end. An infinite
    // one is accepted and runs until stopped.
    if (!IsFinite(velocity) || !IsFinite(acceleration) || (stopMode == eStopAtTime && std::isnan(duration))) {
        ReportNotFinite(*agent);
        return;
    }
    StopMovingAgent(agent, false);
    State* state = StartMove(agent);
    state->mbApplyToNode = applyToNode;
    state->mStopMode = stopMode;
    state->mDuration = stopMode == eStopAtTime ? duration : 0.0f;
    state->mbBounce = groundPlane != nullptr;
    state->mRestitution = restitution;
    state->mVelocity = velocity;
    state->mAcceleration = acceleration;
    state->NextImpact(false);
}

} // namespace Physics
