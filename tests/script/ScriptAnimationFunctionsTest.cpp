// The animation script module: an animation's name and length, emptying it,
// and playing it on an agent (priority, looping, the controller's name and
// length), with an animated agent property written by the frame's pass.
#include "ScriptFolderFixture.h"
#include "anim/Animation.h"
#include "anim/KeyframedValue.h"
#include "anim/PlaybackController.h"
#include "scene/Agent.h"
#include "scene/AnimationManager.h"
#include "scene/Scene.h"

namespace {

// Created scenes are written to a scratch game data folder.
class ScriptAnimationTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptAnimationTest() : ScriptFolderFixture("script_animation") {}
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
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
        value->mFlags = eAnimValueAgentProperty;
        for (float t : {0.0f, 2.0f}) {
            KeyframedSample<float> key;
            key.mTime = t;
            key.mTangentMode = eTangentKnot;
            key.mValue = 2.0f * t;
            value->mSamples.Add(key);
        }
        value->mSamples[0].mRecipTimeToNextSample = 0.5f;
        animation->mValues.Add(Ptr<AnimationValueInterfaceBase>(value));
        mCache->AddCachedObject<Animation>(String("glow.anm"), animation);

        Run("assert(SceneCreate('Street.scene', 'thing.prop'))");
        Run("SceneOpen('Street', 'tostring')");
        Scene::ProcessSceneRequests();
        Run("a = AgentCreate('A', 'thing.prop')");
    }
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
        for (PlaybackController* c = PlaybackController::GetFirst(); c != nullptr; c = PlaybackController::GetNext(c))
            if (c->mName == Symbol(name))
                found = c;
        return found;
    }
    static float Glow()
    {
        float glow = -1.0f;
        Agent::FindAgent(Symbol("A"))->GetProps()->GetKeyValue(Symbol("Glow"), &glow, true);
        return glow;
    }
};

TEST_F(ScriptAnimationTest, NameLengthAndClear)
{
    EXPECT_EQ(Value("AnimationGetLength('glow')"), "2");
    EXPECT_EQ(Value("AnimationGetName('glow') ~= nil"), "true");
    EXPECT_EQ(Value("AnimationGetName('missing')"), "nil");
    EXPECT_EQ(Value("AnimationGetLength('missing')"), "0");
    EXPECT_EQ(Value("AnimationClear('missing')"), "false");
    EXPECT_EQ(Value("AnimationClear('glow')"), "true");
    EXPECT_EQ(Value("AnimationGetLength('glow')"), "0");
}

TEST_F(ScriptAnimationTest, PlayingOnAnAgentAnimatesItsProperty)
{
    EXPECT_EQ(Value("PlayAnimation('Nobody', 'glow')"), "nil");
    EXPECT_EQ(Value("PlayAnimation('A', 'missing')"), "nil");

    Run("c = PlayAnimation('A', 'glow', 3.7, true)");
    PlaybackController* c = Named("glow.anm");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->mPriority, 3);
    EXPECT_NE(c->mFlags & ePlaybackLooping, 0u);
    EXPECT_EQ(c->mLength, 2.0f);
    EXPECT_EQ(Value("ControllerIsPlaying(c)"), "true");

    c->SetTime(1.5f);
    AnimationManager::UpdateAll(AnimationManager::eUpdateFrame);
    EXPECT_FLOAT_EQ(Glow(), 3.0f);

    Run("ControllerKill(c)");
    c = nullptr;
    Run("d = PlayAnimationLooping('A', 'glow')");
    PlaybackController* d = Named("glow.anm");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->mPriority, 0);
    EXPECT_NE(d->mFlags & ePlaybackLooping, 0u);
}

} // namespace
