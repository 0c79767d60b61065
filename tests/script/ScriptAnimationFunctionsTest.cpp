// The animation script module: an animation's name and length, emptying it,
// and playing it on an agent (priority, looping, the controller's name and
// length), with an animated agent property written by the frame's pass.
#include "ScriptFolderFixture.h"
#include "anim/Animation.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "anim/ScriptEnum.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Scene.h"

namespace {

// Created scenes are written to a scratch game data folder.
class ScriptAnimationTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptAnimationTest() : ScriptFolderFixture("script_animation") {}
    // The resources are cached first, then the scene is created and opened, and agent A comes
    // last, so each step finds what the one before it made. The scripts name cached objects such
    // as 'thing.prop', for which no file is written here.
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
        // "Glow" starts at 0, so a later reading of 2 or 3 can only have been written by the
        // animation.
        auto* props = new PropertySet();
        const float glow = 0.0f;
        props->SetKeyValue(Symbol("Glow"), &glow, true);
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), props);

        // "glow.anm": the agent property "Glow" from 0 to 4 over 2 seconds.
        auto* animation = new Animation();
        animation->mName = Symbol("glow.anm");
        animation->mLength = 2.0f;
        auto* value = new KeyframedValue<float>();
        value->mName = Symbol("Glow");
        // The value is tied to a property of the agent by this flag and by its name, which must
        // match the "Glow" key in thing.prop.
        value->mFlags = eAnimValueAgentProperty;
        // Each key's value is twice its time, giving (0 s, 0) and (2 s, 4). A reading between them
        // is therefore 2 * t: 2 at 1 second and 3 at 1.5 seconds.
        for (float t : {0.0f, 2.0f}) {
            KeyframedSample<float> key;
            key.mTime = t;
            key.mTangentMode = eTangentKnot;
            key.mValue = 2.0f * t;
            value->mSamples.Add(key);
        }
        // The samples are added by hand, so the reciprocal of the gap to the next key is filled in
        // by hand too: 1 / 2 seconds = 0.5. The last key has no next one and keeps its default.
        value->mSamples[0].mRecipTimeToNextSample = 0.5f;
        animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
        mCache->AddCachedObject<Animation>(String("glow.anm"), animation);

        // The Lua assert turns a failed creation into a script error. SceneOpen leaves a request
        // that ProcessSceneRequests carries out, and the agent is created only after that.
        Run("assert(SceneCreate('Street.scene', 'thing.prop'))");
        Run("SceneOpen('Street', 'tostring')");
        Scene::ProcessSceneRequests();
        Run("a = AgentCreate('A', 'thing.prop')");
    }
    // The scene and its agents go first, then pending requests, then controllers that nothing
    // refers to any more. The base fixture's part comes last, in the reverse of SetUp.
    void TearDown() override
    {
        Scene::RemoveAll();
        Scene::ClearRequests();
        PlaybackController::DeleteUnreferenced();
        ScriptFolderFixture::TearDown();
    }
    // The controller of that name made last.
    static PlaybackController* Named(const char* name)
    {
        PlaybackController* found = nullptr;
        // The loop does not stop at a match: a later entry replaces an earlier one, so a killed
        // controller of the same name still in the list does not hide a newer one after it.
        // Without a match the result is nullptr, which callers check before use when the play
        // itself is under test.
        for (PlaybackController* c = PlaybackController::GetFirst(); c != nullptr; c = PlaybackController::GetNext(c))
            if (c->mName == Symbol(name))
                found = c;
        return found;
    }
    static float Glow()
    {
        // The -1 lies outside the animated range of 0 to 4, so a key that could not be read shows
        // up as a wrong value rather than as a plausible 0. Agent A must exist, since the pointer
        // is used unchecked.
        float glow = -1.0f;
        Agent::FindAgent(Symbol("A"))->GetProps()->GetKeyValue(Symbol("Glow"), &glow, true);
        return glow;
    }
};

TEST_F(ScriptAnimationTest, NameLengthAndClear)
{
    // The plain name 'glow' finds the cached "glow.anm"; the extension is supplied by the script
    // function.
    EXPECT_EQ(Value("AnimationGetLength('glow')"), "2");
    EXPECT_EQ(Value("AnimationGetName('glow') ~= nil"), "true");
    EXPECT_EQ(Value("AnimationGetName('missing')"), "nil");
    // A missing animation and an emptied one both report length 0. The results of AnimationClear,
    // false and then true, tell the two cases apart.
    EXPECT_EQ(Value("AnimationGetLength('missing')"), "0");
    EXPECT_EQ(Value("AnimationClear('missing')"), "false");
    EXPECT_EQ(Value("AnimationClear('glow')"), "true");
    EXPECT_EQ(Value("AnimationGetLength('glow')"), "0");
}

TEST_F(ScriptAnimationTest, APlayingAnimationIsNotClearedUnderItsMixers)
{
    // The controller is kept in the Lua global c so that the script can kill it below, after the
    // refused clear has been checked.
    Run("c = PlayAnimation('A', 'glow')");
    ConsoleCaptureBase console;
    EXPECT_EQ(Value("AnimationClear('glow')"), "false");
    EXPECT_TRUE(console.Has("AnimationClear: \"glow.anm\" is playing; it is not cleared"));
    EXPECT_EQ(Value("AnimationGetLength('glow')"), "2");
    // Half of the 2 second length gives half of the way from 0 to 4. Reading 2 after the update
    // shows that the refused clear left the keys as well as the length in place.
    Named("glow.anm")->SetTime(1.0f);
    AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
    EXPECT_FLOAT_EQ(Glow(), 2.0f);

    // Killing the controller, dropping the script's variable and deleting unreferenced controllers
    // come before the second clear, which succeeds only when the animation is no longer playing.
    Run("ControllerKill(c) c = nil");
    PlaybackController::DeleteUnreferenced();
    EXPECT_EQ(Value("AnimationClear('glow')"), "true") << "once nothing plays it";
    EXPECT_EQ(Value("AnimationGetLength('glow')"), "0");
}

TEST_F(ScriptAnimationTest, CreatingNeverReplacesAnAnimationWhereItWrites)
{
    // The game's data as it ships: its animations folder holds one.
    mScratch.Write("data/Animations/walk.anm", "shipped");
    // The file was written after SetUp had mounted the folder, so the listing is refreshed before
    // the script function looks for it.
    mData->Refresh();
    EXPECT_EQ(Value("AnimationCreate('walk')"), "false") << "the shipped animation is where a plain name is written";
    EXPECT_EQ(mScratch.Read("data/Animations/walk.anm"), "shipped");

    // The '.chore' ending is replaced, not kept or added to: the result is fresh.anm, inside
    // Animations and not directly under data.
    EXPECT_EQ(Value("AnimationCreate('fresh.chore')"), "true");
    ASSERT_TRUE(mScratch.Exists("data/Animations/fresh.anm"));
    EXPECT_FALSE(mScratch.Exists("data/fresh.anm"));
    // The content is kept so that the refused second call can be shown to leave the file byte for
    // byte as it was.
    const std::string made = mScratch.Read("data/Animations/fresh.anm");
    EXPECT_FALSE(made.empty());
    EXPECT_EQ(Value("AnimationCreate('fresh')"), "false") << "a second call finds the first one's file";
    EXPECT_EQ(mScratch.Read("data/Animations/fresh.anm"), made);
}

// The folder a created animation goes to is made when the game's data does
// not have it yet: a file reported as created is there.
TEST_F(ScriptAnimationTest, CreatingMakesTheFolderItWritesTo)
{
    // The capture covers the whole test, because the counts at the end add up the messages of all
    // four creation calls.
    ConsoleCaptureBase console;
    ASSERT_FALSE(mScratch.Exists("data/Animations"));
    EXPECT_EQ(Value("AnimationCreate('fresh')"), "true");
    EXPECT_TRUE(mScratch.Exists("data/Animations/fresh.anm"));
    EXPECT_EQ(Value("AnimationCreate('fresh')"), "false");

    // Lua's long brackets take backslashes literally, so the path reaches the function with
    // Windows separators and no escapes. Neither Made nor Here exists yet, so more than one folder
    // level has to be made.
    const std::string step = "AnimationCreate([[" + ScriptTest::EngineSpelling(mScratch.Root() / "data") +
                             "Made\\Here\\step]])";
    EXPECT_EQ(Value(step), "true");
    EXPECT_TRUE(mScratch.Exists("data/Made/Here/step.anm"));
    EXPECT_EQ(Value(step), "false");
    // Creating in the game's own folders refuses nothing.
    EXPECT_EQ(console.Count("Refused"), 0);
    // Four calls, two files: only the first call for "fresh" and the first for "step" report a
    // creation.
    EXPECT_EQ(console.Count("Created: \""), 2);
    EXPECT_EQ(console.Count("\\"), 0) << "paths are shown with '/'";
}

TEST_F(ScriptAnimationTest, PlayingOnAnAgentAnimatesItsProperty)
{
    EXPECT_EQ(Value("PlayAnimation('Nobody', 'glow')"), "nil");
    EXPECT_EQ(Value("PlayAnimation('A', 'missing')"), "nil");

    // The fractional priority is cut, not rounded: 3.7 plays at 3. The fourth argument asks for
    // looping.
    Run("c = PlayAnimation('A', 'glow', 3.7, true)");
    PlaybackController* c = Named("glow.anm");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mPriority, 3);
    EXPECT_NE(c->mFlags & ePlaybackLooping, 0u);
    EXPECT_EQ(c->mLength, 2.0f);
    EXPECT_EQ(Value("ControllerIsPlaying(c)"), "true");

    // 1.5 of 2 seconds is three quarters of the way from 0 to 4, hence 3. The property is written
    // by UpdateAll, not by SetTime, so both calls are needed.
    c->SetTime(1.5f);
    AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
    EXPECT_FLOAT_EQ(Glow(), 3.0f);

    Run("ControllerKill(c)");
    // The pointer is cleared because the controller may not outlive the kill; the looping play is
    // looked up afresh.
    c = nullptr;
    Run("d = PlayAnimationLooping('A', 'glow')");
    PlaybackController* d = Named("glow.anm");
    ASSERT_NE(d, nullptr);
    // PlayAnimationLooping was given no priority and plays at 0, with the looping flag set by the
    // function itself.
    EXPECT_EQ(d->mPriority, 0);
    EXPECT_NE(d->mFlags & ePlaybackLooping, 0u);
}

// A priority out of the int range (or not a number) plays at priority 0
// rather than converting undefined.
TEST_F(ScriptAnimationTest, APriorityOutOfRangePlaysAtZero)
{
    // These are Lua expressions: two far beyond the int range, a NaN from 0/0, and 2^31 =
    // 2147483648, one more than the largest 32-bit int, 2147483647.
    for (const char* priority : {"1e30", "-1e30", "0/0", "2^31"}) {
        SCOPED_TRACE(priority);
        Run(std::string("c = PlayAnimation('A', 'glow', ") + priority + ")");
        PlaybackController* c = Named("glow.anm");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->mPriority, 0);
        Run("ControllerKill(c) c = nil");

        // The waiting form runs in a script thread, which it can suspend. ThreadStart has already
        // run it up to the wait on return, so the controller can be looked up at once.
        Run(std::string("ThreadStart(function() PlayAnimationAndWait('A', 'glow', ") + priority + ") end)");
        c = Named("glow.anm");
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->mPriority, 0);
        // The script kept no handle to this controller, so it is killed from here, and removed
        // before the next priority is tried.
        c->Kill();
        PlaybackController::DeleteUnreferenced();
    }
}

// Two keys of a value that is taken whole, at 0 and 1 second.
template <class T>
KeyframedValue<T>* TwoKeys(const char* name, const T& first, const T& second)
{
    // The caller takes over the new object; the test below hands it straight to a Ptr held by the
    // animation.
    auto* value = new KeyframedValue<T>();
    value->mName = Symbol(name);
    value->mFlags = eAnimValueAgentProperty;
    for (int i = 0; i < 2; ++i) {
        KeyframedSample<T> key;
        key.mTime = float(i);
        // Handles and enumeration values have nothing in between to blend to, so the keys are
        // stepped: the first holds until the second's time is reached.
        key.mTangentMode = eTangentStepped;
        key.mValue = i == 0 ? first : second;
        value->mSamples.Add(key);
    }
    value->mSamples[0].mRecipTimeToNextSample = 1.0f;
    return value;
}

TEST_F(ScriptAnimationTest, HandleAndScriptEnumerationPropertiesAreAnimatedToo)
{
    // The script registers an enumeration called 'Mood' with its two values; the agent property
    // animated below has the same name.
    Run("ScriptEnumSetValues('Mood', 'eCalm', 'eAngry')");
    Handle<PropertySet> plain, fancy;
    plain.SetObjectByName(String("plain.prop"), MetaClassDescriptionStore<PropertySet>::Get());
    fancy.SetObjectByName(String("fancy.prop"), MetaClassDescriptionStore<PropertySet>::Get());
    ScriptEnum calm, angry;
    calm.mCurValue = "eCalm";
    angry.mCurValue = "eAngry";
    PropertySet* props = Agent::FindAgent(Symbol("A"))->GetProps();
    // Both keys are set on the agent with their first values before playing, so the properties
    // already exist with the right types and a change to the second values is visible.
    props->SetKeyValue(Symbol("Outfit"), &plain, true);
    props->SetKeyValue(Symbol("Mood"), &calm, true);

    auto* animation = new Animation();
    animation->mName = Symbol("dress.anm");
    animation->mLength = 1.0f;
    animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(TwoKeys("Outfit", plain, fancy)));
    animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(TwoKeys("Mood", calm, angry)));
    mCache->AddCachedObject<Animation>(String("dress.anm"), animation);

    Run("c = PlayAnimation('A', 'dress')");
    PlaybackController* c = Named("dress.anm");
    ASSERT_NE(c, nullptr);
    // Time 1 is the animation's end and the second key's time, so both stepped values must have
    // switched over.
    c->SetTime(1.0f);
    AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
    const Handle<PropertySet>* outfit = props->GetKeyValuePtr<Handle<PropertySet>>(Symbol("Outfit"), true);
    ASSERT_NE(outfit, nullptr);
    EXPECT_EQ(*outfit, fancy);
    const ScriptEnum* mood = props->GetKeyValuePtr<ScriptEnum>(Symbol("Mood"), true);
    ASSERT_NE(mood, nullptr);
    EXPECT_EQ(*mood, angry);
    Run("ControllerKill(c)");
}

} // namespace
