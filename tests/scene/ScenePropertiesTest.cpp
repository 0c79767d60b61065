// Scene properties: the scene agent's keys reach its scene when bound, at
// once and after every update pass; agents of referenced scenes bind nothing.
#include "SceneTestSupport.h"
#include "anim/PlaybackController.h"
#include "render/RenderObjectInterface.h"
#include "sound/SoundReverbPreset.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/WalkBoxesDescriptions.h"
#include "scene/Node.h"

namespace {

// Drives a scene through the keys of its scene agent and checks what reaches the scene object, the
// open scene list, the audio settings and the render objects. OpenBound makes a scene whose agent
// bears the scene's own name and derives from the shared module, then binds it; SetKey writes a
// key and runs the update pass that carries the change over. Audio factors and the reverb preset
// are static to Scene, so they outlive a single scene and are reset on both sides of each test.
// The two render object types only count invalidations.
class ScenePropertiesTest : public SceneTest::Fixture {
protected:
    void SetUp() override
    {
        SceneTest::Fixture::SetUp();
        Scene::ResetAudioSettings();
        // OpenBound adds agents with this module and also binds against it, so it has to be there
        // before the first scene is opened.
        mModule = CacheProps("module_scene.prop");
    }
    void TearDown() override
    {
        SceneTest::Fixture::TearDown();
        // Reset again after the scenes are gone, so that a factor such as the 0.25 voice of one
        // test does not leak into the next one.
        Scene::ResetAudioSettings();
    }

    // An open scene whose scene agent derives from the scene module, bound.
    Scene* OpenBound(const char* name)
    {
        Scene* scene = MakeScene(name);
        // The agent takes the scene's name and is added before Initialize; GetSceneAgent is then
        // used on the open scene, so the steps can't be swapped.
        scene->AddAgent(name, mModule);
        scene->Initialize();
        Ptr<Agent> agent(scene->GetSceneAgent());
        Scene::AttachToAgent(agent, mModule);
        return scene;
    }
    template <class T>
    static void SetKey(Scene* scene, const char* key, T value)
    {
        // The value goes into the agent's runtime properties by its C++ type, so callers must pass
        // exactly the type the key holds: 3 for an int key, 0.5f for a float key.
        scene->GetSceneAgent()->GetProps()->SetKeyValue(Symbol(key), &value, true);
        // Without this pass the tests would look at the scene before the change had been delivered
        // to it.
        PropertySet::UpdateAll();
    }
    static std::vector<std::string> ListOrder()
    {
        std::vector<std::string> names;
        // Walks the static list of scenes from its head, so the names come out in the order the
        // scenes are kept.
        LinkedList<Scene, 0>& list = Scene::GetSceneList();
        for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene))
            names.push_back(scene->GetName().c_str());
        return names;
    }

    Handle<PropertySet> mModule;
};

// Counts the scene's requests to take its lighting values again.
class InvalidatedObject : public RenderObjectInterface {
public:
    void PrepareToRender() override {}
    void Invalidate() override { ++mInvalidated; }
    int mInvalidated = 0;
};

// A new time scale flags the scene's controllers (bound at any root) for a
// sound resync; the same value, and other scenes' controllers, are left.
TEST_F(ScenePropertiesTest, TimeScaleFlagsTheScenesControllersForSoundResync)
{
    Scene* a = OpenBound("a.scene");
    Scene* b = OpenBound("b.scene");
    Ptr<PlaybackController> root(new PlaybackController());
    Ptr<PlaybackController> child(new PlaybackController());
    Ptr<PlaybackController> other(new PlaybackController());
    Ptr<PlaybackController> unbound(new PlaybackController());
    // Only root is given a scene below; child can be flagged only by way of its parent, and
    // unbound has neither parent nor scene.
    child->SetParent(root);
    root->SetScene(a);
    other->SetScene(b);
    auto flagged = [](const Ptr<PlaybackController>& c) { return (c->mFlags & ePlaybackTimeJumped) != 0; };
    SetKey(a, "Scene Time Scale", 1.0f);
    EXPECT_FALSE(flagged(root)) << "the value it had";
    SetKey(a, "Scene Time Scale", 0.5f);
    EXPECT_EQ(a->mTimeScale, 0.5f);
    EXPECT_TRUE(flagged(root));
    EXPECT_TRUE(flagged(child));
    EXPECT_FALSE(flagged(other));
    EXPECT_FALSE(flagged(unbound));
    // The child lets go of its parent first, then the local pointers are dropped; only after that
    // are the controllers unreferenced and open to deletion.
    child->SetParent(Ptr<PlaybackController>());
    root = child = other = unbound = nullptr;
    PlaybackController::DeleteUnreferenced();
}

TEST_F(ScenePropertiesTest, LightingKeysInvalidateTheScenesRenderObjects)
{
    Scene* a = OpenBound("a.scene");
    InvalidatedObject object;
    // The scene is handed a plain pointer to an object on the stack, so the object must be removed
    // again before the test ends.
    a->AddRenderObject(&object);
    SetKey(a, "Fog Enabled", true);
    SetKey(a, "Fog Color", Color(1.0f, 0.0f, 0.0f, 1.0f));
    SetKey(a, "Specular Multiplier Enabled", true);
    // One invalidation for each of the three keys set so far: fog switch, fog colour and specular
    // switch.
    EXPECT_EQ(object.mInvalidated, 3);
    // An effect colour key is no lighting value, so the count stays at 3.
    SetKey(a, "FX Color Opacity", 0.5f);
    EXPECT_EQ(object.mInvalidated, 3);
    a->RemoveRenderObject(&object);
}

TEST_F(ScenePropertiesTest, KeyChangesReachTheSceneAfterTheUpdatePass)
{
    Scene* a = OpenBound("a.scene");
    Scene* b = OpenBound("b.scene");
    ASSERT_EQ(ListOrder(), (std::vector<std::string>{"a.scene", "b.scene"}));

    SetKey(a, "Scene Render Priority", 3);
    // Raising a from 0 to 3 moves it behind b: lower priorities stand nearer the head of the list.
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"b.scene", "a.scene"}));
    EXPECT_EQ(a->GetRenderPriority(), 3);

    SetKey(b, "Scene Audio: Music", 0.5f);
    EXPECT_EQ(Scene::GetAudioFactor(Scene::eAudioMusic), 0.5f);
    SetKey(b, "Scene Audio: Music", -1.0f);
    EXPECT_EQ(Scene::GetAudioFactor(Scene::eAudioMusic), 0.5f) << "a negative factor is ignored";
    // Zero is a real factor and silences the music; only values below zero are ignored. The voice
    // factor beside it keeps its 1.0.
    SetKey(b, "Scene Audio: Music", 0.0f);
    EXPECT_EQ(Scene::GetAudioFactor(Scene::eAudioMusic), 0.0f);
    EXPECT_EQ(Scene::GetAudioFactor(Scene::eAudioVoice), 1.0f);

    SetKey(a, "Active Camera", String("overhead"));
    EXPECT_STREQ(a->mActiveCameraName.c_str(), "overhead");

    SetKey(a, "Exclude From Save Games", true);
    SetKey(a, "Scene Enable Stop Motion", true);
    // The whole flag word is compared, so a stray bit set by either key would fail the test.
    // Clearing one key below must leave the other's bit alone.
    EXPECT_EQ(*a->GetSceneFlags(), uint32_t(Scene::eExcludeFromSaveGames | Scene::eEnableStopMotion));
    SetKey(a, "Exclude From Save Games", false);
    EXPECT_EQ(*a->GetSceneFlags(), uint32_t(Scene::eEnableStopMotion));

    SetKey(b, "Fog Color", Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(b->mFogColor, Color(1.0f, 0.5f, 0.0f, 1.0f));
    EXPECT_EQ(a->mFogColor, Color(0.0f, 0.0f, 0.0f, 1.0f)) << "only the agent's own scene";
}

// Counts the invalidations the scene's render settings send it.
struct CountingObject : RenderObjectInterface {
    // The scene goes to the base constructor, which is how the object comes to belong to it; the
    // test makes no AddRenderObject call.
    CountingObject(Scene* scene, Agent* agent) : RenderObjectInterface(scene) { SetAgent(agent); }
    void Invalidate() override { ++mInvalidations; }
    void PrepareToRender() override {}
    int mInvalidations = 0;
};

TEST_F(ScenePropertiesTest, FogAndSpecularSettingsInvalidateTheObjectsOfVisibleAgents)
{
    Scene* scene = OpenBound("a.scene");
    Scene* other = OpenBound("b.scene");
    Agent visible("visible");
    Agent hidden("hidden");
    hidden.mbHidden = true;
    CountingObject shown(scene, &visible);
    CountingObject unshown(scene, &hidden);
    // No agent means nothing can hide the object, so it has to be invalidated just like the one of
    // the visible agent.
    CountingObject agentless(scene, nullptr);
    // Shares the visible agent with shown but belongs to the other scene, so a count here would
    // show that the scene is not respected.
    CountingObject elsewhere(other, &visible);

    struct Case {
        const char* mKey;
        bool mbColor;
        bool mbFlag;
    };
    const Case kCases[] = {
        {"Fog Color", true, false},
        {"Fog Near Plane", false, false},
        {"Fog Far Plane", false, false},
        {"Specular Multiplier Enabled", false, true},
        {"Specular Color Multiplier", false, false},
        {"Specular Intensity Multiplier", false, false},
        {"Specular Exponent Multiplier", false, false},
    };
    // Grows by one for each set: seven keys set twice each bring it to 14 at the end.
    int expected = 0;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mKey);
        // The same value twice: each call invalidates.
        for (int repeat = 0; repeat < 2; ++repeat) {
            // Picks the C++ type the key is stored as: a colour, a bool or, with neither mark, a
            // float.
            if (c.mbColor)
                SetKey(scene, c.mKey, Color(0.25f, 0.5f, 0.75f, 1.0f));
            else if (c.mbFlag)
                SetKey(scene, c.mKey, false);
            else
                SetKey(scene, c.mKey, 7.0f);
            ++expected;
            EXPECT_EQ(shown.mInvalidations, expected);
            EXPECT_EQ(agentless.mInvalidations, expected);
            EXPECT_EQ(unshown.mInvalidations, 0) << "hidden agents are skipped";
            EXPECT_EQ(elsewhere.mInvalidations, 0) << "only the scene's own objects";
        }
    }
    // The last values written are still in the scene, so the keys were stored as well as
    // announced.
    EXPECT_EQ(scene->mFogColor, Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_FALSE(scene->mbSpecularMultiplierEnabled);
    EXPECT_EQ(scene->mSpecularExponentMultiplier, 7.0f);
}

TEST_F(ScenePropertiesTest, ReverbPresetsOutsideTheTableAreRefused)
{
    Scene* scene = OpenBound("r.scene");
    struct Case {
        int mValue;
        int mPreset;
        bool mbMessage;
    };
    // In order: each case starts from the preset the one before left.
    const Case kCases[] = {{3, 3, false}, {-5, 3, false}, {26, 26, false}, {27, 26, true}, {1000000, 26, true},
                           {0, 0, false}};
    // The value 26 is the highest one accepted. 27 and 1000000 leave 26 in place and print a
    // message, while -5 leaves the earlier 3 without one.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mValue);
        // A fresh capture for each case, so the message printed for 27 can't be taken for one of a
        // later case.
        ConsoleCaptureBase console;
        SetKey(scene, "Scene Audio Reverb", SoundReverbPreset{c.mValue});
        EXPECT_EQ(Scene::GetReverbPreset(), c.mPreset);
        EXPECT_EQ(console.Has("does not exist"), c.mbMessage);
    }
}

TEST_F(ScenePropertiesTest, TheWalkBoxesKeyMovesTheLock)
{
    Scene* scene = OpenBound("w.scene");
    SetKey(scene, "Walk Boxes", Handle<WalkBoxes>(String("yard.wbox")));
    HandleObjectInfo* yard = scene->mhWalkBoxes.GetHandleObjectInfo();
    ASSERT_NE(yard, nullptr);
    EXPECT_STREQ(yard->GetObjectName().c_str(), "yard.wbox");
    // Exactly one lock: the scene holds one on its walk boxes, and the handle stored as the key's
    // value adds none.
    EXPECT_EQ(yard->GetLockCount(), 1);
    // A new value must release the old lock as well as take the new one, or the first walk boxes
    // would stay locked for good.
    SetKey(scene, "Walk Boxes", Handle<WalkBoxes>(String("street.wbox")));
    EXPECT_EQ(yard->GetLockCount(), 0) << "the old walk boxes lose their lock";
    ASSERT_NE(scene->mhWalkBoxes.GetHandleObjectInfo(), nullptr);
    EXPECT_EQ(scene->mhWalkBoxes.GetHandleObjectInfo()->GetLockCount(), 1);
}

TEST_F(ScenePropertiesTest, BindingAppliesInheritedValuesAtOnce)
{
    const int priority = 3;
    const float voice = 0.25f;
    // Set on the module before a scene is opened, and no update pass follows. The values can
    // therefore reach the scenes only through the binding itself.
    mModule->SetKeyValue(Symbol("Scene Render Priority"), &priority, true);
    mModule->SetKeyValue(Symbol("Scene Audio: Voice"), &voice, true);
    Scene* first = OpenBound("first.scene");
    Scene* second = OpenBound("second.scene");
    (void)first;
    EXPECT_EQ(second->GetRenderPriority(), 3);
    EXPECT_EQ(ListOrder(), (std::vector<std::string>{"first.scene", "second.scene"}))
        << "equal priorities keep their opening order";
    EXPECT_EQ(Scene::GetAudioFactor(Scene::eAudioVoice), 0.25f);
}

TEST_F(ScenePropertiesTest, OnlyOwnAgentsDerivedFromTheModuleBind)
{
    Scene* scene = MakeScene("c.scene");
    scene->AddAgent("c.scene", mModule);
    scene->AddAgent("visitor", mModule);
    scene->AddAgent("plain", CacheProps("plain.prop"));
    scene->Initialize();
    Ptr<Agent> visitor(Agent::FindAgent(Symbol("visitor")));
    Ptr<Agent> plain(Agent::FindAgent(Symbol("plain")));
    // Marked before the binding: the visitor derives from the module but counts as coming from a
    // referenced scene, while plain is the scene's own but derives from another set. Each fails
    // just one of the two conditions.
    visitor->mbReferenced = true;
    Scene::AttachToAgent(visitor, mModule);
    Scene::AttachToAgent(plain, mModule);

    const int priority = 7;
    visitor->GetProps()->SetKeyValue(Symbol("Scene Render Priority"), &priority, true);
    plain->GetProps()->SetKeyValue(Symbol("Scene Render Priority"), &priority, true);
    PropertySet::UpdateAll();
    // Had either agent been bound, its 7 would have replaced the starting priority of 0.
    EXPECT_EQ(scene->GetRenderPriority(), 0);
}

TEST_F(ScenePropertiesTest, DeletingTheAgentUnbindsTheKeys)
{
    Scene* scene = OpenBound("d.scene");
    // Taken before the agent is deleted, because the test needs the property set afterwards and
    // the agent can no longer supply it.
    Handle<PropertySet> props = scene->GetAgentRuntimeProps("d.scene");
    scene->DeleteAgent(scene->GetSceneAgent());
    // Carries out the deletion asked for above, so the key below is written with the agent already
    // gone.
    scene->ProcessPendingDeletes();
    const float master = 0.5f;
    // The set may have gone with the agent. If it is still there, writing to it must no longer
    // change the master factor.
    if (PropertySet* set = props.Get()) {
        set->SetKeyValue(Symbol("Scene Audio: Master"), &master, true);
        PropertySet::UpdateAll();
    }
    EXPECT_EQ(Scene::GetAudioFactor(Scene::eAudioMaster), 1.0f);
}

} // namespace
