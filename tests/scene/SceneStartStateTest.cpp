// Agent start state: capture writes exactly the masked keys, restore puts
// back exactly the masked fields.
#include "SceneTestSupport.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Node.h"
#include "scene/Selectable.h"

namespace {

using SceneStartStateTest = SceneTest::Fixture;

// Moves, attaches and hides agents, then checks what the scene's capture, restore and reset do to
// them. Capture writes an agent's state into the scene property set of its entry, and restore
// reads the same keys back for the parts its mask names. Some tests set those keys by hand to
// reach states that a capture wouldn't give. Reset is checked with a test module that numbers its
// attaches, so a rebuilt module object can be told from the old one.
struct Placement {
    Vector3 mPos;
    bool mbAttached;
    bool mbHidden;
};

Placement PlacementOf(Agent* agent)
{
    return {agent->mpNode->mLocalPos, agent->mpNode->mpParent != nullptr, agent->mbHidden};
}

// Runs one capture and restore for each mask. The transform bit covers position and attachment
// together, the visibility bit just the hidden flag, and a mask of 0 must leave the agent as it
// was.
TEST_F(SceneStartStateTest, CaptureThenRestoreCoversExactlyTheMaskedFields)
{
    struct Case {
        uint32_t mMask;
        bool mbPosRestored;
        bool mbAttachRestored;
        bool mbVisibilityRestored;
    };
    const Case kCases[] = {
        {0, false, false, false},
        {Scene::eStateTransform, true, true, false},
        {Scene::eStateVisibility, false, false, true},
        {Scene::eStateAll, true, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mMask);
        Scene* scene = MakeScene("yard.scene");
        Handle<PropertySet> props = CacheProps("thing.prop");
        scene->AddAgent("hero", props);
        scene->AddAgent("box", props);
        scene->Initialize();
        Agent* hero = Agent::FindAgent(Symbol("hero"));
        Agent* box = Agent::FindAgent(Symbol("box"));
        ASSERT_NE(box, nullptr);

        // The captured state: below hero, at (1, 2, 3), hidden.
        box->mpNode->AttachTo(hero->mpNode.Get(), false);
        // Set after attaching, so (1, 2, 3) is the position relative to hero's node.
        box->mpNode->SetLocalPosition(Vector3(1.0f, 2.0f, 3.0f));
        box->SetHidden(true);
        // Captures everything whatever the case's mask, so differences in the result come from the
        // restore alone.
        scene->CaptureAgentInfo(box, Scene::eStateAll);
        PropertySet& sceneProps = scene->GetAgentInfo(Symbol("box"))->mAgentSceneProps;
        String attachAgent;
        Symbol attachNode;
        // Starts as true, so the false expected below can only come from the captured key.
        bool startVisible = true;
        sceneProps.GetKeyValue(AgentKeys::kAttachAgent, &attachAgent, false);
        sceneProps.GetKeyValue(AgentKeys::kAttachNode, &attachNode, false);
        sceneProps.GetKeyValue(AgentKeys::kStartVisibility, &startVisible, false);
        EXPECT_STREQ(attachAgent.c_str(), "hero");
        EXPECT_EQ(attachNode, hero->mpNode->mName);
        EXPECT_FALSE(startVisible);

        // Moved away, then restored by mask.
        box->mpNode->Detach(false);
        box->mpNode->SetLocalPosition(Vector3(9.0f, 9.0f, 9.0f));
        box->SetHidden(false);
        scene->RestoreAgent(box, c.mMask);
        const Placement after = PlacementOf(box);
        EXPECT_EQ(after.mPos, c.mbPosRestored ? Vector3(1.0f, 2.0f, 3.0f) : Vector3(9.0f, 9.0f, 9.0f));
        EXPECT_EQ(after.mbAttached, c.mbAttachRestored);
        EXPECT_EQ(after.mbHidden, c.mbVisibilityRestored);
        // The next case makes a scene and agents of the same names, so this one is closed first.
        scene->Close();
    }
}

// The keys ask for attachment to an agent that doesn't exist. The start position is applied all
// the same, and the node stays without a parent.
TEST_F(SceneStartStateTest, RestoreKeepsTheNodeWhereItHangsWhenTheAttachAgentIsGone)
{
    Scene* scene = MakeScene("yard.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    scene->AddAgent("box", props);
    scene->Initialize();
    Agent* box = Agent::FindAgent(Symbol("box"));
    PropertySet& sceneProps = scene->GetAgentInfo(Symbol("box"))->mAgentSceneProps;
    const bool yes = true;
    const String gone("gone");
    const Vector3 at(0.0f, 4.0f, 0.0f);
    sceneProps.SetKeyValue(AgentKeys::kAttached, &yes, true);
    sceneProps.SetKeyValue(AgentKeys::kAttachAgent, &gone, true);
    sceneProps.SetKeyValue(AgentKeys::kStartPosition, &at, true);
    scene->RestoreAgent(box, Scene::eStateTransform);
    EXPECT_EQ(box->mpNode->mLocalPos, at);
    EXPECT_EQ(box->mpNode->mpParent, nullptr);
}

TEST_F(SceneStartStateTest, CapturingAllRemovesEntriesWithoutAgents)
{
    Scene* scene = MakeScene("yard.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    scene->AddAgent("kept", props);
    scene->Initialize();
    // Added after Initialize, so this entry has no agent, unlike kept. Capturing all agents
    // removes such an entry and reports it on the console.
    scene->AddAgent("never", props);
    ConsoleCaptureBase capture;
    scene->SetAllAgentInitial(Scene::eStateAll);
    EXPECT_NE(scene->GetAgentInfo(Symbol("kept")), nullptr);
    EXPECT_EQ(scene->GetAgentInfo(Symbol("never")), nullptr);
    EXPECT_TRUE(capture.Has("Scene::SetAllAgentInitial: Removed \"never\""));
}

} // namespace

namespace {

// A module of the test: counts its attaches and hangs a marker on the node.
int sAttaches = 0;

struct ModuleMarker {
    int mAttach;
};

// Stands in for a real module's attach function. The counter goes up before the marker is made, so
// the first marker carries 1 and the newest one equals sAttaches.
void AttachMarker(Ptr<Agent>& agent, Handle<PropertySet>&)
{
    ++sAttaches;
    agent->mpNode->AddObjData(new ModuleMarker{sAttaches}, Symbol());
}

TEST_F(SceneStartStateTest, ResetRebuildsTheModulesAndRestoresTheWholeStartState)
{
    sAttaches = 0;
    // The registry is shared by all tests, so the selectable slot taken over here is given back at
    // the end.
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eSelectable, &AttachMarker);
    Scene* scene = MakeScene("yard.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    scene->AddAgent("box", props);
    PropertySet& sceneProps = scene->GetAgentInfo(Symbol("box"))->mAgentSceneProps;
    const Vector3 start(0.0f, 4.0f, 0.0f);
    const bool visible = false;
    sceneProps.SetKeyValue(AgentKeys::kStartPosition, &start, true);
    sceneProps.SetKeyValue(AgentKeys::kStartVisibility, &visible, true);
    scene->Initialize();
    // Pending set-up is finished before the count is taken, so the one extra attach expected later
    // comes from the reset alone.
    Agent::SetupPendingAgents();
    Agent* box = Agent::FindAgent(Symbol("box"));
    ASSERT_NE(box, nullptr);
    const int attachesAtSetUp = sAttaches;
    ASSERT_GE(attachesAtSetUp, 1);

    box->mpNode->SetLocalPosition(Vector3(9.0f, 9.0f, 9.0f));
    box->SetHidden(false);
    // Reset works in place: the same agent comes back, with its modules attached once more and its
    // start state restored.
    EXPECT_EQ(scene->ResetAgent(box), box);
    EXPECT_EQ(sAttaches, attachesAtSetUp + 1);
    EXPECT_EQ(box->mpNode->GetObjDataCount(), 1) << "the old module object went with the reset";
    ModuleMarker* marker = box->mpNode->GetObjData<ModuleMarker>(Symbol());
    ASSERT_NE(marker, nullptr);
    // The surviving marker carries the latest number, so it is the one made by the reset.
    EXPECT_EQ(marker->mAttach, sAttaches);
    EXPECT_EQ(box->mpNode->mLocalPos, start);
    EXPECT_TRUE(box->mbHidden);
    // A null agent is accepted and gives null back.
    EXPECT_EQ(scene->ResetAgent(nullptr), nullptr);
    AgentModuleRegistry::SetAttachFunction(AgentModuleRegistry::eSelectable, &Selectable::AttachToAgent);
}

} // namespace
