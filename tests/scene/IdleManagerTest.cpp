// Idles on idle slots: an idle instance fades a slot's looping idle in,
// cross-fades to the next one and fades the slot out by the slot's defaults
// from the engine preferences; idle groups hold the instances of one dialog
// context and the idle manager deletes a group once nothing of it plays.
#include "SceneTestSupport.h"
#include "support/GamePrefs.h"

#include "anim/Chore.h"
#include "anim/PlaybackController.h"
#include "scene/IdleManager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Binary fractions: the fades step exactly.
constexpr float kFrame = 0.0625f;


float Ease(float f)
{
    return -f * f * f + 1.5f * f * f + 0.5f * f;
}

class IdleManagerTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        mpPrefs = GamePrefs::Install(*mCache);
        for (const char* name : {"breathe.chore", "shift.chore", "scratch.chore"}) {
            auto* chore = new Chore();
            chore->mName = name;
            chore->mLength = 20.0f;
            mCache->AddCachedObject<Chore>(name, chore);
        }
    }
    void TearDown() override
    {
        IdleManager& manager = IdleManager::Get();
        for (auto& [name, group] : manager.mIdleGroups)
            group->RemoveAllInstances();
        manager.Update();
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        SceneTest::Fixture::TearDown();
    }

    // Slot 2 (idle slot 1): in 0.5 s linear, between idles 0.25 s eased, out
    // 0.25 s linear, base priority 50.
    IdleSlotDefaults* SetSlotDefaults(PropertySet* set, int32_t slot)
    {
        IdleSlotDefaults defaults;
        defaults.mTransitionInDefault.mTransitionTime = 0.5f;
        defaults.mTransitionInDefault.mTransitionStyle = eIdleTransitionLinear;
        defaults.mTransitionDefault.mTransitionTime = 0.25f;
        defaults.mTransitionOutDefault.mTransitionTime = 0.25f;
        defaults.mTransitionOutDefault.mTransitionStyle = eIdleTransitionLinear;
        defaults.mBasePriority = 50;
        set->SetKeyValue<IdleSlotDefaults>(Symbol(IdleSlotDefaults::GetKeyName(slot)), &defaults, true);
        return FindIdleSlotDefaults(set, Symbol(IdleSlotDefaults::GetKeyName(slot)), false);
    }

    static void Frame()
    {
        PlaybackController::UpdateAll(kFrame, kFrame);
        Periodic::UpdateAll();
    }

    // Names the controller that the last start made.
    void Name(const IdleInstance& idle, char letter)
    {
        if (idle.mFadingInControllers.GetSize() > 0)
            mNames[idle.mFadingInControllers[idle.mFadingInControllers.GetSize() - 1].Get()] = letter;
        else if (idle.mpCurrentController)
            mNames[idle.mpCurrentController.Get()] = letter;
    }

    // "cur=b in=s out=" with the controllers by their names.
    std::string Describe(const IdleInstance& idle)
    {
        auto name = [this](const Ptr<PlaybackController>& c) {
            auto it = mNames.find(c.Get());
            return std::string(1, it != mNames.end() ? it->second : '?');
        };
        std::string out = "cur=" + (idle.mpCurrentController ? name(idle.mpCurrentController) : std::string()) + " in=";
        for (const auto& c : idle.mFadingInControllers)
            out += name(c);
        out += " out=";
        for (const auto& c : idle.mFadingOutControllers)
            out += name(c);
        return out;
    }

    PlaybackController* Find(const IdleInstance& idle, char letter)
    {
        auto match = [this, letter](const Ptr<PlaybackController>& c) {
            auto it = mNames.find(c.Get());
            return it != mNames.end() && it->second == letter;
        };
        if (match(idle.mpCurrentController))
            return idle.mpCurrentController.Get();
        for (const auto& c : idle.mFadingInControllers)
            if (match(c))
                return c.Get();
        for (const auto& c : idle.mFadingOutControllers)
            if (match(c))
                return c.Get();
        return nullptr;
    }

    PropertySet* mpPrefs = nullptr;
    std::map<PlaybackController*, char> mNames;
};

TEST_F(IdleManagerTest, CrossFadesFollowTheSlotsTransitionRulesFrameByFrame)
{
    SetSlotDefaults(mpPrefs, 2);
    Ptr<IdleGroup> group = IdleManager::Get().GetIdleGroup(Symbol("DlgContext1"), true);
    Ptr<IdleInstance> idle = group->GetInstance(2);
    EXPECT_EQ(idle->mNextPriority, 50);

    // frame: what happens before the frame runs; then the state after it. A
    // new controller shows its first frame before it advances, so its fade
    // begins one frame after its start.
    const struct {
        int mFrame;
        const char* mAction;
        std::string mState;
        float mB;  // contribution of breathe.chore, -1 when gone
        float mS;  // of shift.chore
        int mPriorityB;
        int mPriorityS;
    } kRows[] = {
        {1, "start B", "cur= in=b out=", 0.0f, -1, 50, 0},
        {2, "", "cur= in=b out=", 0.125f, -1, 50, 0},
        {5, "", "cur= in=b out=", 0.5f, -1, 50, 0},
        {8, "", "cur= in=b out=", 0.875f, -1, 50, 0},
        {9, "", "cur=b in= out=", 1.0f, -1, 50, 0},
        {10, "start S", "cur=b in=s out=", 1.0f, 0.0f, 50, 51},
        {11, "", "cur=b in=s out=", 1.0f, Ease(0.25f), 50, 51},
        {12, "", "cur=b in=s out=", 1.0f, Ease(0.5f), 50, 51},
        {13, "", "cur=b in=s out=", 1.0f, Ease(0.75f), 50, 51},
        {14, "", "cur=s in= out=", -1, 1.0f, 0, 50},
        {15, "stop", "cur= in= out=s", -1, 0.75f, 0, 50},
        {17, "", "cur= in= out=s", -1, 0.25f, 0, 50},
        {18, "", "cur= in= out=", -1, -1, 0, 0},
    };
    int frame = 0;
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.mFrame);
        if (std::string(row.mAction) == "start B") {
            idle->Start(Handle<Chore>("breathe.chore"), eIdleTransitionDefault, -1.0f);
            Name(*idle, 'b');
        } else if (std::string(row.mAction) == "start S") {
            idle->Start(Handle<Chore>("shift.chore"), eIdleTransitionDefault, -1.0f);
            Name(*idle, 's');
        }
        else if (std::string(row.mAction) == "stop")
            group->StopAll(eIdleTransitionDefault, -1.0f);
        if (row.mFrame == 18) {
            // The frame in which the last fade-out completes deletes the group.
            Frame();
            EXPECT_FALSE(IdleManager::Get().FindIdleGroup(Symbol("DlgContext1")));
            return;
        }
        while (frame < row.mFrame) {
            Frame();
            ++frame;
        }
        EXPECT_EQ(Describe(*idle), row.mState);
        PlaybackController* breathe = Find(*idle, 'b');
        PlaybackController* shift = Find(*idle, 's');
        EXPECT_EQ(breathe != nullptr ? breathe->mContribution : -1.0f, row.mB);
        EXPECT_FLOAT_EQ(shift != nullptr ? shift->mContribution : -1.0f, row.mS);
        if (breathe != nullptr) {
            EXPECT_EQ(breathe->mPriority, row.mPriorityB);
        }
        if (shift != nullptr) {
            EXPECT_EQ(shift->mPriority, row.mPriorityS);
        }
        EXPECT_TRUE(IdleManager::Get().FindIdleGroup(Symbol("DlgContext1")));
    }
}

TEST_F(IdleManagerTest, TimesAndStylesOverrideTheDefaults)
{
    IdleGroup group;
    // No defaults for the slot: 0.25 s eased, priority 100.
    Ptr<IdleInstance> idle = group.GetInstance(3);
    EXPECT_EQ(idle->GetTransitionInTime(), 0.25f);
    EXPECT_EQ(idle->GetTransitionOutStyle(), eIdleTransitionEase);
    EXPECT_EQ(idle->GetBasePriority(), 100);
    for (int32_t slot : {0, 12}) {
        SetSlotDefaults(mpPrefs, 2);
        IdleInstance outside(slot);
        EXPECT_EQ(outside.GetSlotDefaults(), nullptr);
        EXPECT_EQ(outside.GetTransitionInStyle(), eIdleTransitionEase);
    }

    idle->Start(Handle<Chore>("breathe.chore"), eIdleTransitionDefault, -1.0f);
    Name(*idle, 'b');
    EXPECT_EQ(Describe(*idle), "cur= in=b out=");
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Describe(*idle), "cur=b in= out=");
    EXPECT_EQ(idle->mpCurrentController->mPriority, 100);

    // Two faded starts in a row: the first waits without a callback and is
    // killed when the second is in.
    idle->Start(Handle<Chore>("shift.chore"), eIdleTransitionLinear, 0.5f);
    Name(*idle, 's');
    idle->Start(Handle<Chore>("scratch.chore"), eIdleTransitionLinear, 0.25f);
    Name(*idle, 'c');
    EXPECT_EQ(Describe(*idle), "cur=b in=sc out=");
    Ptr<PlaybackController> shift = idle->mFadingInControllers[0];
    EXPECT_EQ(shift->mPriority, 101);
    EXPECT_EQ(idle->mFadingInControllers[1]->mPriority, 102);
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_EQ(Describe(*idle), "cur=c in= out=");
    EXPECT_FALSE(shift->IsActive());

    // A time about 0 switches at once whatever the style.
    idle->Start(Handle<Chore>("breathe.chore"), eIdleTransitionEase, 0.0000005f);
    Name(*idle, 'b');
    EXPECT_EQ(Describe(*idle), "cur=b in= out=");

    // A negative time other than -1 keeps the fading style but plays at once
    // and waits among the fading-in controllers.
    idle->Start(Handle<Chore>("shift.chore"), eIdleTransitionLinear, -0.5f);
    Name(*idle, 's');
    Frame();
    EXPECT_EQ(Describe(*idle), "cur=b in=s out=");
    // Stop with a negative time other than -1 kills at once.
    idle->Stop(eIdleTransitionLinear, -3.0f);
    EXPECT_EQ(Describe(*idle), "cur= in= out=");
    EXPECT_FALSE(idle->IsActive());

    // A style outside 1 to 4 starts nothing.
    idle->Start(Handle<Chore>("breathe.chore"), 7, 0.5f);
    EXPECT_FALSE(idle->IsActive());
    // Stop with style 2 kills at once.
    idle->Start(Handle<Chore>("breathe.chore"), eIdleTransitionImmediate, -1.0f);
    idle->Stop(eIdleTransitionImmediate, 2.0f);
    EXPECT_FALSE(idle->IsActive());
}

TEST_F(IdleManagerTest, SlotDefaultsComeFromThePreferencesOrTheirParents)
{
    auto* parent = new PropertySet();
    mCache->AddCachedObject<PropertySet>("idle_defaults.prop", parent);
    SetSlotDefaults(parent, 1);
    mpPrefs->AddParent(Handle<PropertySet>("idle_defaults.prop"), false);
    IdleSlotDefaults* background = IdleSlotDefaults::Find(1);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->mBasePriority, 50);
    EXPECT_EQ(IdleSlotDefaults::Find(2), nullptr);
    // A key of another type hides the parents' value.
    const int32_t wrong = 3;
    mpPrefs->SetKeyValue<int32_t>(Symbol("Idle Defaults: Background Slot"), &wrong, true);
    EXPECT_EQ(IdleSlotDefaults::Find(1), nullptr);
    EXPECT_EQ(std::string(IdleSlotDefaults::GetKeyName(11)), "Idle Defaults: Idle Slot 10");
    EXPECT_EQ(std::string(IdleSlotDefaults::GetKeyName(12)), "");
}

TEST_F(IdleManagerTest, GroupsLiveWhileSomethingOfThemPlays)
{
    IdleManager& manager = IdleManager::Get();
    EXPECT_FALSE(manager.FindIdleGroup(Symbol("DlgContext7")));
    EXPECT_FALSE(manager.GetIdleGroup(Symbol("DlgContext7"), false));
    EXPECT_TRUE(manager.mIdleGroups.empty());
    Ptr<IdleGroup> group = manager.GetIdleGroup(Symbol("DlgContext7"), true);
    EXPECT_EQ(manager.GetIdleGroup(Symbol("DlgContext7"), true).Get(), group.Get());

    Ptr<IdleInstance> slot = group->CreateInstance(4);
    ASSERT_TRUE(slot);
    EXPECT_FALSE(group->CreateInstance(4));
    EXPECT_EQ(group->GetInstance(4).Get(), slot.Get());
    EXPECT_FALSE(group->RemoveInstance(5));
    group->StopAll(eIdleTransitionDefault, -1.0f);

    // An empty idle is a stop: nothing plays, the next update deletes it.
    slot->Start(Handle<Chore>(), eIdleTransitionDefault, -1.0f);
    Frame();
    EXPECT_FALSE(manager.FindIdleGroup(Symbol("DlgContext7")));

    Ptr<IdleGroup> other = manager.GetIdleGroup(Symbol("DlgContext8"), true);
    other->GetInstance(1)->Start(Handle<Chore>("breathe.chore"), eIdleTransitionImmediate, -1.0f);
    Frame();
    ASSERT_TRUE(manager.FindIdleGroup(Symbol("DlgContext8")));
    Ptr<PlaybackController> playing = other->FindInstance(1)->mpCurrentController;
    EXPECT_TRUE(other->RemoveInstance(1));
    EXPECT_FALSE(playing->IsActive()) << "removed without a fade";
    Frame();
    EXPECT_FALSE(manager.FindIdleGroup(Symbol("DlgContext8")));
}

} // namespace
