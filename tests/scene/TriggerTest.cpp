// Triggers: one entered call when a selectable agent's box first overlaps
// the trigger's, none while it stays, one exited call when it leaves or is
// hidden; the default "<agent>Entered<trigger>" names; a target name that
// narrows the test to one agent; disabled triggers; agents of other scenes;
// deleted agents leaving silently.
#include "SelectableTestSupport.h"

namespace {

using SelectableTest::sDefined;

class TriggerTest : public SelectableTest::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        mGate = MakeAgent("Gate", mTriggerModule, Vector3(10.0f, 0.0f, 0.0f));
        mHero = MakeAgent("Hero", mSelectableModule, Vector3(7.0f, 0.0f, 0.0f));
        sDefined = {"HeroEnteredGate", "HeroExitedGate", "OnIn", "OnOut"};
    }
    // Steps x from..to by 0.5, one update per step; the calls made.
    std::string Walk(Agent* agent, float from, float to)
    {
        const float step = from < to ? 0.5f : -0.5f;
        for (float x = from; step > 0 ? x <= to : x >= to; x += step) {
            Move(agent, Vector3(x, 0.0f, 0.0f));
            Trigger::UpdateAll();
        }
        return Calls();
    }

    Agent* mGate = nullptr;
    Agent* mHero = nullptr;
};

TEST_F(TriggerTest, AWalkThroughCallsEnteredAndExitedOnceEach)
{
    ASSERT_NE(Trigger::Find(mGate), nullptr);
    // Boxes of half-width 0.5 touch at x = 9 and x = 11.
    EXPECT_EQ(Walk(mHero, 7.0f, 8.5f), "");
    EXPECT_EQ(Walk(mHero, 9.0f, 9.0f), "HeroEnteredGate()");
    EXPECT_EQ(Walk(mHero, 9.5f, 11.0f), "") << "no repeated calls while inside";
    EXPECT_EQ(Walk(mHero, 11.5f, 13.0f), "HeroExitedGate()");
    // Named callbacks get the visitor and the trigger.
    SetKey(mGate, "Trigger Entered Callback", String("OnIn"));
    SetKey(mGate, "Trigger Exited Callback", String("OnOut"));
    EXPECT_EQ(Walk(mHero, 12.5f, 7.0f), "OnIn(Hero,Gate) OnOut(Hero,Gate)");
    // A missing function is skipped without a word.
    SetKey(mGate, "Trigger Entered Callback", String("Nobody"));
    EXPECT_EQ(Walk(mHero, 7.0f, 10.0f), "");
    EXPECT_TRUE(Trigger::Find(mGate)->IsInside(Selectable::Find(mHero)));
}

TEST_F(TriggerTest, HidingTheVisitorLeavesAndShowingItEntersAgain)
{
    Move(mHero, Vector3(10.0f, 0.0f, 0.0f));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "HeroEnteredGate()");
    mHero->SetHidden(true);
    Trigger::UpdateAll();
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "HeroExitedGate()");
    mHero->SetHidden(false);
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "HeroEnteredGate()");
    // Only the visitor's flag counts.
    mGate->SetHidden(true);
    Move(mHero, Vector3(20.0f, 0.0f, 0.0f));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "HeroExitedGate()");
}

TEST_F(TriggerTest, ATargetNameNarrowsTheTestAndTheArguments)
{
    Agent* dog = MakeAgent("Dog", mSelectableModule, Vector3(10.0f, 0.0f, 0.0f));
    SetKey(mGate, "Trigger Target Name", String("Hero"));
    SetKey(mGate, "Trigger Entered Callback", String("OnIn"));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "") << "the dog is not the target";
    EXPECT_FALSE(Trigger::Find(mGate)->IsInside(Selectable::Find(dog)));
    Move(mHero, Vector3(10.0f, 0.0f, 0.0f));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "OnIn(Gate)");
    // A name that names nobody tests nothing.
    SetKey(mGate, "Trigger Target Name", String("Ghost"));
    Move(mHero, Vector3(20.0f, 0.0f, 0.0f));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "");
}

TEST_F(TriggerTest, DisabledTriggersAndOtherScenesStayQuiet)
{
    SetKey(mGate, "Trigger Enabled", false);
    Move(mHero, Vector3(10.0f, 0.0f, 0.0f));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "");
    SetKey(mGate, "Trigger Enabled", true);
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "HeroEnteredGate()");
    SetKey(mGate, "Trigger Enabled", false);
    Move(mHero, Vector3(20.0f, 0.0f, 0.0f));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "");
    EXPECT_TRUE(Trigger::Find(mGate)->IsInside(Selectable::Find(mHero))) << "kept while disabled";

    Scene* other = MakeScene("other.scene");
    other->AddAgent("other.scene", mPlain);
    other->Initialize();
    MakeAgent("Stranger", mSelectableModule, Vector3(10.0f, 0.0f, 0.0f), other);
    sDefined.push_back("StrangerEnteredGate");
    SetKey(mGate, "Trigger Enabled", true);
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "HeroExitedGate()");
}

TEST_F(TriggerTest, ADeletedVisitorLeavesWithoutACall)
{
    Move(mHero, Vector3(10.0f, 0.0f, 0.0f));
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "HeroEnteredGate()");
    mScene->DeleteAgent(mHero);
    mScene->ProcessPendingDeletes();
    EXPECT_TRUE(Trigger::Find(mGate)->mInside.empty());
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "");
    // Closing every scene empties what is left.
    Agent* dog = MakeAgent("Dog", mSelectableModule, Vector3(10.0f, 0.0f, 0.0f));
    sDefined.push_back("DogEnteredGate");
    Trigger::UpdateAll();
    EXPECT_EQ(Calls(), "DogEnteredGate()");
    (void)dog;
    Scene::RemoveAll();
    EXPECT_TRUE(Trigger::GetAll().IsEmpty());
}

} // namespace
