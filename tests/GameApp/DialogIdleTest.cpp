// A dialog run's idles: the idle node's start makes the run's idle group and
// plays the idle on the node's slot; the run's end fades every slot out by
// its defaults, after which the idle manager drops the group.
#include "GameApp/DialogConnection.h"
#include "GameApp/EngineHooks.h"
#include "anim/Chore.h"
#include "anim/PlaybackController.h"
#include "dialog/DlgConditionInstance.h"
#include "dialog/DlgSystem.h"
#include "dialog/Rule.h"
#include "dialog/graph/DlgNodeInstanceKinds.h"
#include "meta/MetaTestSupport.h"
#include "meta/ObjCacheMgr.h"
#include "scene/IdleManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class DialogIdleTest : public MetaTest::Fixture {
protected:
    void SetUp() override
    {
        MetaTest::Fixture::SetUp();
        mCache = std::make_unique<ObjCacheMgr>();
        auto* chore = new Chore();
        // The whole test plays about 0.6 s, well short of this length, so the idle is ended by its
        // fade and not by running out.
        chore->mLength = 4.0f;
        // Cached under its name, the chore can be found by the handle in the test without a file
        // behind it.
        mCache->AddCachedObject<Chore>("lean.chore", chore);
        InstallDialogHooks();
    }
    void TearDown() override
    {
        EngineHooks::Get() = mEngine;
        DlgSystem::Services::Get() = mSystem;
        DlgConditionServices::Get() = mConditions;
        DlgNodeServices::Get() = mNodes;
        RuleServices::Get() = mRules;
        // The playback goes first, then the idle manager gets an update to let go of finished
        // groups. The cache comes last because it holds the chore that the controllers were
        // playing.
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        IdleManager::Get().Update();
        mCache.reset();
    }

    // These copies are taken when the fixture is constructed, before SetUp installs the dialog
    // hooks, so TearDown puts back the state from before the test.
    EngineHooks mEngine = EngineHooks::Get();
    DlgSystem::Services mSystem = DlgSystem::Services::Get();
    DlgConditionServices mConditions = DlgConditionServices::Get();
    DlgNodeServices mNodes = DlgNodeServices::Get();
    RuleServices mRules = RuleServices::Get();
    std::unique_ptr<ObjCacheMgr> mCache;
};

TEST_F(DialogIdleTest, TheRunsIdleGroupLivesUntilItsIdlesHaveFadedOut)
{
    DlgNodeServices& nodes = DlgNodeServices::Get();
    ASSERT_NE(nodes.mpStartIdle, nullptr);
    ASSERT_TRUE(nodes.mpStartIdle(String("DlgContext3"), 2, Handle<Chore>("lean.chore"), eIdleTransitionImmediate,
                                  -1.0f));
    Ptr<IdleGroup> group = IdleManager::Get().FindIdleGroup(Symbol("DlgContext3"));
    ASSERT_TRUE(group);
    Ptr<IdleInstance> slot = group->FindInstance(2);
    ASSERT_TRUE(slot);
    ASSERT_TRUE(slot->mpCurrentController);
    for (int i = 0; i < 3; ++i)
        PlaybackController::UpdateAll(0.1f, 0.1f);

    nodes.mpEndIdleGroup(String("DlgContext3"));
    // The idle has moved to the slot's fading list and is not cut off at once.
    EXPECT_EQ(slot->mFadingOutControllers.GetSize(), 1);
    // Ending a run that never started an idle must pass without effect.
    nodes.mpEndIdleGroup(String("DlgContext9"));
    // The default out-transition: 0.25 s.
    for (int i = 0; i < 3; ++i) {
        // Three steps make 0.3 s, just past the 0.25 s fade; two would stop at 0.2 s. The
        // controllers advance before the manager looks, so it sees the finished fade in the same
        // step.
        PlaybackController::UpdateAll(0.1f, 0.1f);
        IdleManager::Get().Update();
    }
    // The test still holds the group and its slot, so the lookup fails because the manager dropped
    // the group, not because the object is gone.
    EXPECT_FALSE(IdleManager::Get().FindIdleGroup(Symbol("DlgContext3")));
}

} // namespace
