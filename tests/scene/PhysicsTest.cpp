// Physics movers: positions over time against the closed-form trajectory
// (bounces with restitution computed here on their own), the ends of moves
// and the done callbacks.
#include "SceneTestSupport.h"

#include "core/Periodic.h"
#include "scene/Node.h"
#include "scene/GameClock.h"
#include "scene/Physics.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

// Runs physics moves in fixed frames and compares node positions, the manager's list and the
// reported names with values worked out separately. The manager is shared by all the tests, and so
// is this list, which its done callback fills in order of reporting; SetUp clears it. A test makes
// agents, starts moves through the manager and advances them with Step, which sets the clock
// before the periodic updates. Trajectory supplies the expected positions for the bouncing throw.
std::vector<std::string> sDone;

// Records the agent names the manager reports.
class RecordDone : public FunctionBase {
public:
    // Equality is identity, so two recorders never count as the same callback.
    bool IsEqual(const FunctionBase* other) const override { return other == this; }
    void Call(void* argument, MetaClassDescription*) override
    {
        // The argument is the agent's name as a String; its text is copied, so the record does not
        // depend on the caller's object.
        sDone.emplace_back(static_cast<String*>(argument)->c_str());
    }
};

// The closed form: flight segments between impacts with y = 0, each impact
// reversing the vertical speed times the restitution, which becomes 1 once
// a flight lasts less than 0.1 s.
struct Trajectory {
    // One flight: the time it starts and the position and velocity at that moment. Doubles keep
    // rounding far below the 2e-3 tolerance of the comparison.
    struct Segment {
        double start;
        double p[3];
        double v[3];
    };
    std::vector<Segment> segments;
    double g;

    // Gravity is given as a positive downward amount and the start must not lie below y = 0, or
    // the root could fail. The loop ends because flights stop shrinking once the restitution is 1,
    // so the start times pass the limit.
    Trajectory(const Vector3& p, const Vector3& v, double gravity, double restitution, double until) : g(gravity)
    {
        Segment s{0.0, {p.x, p.y, p.z}, {v.x, v.y, v.z}};
        for (;;) {
            // Stored before the end test, so there is at least one segment, which At relies on.
            segments.push_back(s);
            // y(t) = p + v t - g t² / 2 = 0, the later root.
            const double t = (s.v[1] + std::sqrt(s.v[1] * s.v[1] + 2.0 * g * s.p[1])) / g;
            if (s.start + t > until)
                break;
            // Changed before the next segment is built, so the short flight's own landing already
            // keeps its full speed. From height 2 at speed 5 with restitution 0.5, flights last
            // about 1.33, 0.82, 0.41, 0.20, 0.10 and 0.05 s, and from there on they stay at 0.05
            // s.
            if (t < 0.1)
                restitution = 1.0;
            // The height is set to exactly 0 so that rounding does not build up over the bounces.
            // In the first impact the vertical speed is about -8.01, which comes back as 4.01
            // upward.
            Segment next{s.start + t, {s.p[0] + s.v[0] * t, 0.0, s.p[2] + s.v[2] * t},
                         {s.v[0], -(s.v[1] - g * t) * restitution, s.v[2]}};
            s = next;
        }
    }

    // Start times ascend, so the last segment that has begun by t is the right one; at the very
    // moment of an impact that is the new flight. Times past the limit continue the last segment.
    Vector3 At(double t) const
    {
        const Segment* s = &segments.front();
        for (const Segment& candidate : segments)
            if (candidate.start <= t)
                s = &candidate;
        const double u = t - s->start;
        return Vector3(float(s->p[0] + s->v[0] * u), float(s->p[1] + s->v[1] * u - 0.5 * g * u * u),
                       float(s->p[2] + s->v[2] * u));
    }
};

class PhysicsTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        sDone.clear();
        mTime = 0.0f;
        GameClock::Set(0.0f, 0.0f);
        // The manager outlives each test, so the recorder is added only once; a second one would
        // enter each name twice.
        if (Physics::Manager::Get().mDoneCallbacks.IsEmpty())
            Physics::Manager::Get().AddDoneMovingCallback(new RecordDone());
        mScene = MakeScene("Yard.scene");
    }
    void TearDown() override
    {
        // Running moves are stopped without a report, and before the agents they move are deleted.
        Physics::Manager::Get().StopAll(false);
        for (Ptr<Agent>& agent : mAgents)
            Agent::Delete(agent);
        SceneTest::Fixture::TearDown();
    }
    Ptr<Agent> Make(const char* name, const Vector3& at)
    {
        Ptr<Agent> agent = Agent::Create(String(name), mScene);
        agent->mpNode->SetLocalPosition(at);
        // Kept for TearDown. The agent made last is at the back, which is how some tests delete it
        // early.
        mAgents.push_back(agent);
        return agent;
    }
    // The clock is set first because the movers take their time from it during the periodic
    // update.
    void Step(float dt)
    {
        mTime += dt;
        GameClock::Set(mTime, dt);
        Periodic::UpdateAll();
    }

    Scene* mScene = nullptr;
    float mTime = 0.0f;
    std::vector<Ptr<Agent>> mAgents;
};

TEST_F(PhysicsTest, ABouncingThrowFollowsTheClosedFormTrajectory)
{
    const Vector3 start(0.0f, 2.0f, 0.0f), velocity(1.0f, 5.0f, -0.5f);
    Ptr<Agent> ball = Make("Ball", start);
    const Vector4 ground(0.0f, 1.0f, 0.0f, 0.0f);
    Physics::Manager::Get().MoveAgent(ball, velocity, Vector3(0.0f, -9.8f, 0.0f), true, Physics::eStopAtTime, 3.5f,
                                      &ground, 0.5f);
    // The same throw in the closed form's terms: gravity as +9.8 instead of a vector pointing
    // down, and the ground taken as y = 0.
    const Trajectory expected(start, velocity, 9.8, 0.5, 3.5);
    ASSERT_GE(expected.segments.size(), 6u) << "several bounces, the last ones without loss";

    // 1/32 s frames: no flight is shorter, so no frame holds two impacts.
    const float dt = 1.0f / 32.0f;
    const struct {
        float time;
    } table[] = {{0.5f}, {1.0f}, {1.5f}, {2.0f}, {2.25f}, {2.5f}, {2.75f}, {2.875f}, {3.0f}, {3.25f}, {3.5f}};
    for (const auto& row : table) {
        // Both 1/32 and the table's times are exact in binary, so the sum lands on each row's time
        // without overshoot: 2.875 s is 92 frames.
        while (mTime < row.time)
            Step(dt);
        const Vector3 want = expected.At(row.time);
        const Vector3 got = ball->mpNode->mLocalPos;
        EXPECT_NEAR(got.x, want.x, 2e-3f) << "t " << row.time;
        EXPECT_NEAR(got.y, want.y, 2e-3f) << "t " << row.time;
        EXPECT_NEAR(got.z, want.z, 2e-3f) << "t " << row.time;
        // The move runs for 3.5 s, so nothing may be reported in the earlier rows.
        if (row.time < 3.5f) {
            EXPECT_TRUE(sDone.empty()) << "t " << row.time;
        }
    }
    EXPECT_EQ(sDone, std::vector<std::string>{"Ball"});
    EXPECT_FALSE(Physics::Manager::Get().IsMoving(ball.Get())) << "dropped in the frame it ended";
    // The end of a move removes the state from the node as well as the agent from the manager's
    // list.
    EXPECT_EQ(ball->mpNode->GetObjData<Physics::State>(Symbol()), nullptr);
}

TEST_F(PhysicsTest, AToMoveWithGravityArrivesOnTimeAndSceneTimeScaleSlowsIt)
{
    Ptr<Agent> ball = Make("Ball", Vector3());
    Physics::Manager::Get().MoveAgentToByTime(ball, Vector3(4.0f, 0.0f, 0.0f), 2.0f, true, true);
    Physics::State* state = ball->mpNode->GetObjData<Physics::State>(Symbol());
    ASSERT_NE(state, nullptr);
    // Covering 4 units in 2 s takes 2 per second sideways. To land at the starting height after 2
    // s, the upward speed is half of 9.8 * 2, that is 9.8.
    EXPECT_NEAR(state->mVelocity.x, 2.0f, 1e-5f);
    EXPECT_NEAR(state->mVelocity.y, 9.8f, 1e-5f);
    // Sixteen frames of 0.0625 s make exactly 1 s, half the flight.
    for (int i = 0; i < 16; ++i)
        Step(0.0625f);
    EXPECT_NEAR(ball->mpNode->mLocalPos.y, 9.8f * 1.0f - 4.9f, 1e-4f) << "the top of the arc at 1 s";
    for (int i = 0; i < 16; ++i)
        Step(0.0625f);
    EXPECT_LT(Vector3::Distance(ball->mpNode->mLocalPos, Vector3(4.0f, 0.0f, 0.0f)), 1e-4f);
    EXPECT_EQ(sDone, std::vector<std::string>{"Ball"});

    // Half the scene's time: the same move takes 4 s of game time.
    sDone.clear();
    mScene->mTimeScale = 0.5f;
    // The two false arguments turn off writing to the node and gravity, so the path is a straight
    // line and its position has to be asked of the manager.
    Physics::Manager::Get().MoveAgentToByTime(ball, Vector3(), 2.0f, false, false);
    for (int i = 0; i < 32; ++i)
        Step(0.0625f);
    EXPECT_TRUE(sDone.empty()) << "2 s of game time is 1 s of the move";
    // Halfway from x = 4 back to 0.
    EXPECT_LT(Vector3::Distance(Physics::Manager::Get().GetMovingAgentPos(ball), Vector3(2.0f, 0.0f, 0.0f)), 1e-4f);
    EXPECT_EQ(ball->mpNode->mLocalPos, Vector3(4.0f, 0.0f, 0.0f)) << "not applied to the node";
    for (int i = 0; i < 32; ++i)
        Step(0.0625f);
    EXPECT_EQ(sDone, std::vector<std::string>{"Ball"});
}

TEST_F(PhysicsTest, MovesToWhereTheAgentStandsAndStops)
{
    // The ball stands at x = 1, the target of the "already there" moves. No frame runs until the
    // glide near the end, so it is still there for each of them.
    Ptr<Agent> ball = Make("Ball", Vector3(1.0f, 0.0f, 0.0f));
    Ptr<Agent> crate = Make("Crate", Vector3());
    Physics::Manager& manager = Physics::Manager::Get();

    // Nothing runs: no report.
    manager.MoveAgentToByTime(ball, Vector3(1.0f, 0.0f, 0.0f), 1.0f, true, false);
    EXPECT_TRUE(sDone.empty());
    EXPECT_FALSE(manager.IsMoving(ball.Get()));

    // A real move has to be running here, so that the next calls can show which of them ends it
    // and which leaves it alone.
    manager.MoveAgentToByTime(ball, Vector3(5.0f, 0.0f, 0.0f), 1.0f, true, false);
    manager.MoveAgentToBySpeed(ball, Vector3(1.0f, 0.0f, 0.0f), 1.0f, true, false);
    EXPECT_TRUE(manager.IsMoving(ball.Get())) << "a by-speed move to its own place does nothing";
    manager.MoveAgentToByTime(ball, Vector3(1.0f, 0.0f, 0.0f), 1.0f, true, false);
    EXPECT_EQ(sDone, std::vector<std::string>{"Ball"}) << "already there: the running move ends, reported";
    EXPECT_FALSE(manager.IsMoving(ball.Get()));

    sDone.clear();
    manager.MoveAgentToByTime(ball, Vector3(5.0f, 0.0f, 0.0f), 1.0f, true, false);
    manager.MoveAgentToByTime(crate, Vector3(5.0f, 0.0f, 0.0f), 1.0f, true, false);
    manager.StopAll(true);
    EXPECT_EQ(sDone, (std::vector<std::string>{"Crate", "Ball"})) << "the most recent first";
    EXPECT_TRUE(manager.mMovingAgents.empty());

    {
        ConsoleCaptureBase console;
        // An agent that is not moving has no physics position, so the result is the zero vector
        // along with a warning, not the node's place.
        EXPECT_EQ(manager.GetMovingAgentPos(ball), Vector3());
        EXPECT_TRUE(console.Has("Warning, unable to locate physics positions for agent: Ball"));
    }

    // A slow glide ends at rest at its first update; deleting a moving
    // agent takes it off the list.
    sDone.clear();
    // With no acceleration the speed stays at 0.1, which is low enough to count as rest, so a
    // single frame ends the move.
    manager.MoveAgent(ball, Vector3(0.1f, 0.0f, 0.0f), Vector3(), true, Physics::eStopAtRest, 0.0f, nullptr, 0.5f);
    Step(1.0f / 30.0f);
    EXPECT_EQ(sDone, std::vector<std::string>{"Ball"});
    manager.MoveAgent(crate, Vector3(1.0f, 0.0f, 0.0f), Vector3(), true, Physics::eStopAtRest, 0.0f, nullptr, 0.5f);
    ASSERT_TRUE(manager.IsMoving(crate.Get()));
    // The crate was made last, so it is the one at the back. The manager's list must be empty
    // right after the deletion, without waiting for an update.
    Agent::Delete(mAgents.back());
    EXPECT_TRUE(manager.mMovingAgents.empty());
}

TEST_F(PhysicsTest, MovesWithoutAFinitePathAreRefusedAndTheNodeKeepsItsPlace)
{
    Physics::Manager& manager = Physics::Manager::Get();
    // Each case starts one move whose velocity, duration or target is not finite, for example 4
    // units in 0 s. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    const struct {
        const char* name;
        void (*start)(Physics::Manager&, Ptr<Agent>);
    } cases[] = {
        {"a move of no time",
         [](Physics::Manager& m, Ptr<Agent> a) { m.MoveAgentToByTime(a, Vector3(4.0f, 0.0f, 0.0f), 0.0f, true, false); }},
        {"a move of no time with gravity",
         [](Physics::Manager& m, Ptr<Agent> a) { m.MoveAgentToByTime(a, Vector3(4.0f, 1.0f, 0.0f), 0.0f, true, true); }},
        {"a move at speed 0 with gravity",
         [](Physics::Manager& m, Ptr<Agent> a) { m.MoveAgentToBySpeed(a, Vector3(4.0f, 0.0f, 0.0f), 0.0f, true, true); }},
        {"a bouncing throw at speed 0",
         [](Physics::Manager& m, Ptr<Agent> a) {
             const Vector4 ground(0.0f, 1.0f, 0.0f, 0.0f);
             m.MoveAgentThroughBySpeed(a, Vector3(4.0f, 0.0f, 0.0f), 0.0f, true, true, Physics::eStopAtRest, &ground,
                                       0.5f);
         }},
        {"a move to a place that is not a number",
         [](Physics::Manager& m, Ptr<Agent> a) {
             m.MoveAgentToByTime(a, Vector3(std::nanf(""), 0.0f, 0.0f), 1.0f, true, false);
         }},
        {"a glide at a speed that is not a number",
         [](Physics::Manager& m, Ptr<Agent> a) {
             m.MoveAgent(a, Vector3(0.0f, std::nanf(""), 0.0f), Vector3(), true, Physics::eStopAtRest, 0.0f, nullptr,
                         0.5f);
         }},
        {"a glide with an endless acceleration",
         [](Physics::Manager& m, Ptr<Agent> a) {
             m.MoveAgent(a, Vector3(), Vector3(INFINITY, 0.0f, 0.0f), true, Physics::eStopAtTime, 1.0f, nullptr, 0.5f);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<Agent> ball = Make("Ball", Vector3(1.0f, 2.0f, 3.0f));
        // A fresh capture for each case, so a message from an earlier one cannot satisfy the
        // check.
        ConsoleCaptureBase console;
        c.start(manager, ball);
        // The frames give a wrongly accepted move the chance to write to the node, which must
        // still hold its exact starting position.
        for (int i = 0; i < 4; ++i)
            Step(0.0625f);
        EXPECT_EQ(ball->mpNode->mLocalPos, Vector3(1.0f, 2.0f, 3.0f));
        EXPECT_FALSE(manager.IsMoving(ball.Get()));
        EXPECT_TRUE(console.Has("Physics: the move of agent \"Ball\" has no finite path"));
        // Leaves the manager without moves for the next case. The deleted agent is also taken off
        // the list, so TearDown does not come across it again.
        manager.StopAll(false);
        Agent::Delete(mAgents.back());
        mAgents.pop_back();
    }
}

} // namespace
