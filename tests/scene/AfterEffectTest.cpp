// The after-effect module: "Selectable" reaches the switch after the update
// pass; a direct change stands until the key changes again; an agent outside
// the module has none.
#include "CameraTestSupport.h"
#include "scene/AfterEffect.h"

namespace {

class AfterEffectTest : public CameraTest::Fixture {
protected:
    void TearDown() override
    {
        CameraTest::Fixture::TearDown();
        EXPECT_TRUE(AfterEffect::GetAll().IsEmpty());
    }
};

TEST_F(AfterEffectTest, TheSelectableKeySetsTheSwitch)
{
    Ptr<Agent> agent = mScene->CreateAgent("crate", mEffectModule, Vector3(), Quaternion(), false);
    AfterEffect* module = AfterEffect::Find(agent.Get());
    ASSERT_NE(module, nullptr);
    EXPECT_FALSE(module->mSelectable);
    SetKey(agent.Get(), "Selectable", true, false);
    EXPECT_FALSE(module->mSelectable) << "not before the update pass";
    PropertySet::UpdateAll();
    EXPECT_TRUE(module->mSelectable);
    // A direct change stands until the key changes again.
    module->SetSelectable(false);
    PropertySet::UpdateAll();
    EXPECT_FALSE(module->mSelectable);
    SetKey(agent.Get(), "Selectable", false);
    SetKey(agent.Get(), "Selectable", true);
    EXPECT_TRUE(module->mSelectable);

    Ptr<Agent> plain = mScene->CreateAgent("rock", mPlain, Vector3(), Quaternion(), false);
    EXPECT_EQ(AfterEffect::Find(plain.Get()), nullptr);
    EXPECT_EQ(AfterEffect::GetAll().GetCount(), 1);
}

} // namespace
