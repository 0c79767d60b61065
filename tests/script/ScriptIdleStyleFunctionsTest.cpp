// The idle module: the slot defaults of the engine preferences found by name
// (in a parent set too) and changed in place through their script object;
// the style module: actors to agents, the style-idle switches and the idle of
// a mood group of a style guide.
#include "ScriptTestSupport.h"
#include "support/GamePrefs.h"

#include "anim/ActorAgentMapper.h"
#include "anim/Animation.h"
#include "anim/StyleGuide.h"
#include "scene/IdleManager.h"
#include "scene/Style.h"

namespace {

// Kept at file scope because the hook installed in SetUp is a lambda without captures, so it
// cannot reach a fixture member.
HandleObjectInfo* sPrefsRecord = nullptr;

// Builds two preference sets, prefs.prop on top of idle_base.prop, and serves prefs.prop as the
// engine preferences. Slot 1 is stored only in the base set, so finding it proves the lookup
// continues into the parent.
class ScriptIdleStyleTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        mpBase = AddSet("idle_base.prop", nullptr);
        mpPrefs = AddSet("prefs.prop", "idle_base.prop");
        // The record can be looked up only after AddSet has put prefs.prop into the cache.
        sPrefsRecord = mCache->FindCachedObject(String("prefs.prop"));
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = [] { return sPrefsRecord; };
        IdleSlotDefaults defaults;
        mpBase->SetKeyValue<IdleSlotDefaults>(Symbol("Idle Defaults: Idle Slot 1"), &defaults, true);
        // An integer stored under a slot name: the key exists, but its value has the wrong type.
        // MissingSlotDefaultsAreReported relies on it.
        const int32_t wrong = 4;
        mpPrefs->SetKeyValue<int32_t>(Symbol("Idle Defaults: Idle Slot 2"), &wrong, true);
    }
    void TearDown() override
    {
        // The hook and both style switches are global and outlive the fixture, so without this
        // reset the next test would inherit them.
        ObjCacheMgr::GetHooks().mpGetPreferencesRecord = nullptr;
        Style::sbPersistentBehavior = false;
        Style::sbManualControl = false;
        ScriptStateFixture::TearDown();
    }

    // Index 2 reaches the entry named "Idle Slot 1"; the number in the name is not the index. Each
    // call searches again, so it reads what the preferences hold now.
    IdleSlotDefaults* Slot1() { return IdleSlotDefaults::Find(2); }

    PropertySet* mpPrefs = nullptr;
    PropertySet* mpBase = nullptr;
};

TEST_F(ScriptIdleStyleTest, SlotDefaultsAreFoundAndChangedInPlace)
{
    ASSERT_NE(Slot1(), nullptr);
    Run("slot = IdleGetSlotDefaults('Idle Defaults: Idle Slot 1')");
    ASSERT_EQ(Value("slot ~= nil"), "true");
    // Transition words match in any case: 'IN', 'out' and 'Out' are all accepted here. The next
    // two calls each pair one valid word with one unknown word, and neither may leave the
    // requested style behind.
    Run("IdleSetSlotDefaultsTransitionStyle(slot, 'IN', 'Linear')");
    Run("IdleSetSlotDefaultsTransitionStyle(slot, 'out', 'bounce')");
    Run("IdleSetSlotDefaultsTransitionStyle(slot, 'sideways', 'immediate')");
    Run("IdleSetSlotDefaultsTransitionTime(slot, 'transition', 0.75)");
    Run("IdleSetSlotDefaultsTransitionTime(slot, 'Out', -2)");
    Run("IdleSetSlotDefaultsFriendlyName(slot, 'Breathing')");
    // Found again through the preferences rather than through the script's object, so the checks
    // show that the setters changed the stored value and not a copy.
    const IdleSlotDefaults* slot = Slot1();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->mTransitionInDefault.mTransitionStyle, eIdleTransitionLinear);
    EXPECT_EQ(slot->mTransitionOutDefault.mTransitionStyle, eIdleTransitionEase) << "unknown style word";
    EXPECT_EQ(slot->mTransitionDefault.mTransitionStyle, eIdleTransitionEase) << "unknown transition word";
    EXPECT_EQ(slot->mTransitionDefault.mTransitionTime, 0.75f);
    EXPECT_EQ(slot->mTransitionOutDefault.mTransitionTime, -2.0f) << "no clamp";
    EXPECT_EQ(slot->mSlotFriendlyName, Symbol("Breathing"));

    // Priorities round to the nearest integer, ties to even.
    const struct {
        const char* mNumber;
        int32_t mPriority;
    } kPriorities[] = {{"2.5", 2}, {"3.5", 4}, {"-7", -7}, {"99.4", 99}};
    // Rounding halves up would turn 2.5 into 3; here it gives 2, while 3.5 gives 4.
    for (const auto& c : kPriorities) {
        Run(std::string("IdleSetSlotDefaultsBasePriority(slot, ") + c.mNumber + ")");
        EXPECT_EQ(Slot1()->mBasePriority, c.mPriority) << c.mNumber;
    }
    // Setters without slot defaults change nothing.
    Run("IdleSetSlotDefaultsBasePriority(nil, 5)");
    // 99 is what the last row, "99.4", left behind, so changing that row means changing this
    // number.
    EXPECT_EQ(Slot1()->mBasePriority, 99);
}

TEST_F(ScriptIdleStyleTest, MissingSlotDefaultsAreReported)
{
    capture.Clear();
    // prefs.prop does hold this key, as an integer. The result and the console line are the same
    // as for a key that does not exist.
    EXPECT_EQ(Value("IdleGetSlotDefaults('Idle Defaults: Idle Slot 2')"), "nil") << "a value of another type";
    EXPECT_EQ(Value("IdleGetSlotDefaults('Idle Defaults: Idle Slot 9')"), "nil");
    EXPECT_TRUE(capture.Has("Unable to find idle slot defaults with name \"Idle Defaults: Idle Slot 2\""));
    EXPECT_TRUE(capture.Has("Unable to find idle slot defaults with name \"Idle Defaults: Idle Slot 9\""));
}

TEST_F(ScriptIdleStyleTest, ActorsMapToAgentsAndStyleSwitchesOnlyTurnOn)
{
    GamePrefs::AddActorMap(*mCache, *mpPrefs, {{"NARRATOR", "Figure"}});
    // The map was filled with "NARRATOR", so the lookup ignores case.
    EXPECT_EQ(Value("ActorToAgent('Narrator')"), "Figure");
    // No actor is called Figure, and the name comes back unchanged instead of being turned into
    // NARRATOR.
    EXPECT_EQ(Value("AgentToActor('Figure')"), "Figure");
    // Counts the returned values: three arguments give three results.
    EXPECT_EQ(Eval("select('#', AgentToActor(1, 2, 3))"), "3");

    Run("StyleIdleUsePersistentBehavior()");
    EXPECT_TRUE(Style::sbPersistentBehavior);
    Run("StyleIdleSetManualControl(true)");
    EXPECT_TRUE(Style::sbManualControl);
    Run("StyleIdleSetManualControl(false)");
    EXPECT_FALSE(Style::sbManualControl);
    EXPECT_TRUE(Style::sbPersistentBehavior);
    // Cleared directly because switching manual control off left it on. Starting from false shows
    // that the next call sets it by itself.
    Style::sbPersistentBehavior = false;
    Run("StyleIdleSetManualControl(true)");
    EXPECT_TRUE(Style::sbPersistentBehavior) << "manual control makes the behaviour persistent";
}

TEST_F(ScriptIdleStyleTest, AMoodGroupTakesANewIdle)
{
    auto* guide = new StyleGuide();
    ActingPaletteClass* angry = guide->AddPaletteClass(true);
    angry->mName = "Angry";
    ActingPaletteGroup* fuming = angry->AddPaletteGroup(String("Fuming"));
    mCache->AddCachedObject<StyleGuide>("Narrator.style", guide);
    auto* stomp = new Animation();
    stomp->mLength = 1.0f;
    mCache->AddCachedObject<Animation>("stomp.anm", stomp);

    capture.Clear();
    // The guide is found without its .style extension, and class and group names match in any
    // case.
    EXPECT_EQ(Value("StyleGuideSetMoodGroupIdle('Narrator', 'angry', 'FUMING', 'stomp.anm')"), "true");
    EXPECT_EQ(std::string(fuming->mIdle.GetName().c_str()), "stomp.anm");
    // An empty group name selects the default group of the class.
    EXPECT_EQ(Value("StyleGuideSetMoodGroupIdle('Narrator.style', 'Angry', '', 'stomp.anm')"), "true");
    EXPECT_EQ(std::string(angry->GetDefaultPaletteGroup()->mIdle.GetName().c_str()), "stomp.anm");
    EXPECT_TRUE(capture.Texts().empty());

    // Each row spoils one argument of a working call: a name that is not an animation, an
    // animation that is not cached, an unknown class, an unknown group and an unknown guide.
    const char* const kFailures[] = {
        "StyleGuideSetMoodGroupIdle('Narrator', 'Angry', 'Fuming', 'stomp.wav')",
        "StyleGuideSetMoodGroupIdle('Narrator', 'Angry', 'Fuming', 'missing.anm')",
        "StyleGuideSetMoodGroupIdle('Narrator', 'Calm', '', 'stomp.anm')",
        "StyleGuideSetMoodGroupIdle('Narrator', 'Angry', 'Sulking', 'stomp.anm')",
        "StyleGuideSetMoodGroupIdle('Nobody', 'Angry', '', 'stomp.anm')",
    };
    for (const char* call : kFailures) {
        // Cleared per call, so a warning from an earlier row cannot satisfy the check.
        capture.Clear();
        EXPECT_EQ(Value(call), "false") << call;
        EXPECT_TRUE(capture.Has("Warning, error in StyleGuideSetMoodIdle")) << call;
    }
}

} // namespace
