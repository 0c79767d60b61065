// The physics, walk-box, path and walk-animator modules, run from scripts on
// agents of an open scene whose walk boxes are a 2 × 1 floor of four triangles.
#include "ScriptFolderFixture.h"
#include "core/Periodic.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/GameClock.h"
#include "scene/Mover.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/Skeleton.h"
#include "scene/WalkAnimator.h"
#include "scene/SceneDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"

namespace {

// Created scenes are written to a scratch game data folder.
class ScriptWalkingTest : public ScriptTest::ScriptFolderFixture {
protected:
    // The name given to the base fixture sets this test's scratch folder apart.
    ScriptWalkingTest() : ScriptFolderFixture("script_walking") {}
    void SetUp() override
    {
        // The base fixture comes first because the mount and the resource cache used below build
        // on it.
        ScriptFolderFixture::SetUp();
        Mount();
        // Both resources are put straight into the cache, so scripts can name "thing.prop" and
        // "floor.wbox" although no such files are written here.
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        mBoxes = new WalkBoxes();
        // Each pass adds one unit square, split along its diagonal from (x, 0) to (x + 1, 1). The
        // squares share an edge, so there are four triangles, 0 to 3, but only six vertices, 0 to
        // 5, the last being (2, 0, 0). The tests below rely on these indices.
        for (float x : {0.0f, 1.0f}) {
            mBoxes->AddTri({x, 0, 0}, {x, 0, 1}, {x + 1, 0, 1}, false);
            mBoxes->AddTri({x, 0, 0}, {x + 1, 0, 1}, {x + 1, 0, 0}, false);
        }
        mCache->AddCachedObject<WalkBoxes>(String("floor.wbox"), mBoxes);
        // Creating the scene writes it out and opening it only files a request, so the scene is
        // not there until the requests are processed.
        Run("assert(SceneCreate('Yard.scene', 'thing.prop'))");
        Run("SceneOpen('Yard')");
        Scene::ProcessSceneRequests();
        ASSERT_TRUE(Scene::IsOpen("yard.scene"));
        // The scene agent's set is not the scene module's: its keys are bound
        // here.
        Scene::BindSceneProperties(Scene::FindScene("Yard.scene")->GetSceneAgent());
        // The script only sets a property. UpdateAll then passes the change on to the scene, and
        // the assertion shows that the scene holds the very object mBoxes points to, so tests may
        // inspect mBoxes to see what scripts did.
        Run("SceneSetWalkBoxes('Yard', 'floor.wbox')");
        PropertySet::UpdateAll();
        ASSERT_EQ(Scene::FindScene("Yard.scene")->mhWalkBoxes.Get(), mBoxes);
        // The globals "ball" and "done" serve the tests: each finished move appends its agent's
        // name, so #done counts callbacks and done[n] tells whose the nth was.
        Run("ball = AgentCreate('ball', 'thing.prop') done = {} "
            "function OnDone(name) done[#done + 1] = name end PhysicsSetDoneMovingCallback('OnDone')");
        mTime = 0.0f;
        GameClock::Set(0.0f, 0.0f);
    }
    void TearDown() override
    {
        // Moves are stopped while their agents still exist; only then do the scenes go, and with
        // them any requests still queued for the next test to trip over.
        Physics::Manager::Get().StopAll(false);
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
    }
    void Step(float dt)
    {
        // The clock is set before anything is updated, so that movers and periodic objects both
        // see this frame's time and length.
        mTime += dt;
        GameClock::Set(mTime, dt);
        // The frame's order: the agents' movers place, then the Periodic
        // objects (path and physics movers) step.
        Mover::UpdateAll();
        Periodic::UpdateAll();
    }
    // Evaluates a script expression that yields a vector and returns it as text with three
    // decimals. The expression must not yield nil, since its fields are read.
    std::string Vec(const std::string& expression)
    {
        // Rounding with floor before formatting also avoids a negative zero: -0.0001 becomes
        // floor(0.4) / 1000 = 0 and prints "0.000", where the format alone would print "-0.000".
        return Eval("(function() local v = " + expression +
                    " local function r(n) return math.floor(n * 1000 + 0.5) / 1000 end"
                    " return string.format('%.3f %.3f %.3f', r(v.x), r(v.y), r(v.z)) end)()");
    }

    WalkBoxes* mBoxes = nullptr;
    float mTime = 0.0f;
};

TEST_F(ScriptWalkingTest, PhysicsMovesEndAndTellTheCallbacks)
{
    // The move covers 4 units in 2 seconds. Sixteen steps of 1/16 s, a length that adds up exactly
    // in floating point, make 1 second: x is halfway at 2, and the height is 9.8 × 1² / 2 = 4.9.
    Run("PhysicsMoveAgentToByTime(ball, {x = 4, y = 0, z = 0}, 2, true, true)");
    for (int i = 0; i < 16; ++i)
        Step(0.0625f);
    EXPECT_EQ(Vec("AgentGetPos(ball)"), "2.000 4.900 0.000") << "the top of the arc";
    EXPECT_EQ(Eval("#done"), "0");
    for (int i = 0; i < 16; ++i)
        Step(0.0625f);
    EXPECT_EQ(Vec("AgentGetPos(ball)"), "4.000 0.000 0.000");
    EXPECT_EQ(Eval("done[1]"), "ball");

    // Not applied: the node stays, the simulated position moves.
    Run("PhysicsMoveAgent(ball, {x = 0, y = 0, z = 1}, {x = 0, y = 0, z = 0}, false, 'TIME', 1)");
    // Half a second at 1 unit per second along z, starting from where the first move ended at x =
    // 4.
    Step(0.5f);
    EXPECT_EQ(Vec("AgentGetPos(ball)"), "4.000 0.000 0.000");
    EXPECT_EQ(Vec("PhysicsGetMovingAgentPos(ball)"), "4.000 0.000 0.500");
    // Stopping with true tells the callback as an arrival does, hence the second entry. With no
    // move left, the position asked for is the zero vector, not nil, and so it is for a nil agent.
    Run("PhysicsStopMovingAgent(ball, true)");
    EXPECT_EQ(Eval("#done"), "2");
    EXPECT_EQ(Vec("PhysicsGetMovingAgentPos(ball)"), "0.000 0.000 0.000");
    EXPECT_EQ(Vec("PhysicsGetMovingAgentPos(nil)"), "0.000 0.000 0.000");

    // Dropped through a point in mode "stopped" with a bounce: on until at
    // rest.
    Run("AgentSetPos(ball, {x = 0, y = 1, z = 0}) "
        "PhysicsMoveAgentThroughByTime(ball, {x = 0, y = 0, z = 0}, 0.3, true, true, 'stopped', 0, true, 0.5)");
    // The point is due after 0.3 s, which is 9.6 frames of 1/32 s, so more than ten frames mean
    // that the ball went on past it. The limit of 400 frames, 12.5 s, keeps a ball that never
    // rests from hanging the test.
    int frames = 0;
    while (Eval("#done") == "2" && frames < 400) {
        Step(1.0f / 32.0f);
        ++frames;
    }
    EXPECT_EQ(Eval("done[3]"), "ball");
    EXPECT_GT(frames, 10) << "it bounced on after the point";
    EXPECT_TRUE(Physics::Manager::Get().mMovingAgents.empty());
    // This move is ended before any step, so the fourth entry can only come from the stop.
    Run("PhysicsMoveAgentThroughBySpeed(ball, {x = 5, y = 0, z = 0}, 1, true, false, 'time', 0) "
        "PhysicsStopAllMovingAgents(true)");
    EXPECT_EQ(Eval("#done"), "4");
}

TEST_F(ScriptWalkingTest, WalkBoxFunctionsChangeTheLoadedResource)
{
    EXPECT_EQ(Vec("WalkBoxesPosOnWalkBoxes({x = -1, y = 0, z = 0.5}, 0, 'floor.wbox')"), "0.000 0.000 0.500");
    // The same point, now kept 0.25 inside the edge. Without a resource name the walk boxes set in
    // SetUp are used.
    EXPECT_EQ(Vec("WalkBoxesPosOnWalkBoxes({x = -1, y = 0, z = 0.5}, 0.25)"), "0.250 0.000 0.500")
        << "the bottom scene's walk boxes";
    // Leaving out the distance as well gives the zero vector, not the nearest point.
    EXPECT_EQ(Vec("WalkBoxesPosOnWalkBoxes({x = -1, y = 0, z = 0.5})"), "0.000 0.000 0.000");
    EXPECT_EQ(Vec("WalkBoxesPosOnWalkBoxes({x = 1.5, y = 3, z = 0.5}, 0, 'floor.wbox', 5)"), "1.500 0.000 0.500")
        << "dropped from above";

    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', {x = 0.2, y = 0, z = 0.7})"), "true");
    // The index is asked for instead of written down. The point has z greater than x, so it lies
    // in the first triangle of the first square.
    const int tri = mBoxes->ValidatePosition({0.2f, 0, 0.7f});
    // Without a third argument the triangle is disabled; false enables it again.
    Run("WalkBoxesDisableTri('floor.wbox', " + std::to_string(tri) + ")");
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', {x = 0.2, y = 0, z = 0.7})"), "false");
    Run("WalkBoxesDisableTri('floor.wbox', " + std::to_string(tri) + ", false)");
    EXPECT_EQ(Eval("WalkBoxesValidatePosition('floor.wbox', {x = 0.2, y = 0, z = 0.7})"), "true");
    // One past the last triangle and one before the first: both must be ignored, which the loop
    // below checks on every triangle.
    Run("WalkBoxesDisableTri('floor.wbox', 4) WalkBoxesDisableTri('floor.wbox', -1)");
    // Numbers no integer holds name no triangle or vertex.
    Run("WalkBoxesDisableTri('floor.wbox', 1e30) WalkBoxesDisableTri('floor.wbox', -1e30)"
        " WalkBoxesSetVertexPos('floor.wbox', 1e30, {x = 9, y = 9, z = 9})");
    for (const WalkBoxes::Tri& t : mBoxes->mTris)
        EXPECT_FALSE(t.mFlags.Has(WalkBoxes::eTriFlagDisabled));

    // Vertex 0 exists and moves. Index 6 is one past the last, so vertex 5 must still be where
    // SetUp put it.
    Run("WalkBoxesSetVertexPos('floor.wbox', 0, {x = -1, y = 0, z = -1}) "
        "WalkBoxesSetVertexPos('floor.wbox', 6, {x = 9, y = 9, z = 9})");
    EXPECT_EQ(mBoxes->mVerts[0].mPos, Vector3(-1, 0, -1));
    EXPECT_EQ(mBoxes->mVerts[5].mPos, Vector3(2, 0, 0));

    // An agent without a selection box changes nothing.
    Run("WalkBoxesDisableAreaAroundAgent('floor.wbox', ball, 0.5)");
    for (const WalkBoxes::Tri& t : mBoxes->mTris)
        EXPECT_FALSE(t.mFlags.Has(WalkBoxes::eTriFlagDisabled));
    Run("WalkBoxesDisableTri('floor.wbox', 1) WalkBoxesEnableAll('floor.wbox')");
    EXPECT_FALSE(mBoxes->mTris[1].mFlags.Has(WalkBoxes::eTriFlagDisabled));

    // Captured only from here on, as the next call is meant to fail: it yields nil and reports to
    // the console.
    ConsoleCaptureBase capture;
    EXPECT_EQ(Eval("WalkBoxesGetClickPos('nothing.wbox')"), "nil");
    EXPECT_TRUE(capture.Has(" failed execution."));
}

TEST_F(ScriptWalkingTest, AgentsWalkAlongPathsFacingTheirWay)
{
    Run("AgentSetPos(ball, {x = 0.2, y = 0, z = 0.5})");
    EXPECT_EQ(Eval("PathAgentIsPathing(ball)"), "false");
    EXPECT_EQ(Eval("PathAgentGetSpeedScale(ball)"), "1");
    Run("PathAgentSetSpeedScale(ball, 0)");
    EXPECT_EQ(Eval("PathAgentGetSpeedScale(ball)"), "1") << "0 is ignored";
    Run("PathAgentSetSpeedScale(ball, 2)");

    // Start and goal are both on the floor at z = 0.5, so the path is a straight line of 1.6
    // units. The distance is compared in rounded thousandths to keep float noise out.
    Run("walk = PathAgentTo(ball, {x = 1.8, y = 0, z = 0.5})");
    EXPECT_EQ(Eval("walk ~= nil"), "true");
    EXPECT_EQ(Eval("PathAgentIsPathing(ball)"), "true");
    EXPECT_EQ(Eval("PathAgentDoesPathReachDestination(ball)"), "true");
    EXPECT_EQ(Eval("PathAgentIsBlocked(ball)"), "false");
    EXPECT_EQ(Eval("math.floor(PathAgentGetPathDistanceRemaining(ball) * 1000 + 0.5)"), "1600");
    // 2 units per second at the scale 2: 0.8 s to the end; the agent's
    // mover places each step a frame later, when the end is noticed.
    for (int i = 0; i < 4; ++i)
        Step(0.25f);
    // Each step advances the path by 0.5 but places the agent where the step before left it: 0.2,
    // 0.7, 1.2, 1.7. The path itself is already at its end, 1.8, and the fifth step places the
    // agent there and ends the walk.
    EXPECT_EQ(Eval("PathAgentIsPathing(ball)"), "true");
    EXPECT_EQ(Vec("AgentGetPos(ball)"), "1.700 0.000 0.500");
    Step(0.25f);
    EXPECT_EQ(Vec("AgentGetPos(ball)"), "1.800 0.000 0.500");
    EXPECT_EQ(Vec("AgentGetForwardVec(ball)"), "1.000 0.000 0.000") << "faced along the path";
    EXPECT_EQ(Eval("PathAgentIsPathing(ball)"), "false");
    EXPECT_EQ(Eval("PathAgentGetPathDistanceRemaining(ball)"), "0");

    // Off the floor and back: the search ends at the nearest walkable point.
    ConsoleCaptureBase capture;
    Run("walk = PathAgentTo(ball, {x = 9, y = 0, z = 0.5})");
    EXPECT_EQ(Eval("walk ~= nil"), "true");
    EXPECT_EQ(Eval("PathAgentDoesPathReachDestination(ball)"), "false");
    // No step runs between these calls, so the ball still stands at x = 1.8, which is what makes
    // the next request a path of length 0.
    Run("PathAgentStop(ball)");
    EXPECT_EQ(Eval("PathAgentIsPathing(ball)"), "false");
    Run("walk = PathAgentTo(ball, {x = 1.8, y = 0, z = 0.5})");
    EXPECT_EQ(Eval("walk"), "nil") << "already there: a path of length 0";
    EXPECT_TRUE(capture.Has("PathMover::PathToPosFailed to find path..."));
    EXPECT_EQ(Eval("PathAgentGetWalkBoxes(ball) ~= nil"), "true");
}

TEST_F(ScriptWalkingTest, WalkAnimatorFunctionsWithoutAnAnimator)
{
    EXPECT_EQ(Eval("AgentGetForwardAnimVelocity(ball)"), "0");
    EXPECT_EQ(Eval("AgentGetWalkAnimatorIdleController(ball) == nil"), "true");
    // Counting the results with select tells "returned nothing" from "returned nil", which a
    // comparison with nil could not.
    EXPECT_EQ(Eval("select('#', AgentGetWalkAnimatorForwardController(nil))"), "0") << "no value without an agent";
    Run("AgentSetWalkAnimatorPrevPos(ball, {x = 1, y = 2, z = 3})");
    // The switches keep their arguments and act on controllers made later.
    EXPECT_EQ(Eval("select('#', WalkAnimatorUsePrioritiesVer2(1, 2))"), "2");
    EXPECT_EQ(WalkAnimator::sForwardPriority, -549);
    EXPECT_EQ(WalkAnimator::sEyePriority, -548);
    EXPECT_EQ(WalkAnimator::sPriorityFlags, 3u);
    // These settings are static and outlive the test, so they are put back for the tests that run
    // after it.
    WalkAnimator::sForwardPriority = -599;
    WalkAnimator::sEyePriority = -598;
    WalkAnimator::sPriorityFlags = 0;
}

TEST_F(ScriptWalkingTest, TheLookAtPositionIsTheNamedExtraNodeOfTheSkeleton)
{
    Agent* ball = Agent::FindAgent(Symbol("ball"));
    ASSERT_NE(ball, nullptr);
    EXPECT_EQ(Eval("AgentGetLookAtPosition(ball)"), "nil") << "no skeleton";
    // The true asks for the skeleton to be made if the node has none. That alone is not enough:
    // without the property naming a node, the position stays nil.
    auto* skeleton = ball->mpNode->GetObjData<SkeletonInstance>(Symbol(), true);
    EXPECT_EQ(Eval("AgentGetLookAtPosition(ball)"), "nil") << "no name key";
    EXPECT_EQ(Eval("AgentGetLookAtPosition('nobody')"), "nil");

    const String head("Head");
    ball->GetProps()->SetKeyValue<String>(Symbol("Look-at Target Node Name"), &head, true);
    ball->mpNode->SetWorldPosition(Vector3(1.0f, 0.0f, 0.5f));
    SklExtraNodeData* node = skeleton->GetExtraNode(Symbol("Head"), true);
    node->mNode->SetLocalPosition(Vector3(0.0f, 1.5f, 0.25f));
    // The node keeps its local offset when attached, so its world position is the agent's (1, 0,
    // 0.5) plus (0, 1.5, 0.25), that is (1, 1.5, 0.75).
    node->mNode->AttachTo(ball->mpNode.Get(), false);
    EXPECT_EQ(Vec("AgentGetLookAtPosition(ball)"), "1.000 1.500 0.750");
    // Moving the agent moves the node with it.
    ball->mpNode->SetWorldPosition(Vector3(2.0f, 0.0f, 0.5f));
    EXPECT_EQ(Vec("AgentGetLookAtPosition(ball)"), "2.000 1.500 0.750");
}

} // namespace
