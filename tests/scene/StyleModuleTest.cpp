// The style module of an agent: "Style Idles On" keeps the base idle playing;
// "Style Idle" becomes a mood of the agent's style guide (with a palette group
// in parentheses), an idle animation or chore, or the text of another key;
// style chores bring the module to life and end it; the two global switches.
#include "SceneTestSupport.h"

#include "anim/Animation.h"
#include "anim/AnimationValueInterfaceBase.h"
#include "meta/ValueTypeDescriptions.h"
#include "anim/PlaybackController.h"
#include "scene/PaletteClassStatus.h"
#include "scene/Style.h"

#include <gtest/gtest.h>

namespace {

using Status = ActingPaletteClass::PaletteClassStatus;

// A value a style chore animates, named after its key.
class StyleValue : public AnimationValueInterfaceBase {
public:
    // Both values built below have the same type and flags, so this name is all that tells the
    // guide value from the idle value in AddAnimatedValue.
    explicit StyleValue(const char* key)
    {
        mName = Symbol(key);
        mFlags = eAnimValueStyle;
    }
    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<String>::Get(); }
    // Left empty because no test samples these values. The text a chore would supply is written to
    // the key by Set instead.
    void ComputeValue(void*, float, float) override {}
};

class StyleModuleTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        auto* module = new PropertySet();
        Style::CreateModuleProps(*module);
        mCache->AddCachedObject<PropertySet>("module_style.prop", module);
        auto* props = new PropertySet();
        mCache->AddCachedObject<PropertySet>("figure.prop", props);
        // The parent link brings in the module's keys and makes Figure an agent of the module. The
        // rock.prop set below differs only in lacking it, and its agent gets no Style.
        props->AddParent(Handle<PropertySet>("module_style.prop"), false);
        mpScene = MakeScene("yard.scene");
        mpFigure = Agent::Create("Figure", mpScene);
        mpFigure->mhProps = Handle<PropertySet>("figure.prop");
        for (const char* name : {"base.anm", "calm_idle.anm", "angry_idle.anm", "fuming_idle.anm", "wave.anm"}) {
            auto* animation = new Animation();
            animation->mLength = 2.0f;
            mCache->AddCachedObject<Animation>(name, animation);
        }
        // AddClass writes through mpGuide, so the guide has to exist before the two calls below.
        mpGuide = new StyleGuide();
        AddClass("calm", "calm_idle.anm");
        ActingPaletteClass* angry = AddClass("angry", "angry_idle.anm");
        ActingPaletteGroup* fuming = angry->AddPaletteGroup(String("Fuming"));
        fuming->mIdle.SetFromString(String("fuming_idle.anm"));
        // Mood tells groups apart by id, so the id is kept for the expected text "angry/<id>".
        mFumingID = fuming->miUniqueID;
        // The cache name carries the extension, while the "Style Guide" key holds just "Narrator";
        // the Style adds ".style" itself.
        mCache->AddCachedObject<StyleGuide>("Narrator.style", mpGuide);
    }
    void TearDown() override
    {
        ActingPaletteClass::ClearAllStatuses();
        // Both switches are static and would carry over into the next test. They are reset
        // directly because SetIdleManualControl(true) also turns persistence on, and
        // SetIdleManualControl(false) leaves it on.
        Style::sbPersistentBehavior = false;
        Style::sbManualControl = false;
        Agent::Delete(mpFigure);
        PlaybackController::KillAll();
        PlaybackController::DeleteUnreferenced();
        SceneTest::Fixture::TearDown();
    }

    // The default group is used without a check, so AddPaletteClass(true) must return a class that
    // already has one.
    ActingPaletteClass* AddClass(const char* name, const char* idle)
    {
        ActingPaletteClass* paletteClass = mpGuide->AddPaletteClass(true);
        paletteClass->mName = name;
        paletteClass->GetDefaultPaletteGroup()->mIdle.SetFromString(String(idle));
        return paletteClass;
    }

    // Returns null when the agent does not derive from the module; tests that go on to use the
    // result need a figure set up as in SetUp.
    Style* Attach()
    {
        Handle<PropertySet> module("module_style.prop");
        Style::AttachToAgent(mpFigure, module);
        return Style::Find(mpFigure.Get());
    }

    template <class T>
    void Set(const char* key, const T& value)
    {
        mpFigure->GetProps()->SetKeyValue<T>(Symbol(key), &value, true);
        // Runs the pending property updates at once, so a test can check the Style's reaction on
        // the line after Set.
        PropertySet::UpdateAll();
    }

    // The current mood's class name, its group id, or "idle <name>".
    std::string Mood()
    {
        auto* stack = PaletteClassRuntime::FindStack("Figure");
        if (stack == nullptr || stack->GetSize() == 0)
            return "none";
        // The current status is the last in the stack. An absent stack and an empty one have both
        // returned "none" by now, so size - 1 cannot wrap.
        Status* status = (*stack)[stack->GetSize() - 1].Get();
        // Tested before the mode, so an idle on its way out reads as "ending" and not as "idle
        // <name>".
        if (status->mState == Status::eTransitioningOut || status->mState == Status::eFinished)
            return "ending";
        if (status->mMode == Status::eIdleMode)
            return "idle " + std::string(status->mIdle.GetName().c_str());
        std::string out = status->mpPaletteClass != nullptr ? status->mpPaletteClass->mName.c_str() : "null";
        // The default group is left out. "angry (Sulking)" falls back to it and reads "angry",
        // while "angry (fuming)" reads "angry" plus a slash and the id.
        if (status->mpPaletteClass != nullptr && status->mPaletteGroupID != status->mpPaletteClass->mDefaultPaletteGroupID)
            out += "/" + std::to_string(status->mPaletteGroupID);
        return out;
    }

    Scene* mpScene = nullptr;
    Ptr<Agent> mpFigure;
    StyleGuide* mpGuide = nullptr;
    int32_t mFumingID = -1;
};

TEST_F(StyleModuleTest, OnlyAgentsOfTheModuleGetOne)
{
    auto* other = new PropertySet();
    mCache->AddCachedObject<PropertySet>("rock.prop", other);
    Ptr<Agent> rock = Agent::Create("Rock", mpScene);
    rock->mhProps = Handle<PropertySet>("rock.prop");
    Handle<PropertySet> module("module_style.prop");
    Style::AttachToAgent(rock, module);
    EXPECT_EQ(Style::Find(rock.Get()), nullptr);
    Agent::Delete(rock);
    EXPECT_NE(Attach(), nullptr);
    // Starts as true so that the false expected below can only come from the key's default.
    bool on = true;
    EXPECT_TRUE(module.Get()->GetKeyValue<bool>(Symbol("Style Idles On"), &on, false));
    EXPECT_FALSE(on);
}

TEST_F(StyleModuleTest, StyleIdlesBecomeMoodsGroupsAndIdles)
{
    // Without persistence the Style ignores these keys until a style chore is added, as
    // StyleChoresTurnTheModuleOnAndOff shows.
    Style::SetIdleUsePersistentBehavior(true);
    Style* style = Attach();
    ASSERT_NE(style, nullptr);
    // Nothing before the module is on and has a guide.
    Set("Style Idle", String("angry"));
    EXPECT_EQ(Mood(), "none");
    Set("Style Idles On", true);
    EXPECT_EQ(Mood(), "none") << "no guide yet";
    Set("Style Guide", String("Narrator"));
    // "Style Idle" is not written again: the arriving guide picks up the "angry" that was already
    // waiting in the key.
    EXPECT_EQ(Mood(), "angry");

    ConsoleCaptureBase console;
    const std::string fuming = "angry/" + std::to_string(mFumingID);
    const struct {
        const char* mIdle;
        std::string mMood;
        const char* mMessage;
    } kCases[] = {
        {"angry (fuming)", fuming, nullptr},
        {"calm", "calm", nullptr},
        {"angry (Sulking)", "angry", "Warning, unable to find group: Sulking during mood transition"},
        {"wave.ANM", "idle wave.anm", nullptr},
        {"User Idle 2", "calm", nullptr},
        {"bored", "ending", nullptr},
    };
    // Gives the "User Idle 2" row its text: the idle names this key, the key says "calm", and that
    // names a class.
    Set("User Idle 2", String("calm"));
    // Neighbouring rows expect different moods, so a row that changed nothing would fail. "bored"
    // matches no class, animation or key, and ends the mood instead of keeping the last one.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mIdle);
        // Drops earlier output, so a row's warning must come from its own Set.
        console.Clear();
        Set("Style Idle", String(c.mIdle));
        EXPECT_EQ(Mood(), c.mMood);
        if (c.mMessage != nullptr) {
            EXPECT_TRUE(console.Has(c.mMessage));
        }
    }

    console.Clear();
    Set("Style Guide", String("Stranger"));
    EXPECT_TRUE(console.Has("Style::ProcessIdleVal Error, unable to open style guide: Stranger.style"));
}

TEST_F(StyleModuleTest, TheBaseIdlePlaysWhileStyleIdlesAreOn)
{
    Style* style = Attach();
    AnimOrChore base;
    base.SetFromString(String("base.anm"));
    Set("Style Base Idle", base);
    Set("Style Idles On", true);
    ASSERT_TRUE(style->mpBaseIdleController);
    // A second reference keeps the controller readable after the Style lets go of its own below.
    Ptr<PlaybackController> controller = style->mpBaseIdleController;
    EXPECT_EQ(controller->mPriority, -999);
    EXPECT_NE(controller->mFlags & ePlaybackLooping, 0u);
    EXPECT_NE(controller->mFlags & ePlaybackFadingIn, 0u);
    style->StartBaseIdle();
    EXPECT_EQ(style->mpBaseIdleController.Get(), controller.Get()) << "not restarted";
    for (int i = 0; i < 3; ++i)
        PlaybackController::UpdateAll(0.1f, 0.1f);
    EXPECT_GT(controller->mContribution, 0.0f);
    Set("Style Idles On", false);
    // Switching off releases the Style's pointer at once, but the controller lives on to fade out
    // over 1.5 seconds.
    EXPECT_FALSE(style->mpBaseIdleController);
    EXPECT_NE(controller->mFlags & ePlaybackFadingOut, 0u);
    EXPECT_EQ(controller->mFadeDuration, 1.5f);
}

TEST_F(StyleModuleTest, StyleChoresTurnTheModuleOnAndOff)
{
    Style* style = Attach();
    Set("Style Guide", String("Narrator"));
    EXPECT_TRUE(style->mStyleGuideName.empty()) << "not persistent: nobody listens yet";

    StyleValue guideValue("Style Guide");
    StyleValue idleValue("Style Idle");
    Ptr<PlaybackController> guideChore(new PlaybackController());
    Ptr<PlaybackController> idleChore(new PlaybackController());
    EXPECT_TRUE(style->AddAnimatedValue(guideChore, &guideValue));
    EXPECT_TRUE(style->AddAnimatedValue(idleChore, &idleValue));
    ConsoleCaptureBase console;
    Ptr<PlaybackController> second(new PlaybackController());
    // The slot is taken while idleChore is attached: the second chore is refused with a warning
    // and the first stays in charge.
    EXPECT_FALSE(style->AddAnimatedValue(second, &idleValue));
    EXPECT_TRUE(console.Has("Style::AddAnimatedValue Warning, > 1 chore with style idle animation attempted to play "
                            "on agent: Figure"));
    PropertySet::UpdateAll();
    // The key has held "Narrator" since before the chores came. Going through a text with a
    // trailing space makes the next write a real change.
    Set("Style Guide", String("Narrator "));
    Set("Style Guide", String("Narrator"));
    Set("Style Idle", String("calm"));
    // This test never sets "Style Idles On"; adding the chores did it.
    EXPECT_EQ(Mood(), "calm");

    // Removing the idle chore ends the mood, switches "Style Idles On" off and empties "Style
    // Idle". The guide key is checked only after its own chore has gone.
    style->RemovePlaybackController(idleChore.Get());
    PropertySet::UpdateAll();
    EXPECT_EQ(Mood(), "ending");
    bool on = true;
    mpFigure->GetProps()->GetKeyValue<bool>(Symbol("Style Idles On"), &on, true);
    EXPECT_FALSE(on);
    String idle("x");
    mpFigure->GetProps()->GetKeyValue<String>(Symbol("Style Idle"), &idle, true);
    EXPECT_TRUE(idle.empty());
    style->RemovePlaybackController(guideChore.Get());
    String guide("x");
    mpFigure->GetProps()->GetKeyValue<String>(Symbol("Style Guide"), &guide, true);
    EXPECT_TRUE(guide.empty());
}

TEST_F(StyleModuleTest, ManualControlKeepsStyleIdlesOnAsScriptsSetIt)
{
    Style* style = Attach();
    Style::SetIdleManualControl(true);
    EXPECT_TRUE(Style::sbPersistentBehavior);
    StyleValue idleValue("Style Idle");
    Ptr<PlaybackController> chore(new PlaybackController());
    style->AddAnimatedValue(chore, &idleValue);
    bool on = true;
    mpFigure->GetProps()->GetKeyValue<bool>(Symbol("Style Idles On"), &on, true);
    // Under manual control adding the chore leaves the key at false, where the previous test saw
    // it switched on.
    EXPECT_FALSE(on);
    Set("Style Idles On", true);
    style->RemovePlaybackController(chore.Get());
    mpFigure->GetProps()->GetKeyValue<bool>(Symbol("Style Idles On"), &on, true);
    // The variable still held false from the last read, so true shows that removing the chore left
    // the script's setting alone.
    EXPECT_TRUE(on);
    Style::SetIdleManualControl(false);
    EXPECT_TRUE(Style::sbPersistentBehavior) << "only manual control is cleared";
}

} // namespace
