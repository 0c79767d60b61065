// The selectable module (its box from the keys, the game-selectable order of
// the global list) and picking through a scene camera: the highest scene
// priority, then the nearest box entry, with hidden agents and scenes, scenes
// without input, the camera's own agent and boxes around the camera left out.
#include "SelectableTestSupport.h"

#include <functional>

namespace {

using SelectableTest::Fixture;
using SelectableTest::sDefined;

// Picks agents through a camera at the origin that looks along +z, with the box of Near at z 5 and
// that of Far at z 8. Tests change agents, scenes or keys, then read the outcome as a name from
// Picked or as the global list's order from ListOrder. The base fixture supplies the scene, the
// module sets and the teardown, so agents made here need no cleanup. The segment test at the end
// needs no scene and calls the box arithmetic directly.
class SelectablePickingTest : public Fixture {
protected:
    void SetUp() override
    {
        // Must come first: it makes mScene and the module sets used below. Near is made before
        // Far, so Far starts ahead of Near in the global list.
        Fixture::SetUp();
        mEye = MakeEye(mScene);
        mNear = MakeAgent("Near", mSelectableModule, Vector3(0.0f, 0.0f, 5.0f));
        mFar = MakeAgent("Far", mSelectableModule, Vector3(0.0f, 0.0f, 8.0f));
    }
    // The name of the agent picked at a client pixel, "none" for nothing.
    static std::string Picked(int32_t x, int32_t y, bool gameOnly)
    {
        // Starts null, since the null check below is the only sign of a miss.
        Selectable* found = nullptr;
        Selectable::FindAtScreenPos(found, x, y, gameOnly);
        return found != nullptr ? found->GetAgent()->mName.c_str() : "none";
    }
    static std::vector<std::string> ListOrder()
    {
        std::vector<std::string> names;
        for (Selectable* s = Selectable::GetAll().GetHead(); s != nullptr; s = Selectable::GetAll().GetNext(s))
            names.push_back(s->GetAgent()->mName.c_str());
        return names;
    }

    Agent* mEye = nullptr;
    Agent* mNear = nullptr;
    Agent* mFar = nullptr;
};

TEST_F(SelectablePickingTest, KeysGiveTheBoxAndAFlatBoxIsWidenedOnceAtSetUp)
{
    Selectable* near = Selectable::Find(mNear);
    ASSERT_NE(near, nullptr);
    // The box is in the agent's own space: Near stands at z 5, yet its bounds are centred on zero.
    // In the scene its front face is at z 4.5.
    EXPECT_EQ(near->mBoundingBox.mMin, Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(near->mBoundingBox.mMax, Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(near->mbGameSelectable);
    EXPECT_EQ(Selectable::Find(mEye), nullptr) << "the camera set does not derive from the module";

    Handle<PropertySet> flat = CacheProps("flat.prop");
    flat->AddParent(mSelectableModule, false);
    // The keys are set before the agent is made, because the widening happens at set-up. X is flat
    // (0 to 0) and y is inverted (2 down to 1), so each max becomes min plus 0.001, giving 0.001
    // and 2.001. Z runs from 1 to 4 and is left alone.
    SetSetKey(flat, "Extents Min", Vector3(0.0f, 2.0f, 1.0f));
    SetSetKey(flat, "Extents Max", Vector3(0.0f, 1.0f, 4.0f));
    Selectable* box = Selectable::Find(MakeAgent("Flat", flat, Vector3()));
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->mBoundingBox.mMax.x, 0.001f);
    EXPECT_FLOAT_EQ(box->mBoundingBox.mMax.y, 2.001f);
    EXPECT_FLOAT_EQ(box->mBoundingBox.mMax.z, 4.0f);
    // Later changes are stored as they come.
    SetKey(box->GetAgent(), "Extents Max", Vector3(-1.0f, -1.0f, -1.0f));
    // All three max values now lie below their min values (0, 2, 1) and stay so, which shows that
    // the widening is not repeated on a key change.
    EXPECT_EQ(box->mBoundingBox.mMax, Vector3(-1.0f, -1.0f, -1.0f));
    flat.Clear();
}

TEST_F(SelectablePickingTest, GameSelectableMovesToTheHeadOrTailOnlyOnAChange)
{
    Agent* third = MakeAgent("Third", mSelectableModule, Vector3(0.0f, 0.0f, 20.0f));
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"Third", "Far", "Near"})) << "new ones at the head";
    // Turning the flag off sends Far from the middle to the tail, so game-selectable entries stay
    // in front of the others.
    SetKey(mFar, "Game Selectable", false);
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"Third", "Near", "Far"}));
    SetKey(third, "Game Selectable", true);
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"Third", "Near", "Far"})) << "unchanged: not moved";
    SetKey(mFar, "Game Selectable", true);
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"Far", "Third", "Near"}));
    // A trigger agent is selectable, but not for the game.
    Agent* gate = MakeAgent("Gate", mTriggerModule, Vector3());
    // The trigger set has the selectable set as a parent, so its agents get a Selectable too.
    ASSERT_NE(Selectable::Find(gate), nullptr);
    EXPECT_FALSE(Selectable::Find(gate)->mbGameSelectable);
    EXPECT_EQ(ListOrder().back(), "Gate");
}

TEST_F(SelectablePickingTest, RulesDecideWhichAgentIsPicked)
{
    // The centre pixel of the 800 × 600 client looks straight down +z.
    struct Case {
        const char* mpWhat;
        // Run after the common reset, so a case states only how it differs from Near at 5 and Far
        // at 8, both visible and game-selectable.
        std::function<void()> mChange;
        int32_t mX, mY;
        bool mbGameOnly;
        const char* mpExpected;
    };
    // Boxes reach 0.5 either way, so an entry lies 0.5 before the agent's z. Near at 9 is entered
    // at 8.5, behind Far at 7.5. Near at 0.2 spans -0.3 to 0.7 and holds the eye, so it has no
    // entry. The ray is 10000 long: Far at 10001 begins at 10000.5 and is missed, while Far at
    // 10000.2 begins at 9999.7 and is hit.
    const Case kCases[] = {
        {"nearer box entry wins", [] {}, 400, 300, true, "Near"},
        {"the list order does not matter", [this] { Move(mNear, {0, 0, 9}); }, 400, 300, true, "Far"},
        {"a corner pixel misses both", [] {}, 0, 0, false, "none"},
        {"hidden agent", [this] { mNear->SetHidden(true); }, 400, 300, true, "Far"},
        {"hidden scene", [this] { mScene->SetHidden(true); }, 400, 300, false, "none"},
        {"scene input off", [this] { mScene->mbInputEnabled = false; }, 400, 300, false, "none"},
        {"box around the camera", [this] { Move(mNear, {0, 0, 0.2f}); }, 400, 300, true, "Far"},
        {"not for the game, game only", [this] { SetKey(mNear, "Game Selectable", false); }, 400, 300, true,
         "Far"},
        {"not for the game, any", [this] { SetKey(mNear, "Game Selectable", false); }, 400, 300, false,
         "Near"},
        {"game only stops at the first non-game entry",
         [this] {
             // Both flags go off, so the list holds no game-selectable entry at all. With Near
             // alone switched off, Far would still be found ahead of it, as in the earlier case.
             SetKey(mNear, "Game Selectable", false);
             SetKey(mFar, "Game Selectable", false);
         },
         400, 300, true, "none"},
        {"beyond the ray", [this] { mNear->SetHidden(true); Move(mFar, {0, 0, 10001}); }, 400, 300, true,
         "none"},
        {"far end inside the box", [this] { mNear->SetHidden(true); Move(mFar, {0, 0, 10000.2f}); }, 400,
         300, true, "Far"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpWhat);
        // Each case from the same start.
        mNear->SetHidden(false);
        // State carries over between the cases, so everything a change may touch is put back. List
        // order is not restored: Near switched off and on again ends at the head. Expected picks
        // must therefore not depend on it.
        mScene->SetHidden(false);
        mScene->mbInputEnabled = true;
        Move(mNear, {0, 0, 5});
        Move(mFar, {0, 0, 8});
        SetKey(mNear, "Game Selectable", true);
        SetKey(mFar, "Game Selectable", true);
        c.mChange();
        EXPECT_EQ(Picked(c.mX, c.mY, c.mbGameOnly), c.mpExpected);
    }
}

TEST_F(SelectablePickingTest, TheCamerasOwnAgentAndEmptyListsPickNothing)
{
    // A box on the camera agent itself, ahead of the eye: never picked.
    Handle<PropertySet> eyeBox = CacheProps("eyebox.prop");
    // With both parents the agent is a camera and a selectable at once, which the plain eye is
    // not.
    eyeBox->AddParent(mModule, false);
    eyeBox->AddParent(mSelectableModule, false);
    // The box lies from z 1 to 2, so the eye at the origin is outside it and the rule for boxes
    // around the camera does not apply. Its entry at 1 would beat Near's at 4.5 if the camera's
    // own agent were not left out.
    SetSetKey(eyeBox, "Extents Min", Vector3(-1.0f, -1.0f, 1.0f));
    SetSetKey(eyeBox, "Extents Max", Vector3(1.0f, 1.0f, 2.0f));
    Agent* lens = MakeAgent("Lens", eyeBox, Vector3());
    mScene->PushCamera(CameraOf(lens));
    EXPECT_EQ(Picked(400, 300, true), "Near");
    // Geometry alone sees it.
    EXPECT_TRUE(Selectable::Find(lens)->IsHitAtScreenPos(400, 300));

    mNear->SetHidden(true);
    EXPECT_TRUE(Selectable::Find(mNear)->IsHitAtScreenPos(400, 300)) << "hidden flags are not looked at";
    EXPECT_FALSE(Selectable::Find(mNear)->IsHitAtScreenPos(0, 0));
    eyeBox.Clear();
}

TEST_F(SelectablePickingTest, AHigherPriorityScenePicksEvenWhenFarther)
{
    Scene* front = MakeScene("front.scene");
    front->AddAgent("front.scene", mPlain);
    front->Initialize();
    MakeEye(front, "FrontEye");
    // Entered at z 1.5, well before Near at 4.5, so distance alone would choose Close each time.
    MakeAgent("Close", mSelectableModule, Vector3(0.0f, 0.0f, 2.0f), front);
    EXPECT_EQ(Picked(400, 300, true), "Close");
    mScene->SetRenderPriority(3);
    EXPECT_EQ(Picked(400, 300, true), "Near");
    front->SetRenderPriority(3);
    EXPECT_EQ(Picked(400, 300, true), "Close") << "equal priority: the nearer entry";
    // A scene without a camera is passed over.
    front->PopCamera(CameraOf(Agent::FindAgent(Symbol("FrontEye"))));
    // The highest priority of the two, so this scene would win if one without a camera still
    // counted.
    front->SetRenderPriority(9);
    EXPECT_EQ(Picked(400, 300, true), "Near");
}

TEST(SelectableSegment, EntryFractionsFollowTheFaceOrder)
{
    BoundingBox box;
    box.mMin = Vector3(-1.0f, -1.0f, 4.0f);
    box.mMax = Vector3(1.0f, 1.0f, 6.0f);
    struct Case {
        Vector3 mStart, mDir;
        bool mbHit;
        // Entry distance divided by the segment length of 10000; read only for hits.
        float mT;
    };
    // The box spans z 4 to 6. From z 10 going down, the z-max face is 4 away, and from x -5 the
    // x-min face at -1 is also 4 away, so every hit expects 4 / 10000 = 0.0004.
    const Case kCases[] = {
        {{0, 0, 0}, {0, 0, 1}, true, 4.0f / 10000.0f},    // enters the z-min face
        {{0, 0, 10}, {0, 0, -1}, true, 4.0f / 10000.0f},  // enters the z-max face
        {{0, 0, 5}, {0, 0, 1}, false, 0},                 // starts inside
        {{1, 0, 0}, {0, 0, 1}, true, 4.0f / 10000.0f},    // along a face: bounds count
        {{2, 0, 0}, {0, 0, 1}, false, 0},                 // beside the box
        {{0, 0, 0}, {0, 0, -1}, false, 0},                // both ends below z-min
        {{-5, 0, 5}, {1, 0, 0}, true, 4.0f / 10000.0f},   // through the x-min face
    };
    for (const Case& c : kCases) {
        // No valid fraction is negative, so a hit that left t unwritten would fail the check
        // below.
        float t = -1.0f;
        EXPECT_EQ(Selectable::SegmentHitsBox(c.mStart, c.mDir, box, t), c.mbHit);
        if (c.mbHit) {
            // The tolerance of 1e-7 is 0.001 units along the 10000 long segment.
            EXPECT_NEAR(t, c.mT, 1e-7f);
        }
    }
}

} // namespace
