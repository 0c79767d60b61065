// Agents in scenes: set-up order and start attachments, lookup by name across
// renames (also of two agents that share a name), deletion, weak pointers,
// closing and reopening, visibility, and world positions through agent nodes.
#include "SceneTestSupport.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Node.h"

#include <cmath>

namespace {

using SceneTest::sCalls;
using SceneAgentTest = SceneTest::Fixture;

// Drives agents through their life in a scene and checks what lookup, nodes and property sets show
// after each step. AddAgent only makes an entry, whose agent comes into being when the scene is
// initialized, while CreateAgent returns an agent at once. Start keys, such as the attachment keys
// written here, therefore have to be in the entry's scene properties before Initialize. Deletion
// is a request that takes effect when pending work is processed. Agents are found through one
// global lookup across open scenes, so names and leftovers from one scene can affect another.
void SetAttachment(Scene& scene, const char* agent, const char* target)
{
    // GetAgentInfo gives null for a name without an entry, so the agent must have been added
    // before this call.
    PropertySet& props = scene.GetAgentInfo(Symbol(agent))->mAgentSceneProps;
    const bool yes = true;
    const String targetName(target);
    const Symbol node(target);
    // The target goes in twice, as a String for the agent and as a Symbol for the node, because an
    // agent's node bears the agent's name.
    props.SetKeyValue(AgentKeys::kAttached, &yes, true);
    props.SetKeyValue(AgentKeys::kAttachAgent, &targetName, true);
    props.SetKeyValue(AgentKeys::kAttachNode, &node, true);
}

TEST_F(SceneAgentTest, SetUpRunsInCreationOrderAndAttachmentsAfterEverySetUp)
{
    Scene* scene = MakeScene("street.scene");
    Handle<PropertySet> props = CacheProps("thing.prop");
    // The lamp names a post that is added after it.
    scene->AddAgent("street.scene", props);
    scene->AddAgent("lamp", props);
    scene->AddAgent("post", props);
    scene->AddAgent("self", props);
    SetAttachment(*scene, "lamp", "post");
    SetAttachment(*scene, "self", "self");
    const Vector3 postAt(0, 5, 0);
    scene->GetAgentInfo(Symbol("post"))->mAgentSceneProps.SetKeyValue(AgentKeys::kStartPosition, &postAt, true);

    scene->Initialize();
    // The lamp is set up before the post it hangs on, so its attachment can't be made during its
    // own set-up.
    EXPECT_EQ(Setups(), (std::vector<std::string>{"street.scene", "lamp", "post", "self"}));
    Agent* lamp = Agent::FindAgent(Symbol("lamp"));
    Agent* post = Agent::FindAgent(Symbol("post"));
    ASSERT_NE(lamp, nullptr);
    ASSERT_NE(post, nullptr);
    EXPECT_EQ(lamp->mpNode->mpParent, post->mpNode.Get());
    // The lamp was given no start position, so it sits exactly where its parent is.
    EXPECT_EQ(lamp->GetWorldPos(), Vector3(0, 5, 0));
    // An agent told to hang on itself is left alone and the request cleared.
    Agent* self = Agent::FindAgent(Symbol("self"));
    EXPECT_EQ(self->mpNode->mpParent, nullptr);
    // Starts as a non-empty text, so the check passes only if the key was really read back as
    // empty.
    String cleared("x");
    scene->GetAgentInfo(Symbol("self"))->mAgentSceneProps.GetKeyValue(AgentKeys::kAttachAgent, &cleared, false);
    EXPECT_EQ(cleared, String());
}

TEST_F(SceneAgentTest, AgentsOfAnInactiveSceneWaitForIt)
{
    ConsoleCaptureBase console;
    Scene* scene = MakeScene("late.scene");
    // The rotation has unit length: 0.36 + 0.64 = 1.
    Ptr<Agent> agent = scene->CreateAgent("early", Handle<PropertySet>(), Vector3(1, 2, 3), Quaternion(0, 0.6f, 0, 0.8f), false);
    ASSERT_TRUE(agent);
    EXPECT_TRUE(console.Has("WARNING! Agent 'early' was created in Scene 'late.scene', but the scene has not been "
                            "initialized.  Please try not to create agents in uninitialized scenes"));
    EXPECT_EQ(agent->mpNode->mLocalPos, Vector3(1, 2, 3));
    EXPECT_EQ(agent->mpNode->mLocalQuat, Quaternion(0, 0.6f, 0, 0.8f));
    // Asking for pending set-ups must pass over this agent, since its scene is not active yet;
    // Initialize below then runs the set-up.
    Agent::SetupPendingAgents();
    EXPECT_TRUE(Setups().empty());
    scene->Initialize();
    EXPECT_EQ(Setups(), std::vector<std::string>{"early"});

    // The same name again gives the agent that exists.
    console.Clear();
    // Names are compared without regard to case, so "EARLY" meets "early" and the same pointer
    // comes back.
    EXPECT_EQ(scene->CreateAgent("EARLY", Handle<PropertySet>(), Vector3(), Quaternion(), false), agent);
    EXPECT_TRUE(console.Has("An agent named \"EARLY\" already exists!"));
}

TEST_F(SceneAgentTest, CreatingAnAgentServicesLoadsInProgress)
{
    // Static so that the lambda can count without a capture; it is reset below because the value
    // outlasts one run of the test.
    static int sServiced;
    sServiced = 0;
    mCache->AddLoadingCallback(new Function1<int>([](int) { ++sServiced; }));
    ObjCacheMgr::EnableLoadingService(true);
    Scene* scene = MakeScene("busy.scene");
    scene->Initialize();
    scene->CreateAgent("worker", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    // The switch is static too, so it is turned off before the check to keep it from reaching
    // later tests.
    ObjCacheMgr::EnableLoadingService(false);
    EXPECT_EQ(sServiced, 1);
}

TEST_F(SceneAgentTest, AgentsAreFoundByNameBeforeAndAfterRenames)
{
    Scene* scene = MakeScene("office.scene");
    scene->Initialize();
    Ptr<Agent> desk = scene->CreateAgent("Desk", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    EXPECT_EQ(Agent::FindAgent(Symbol("desk")), desk.Get());
    scene->RenameAgent(desk.Get(), "Table");
    EXPECT_EQ(Agent::FindAgent(Symbol("Desk")), nullptr);
    EXPECT_EQ(Agent::FindAgent(Symbol("Table")), desk.Get());
    EXPECT_EQ(scene->GetAgentInfo(Symbol("Table"))->mpAgent, desk);
    EXPECT_EQ(scene->GetAgentInfo(Symbol("Desk")), nullptr);
    EXPECT_EQ(desk->mpNode->mName, Symbol("Table"));
    EXPECT_EQ(desk->GetObjectName(), String("Agent: Table"));
    // Both property sets carry the new name.
    Scene::AgentInfo* entry = scene->GetAgentInfo(Symbol("Table"));
    // The run-time set's name has the agent name in lower case, while the scene set's name keeps
    // the case as given.
    EXPECT_EQ(entry->mhAgentRuntimeProps.GetObjectName(), String("\"table:office.scene\" runtime properties"));
    EXPECT_EQ(entry->mAgentSceneProps.GetHandleObjectInfo()->GetObjectName(),
              String("\"Table:office.scene\" Scene Properties"));
}

TEST_F(SceneAgentTest, RenamingOneOfTwoSameNamedAgentsKeepsTheOtherFound)
{
    // Two open scenes each hold a "Guard"; the global set keeps the first.
    for (bool renameFirst : {true, false}) {
        SCOPED_TRACE(renameFirst ? "first renamed" : "second renamed");
        Scene* a = MakeScene(renameFirst ? "a1.scene" : "a2.scene");
        Scene* b = MakeScene(renameFirst ? "b1.scene" : "b2.scene");
        a->Initialize();
        b->Initialize();
        Ptr<Agent> first = a->CreateAgent("Guard", Handle<PropertySet>(), Vector3(), Quaternion(), false);
        Ptr<Agent> second = b->CreateAgent("Guard", Handle<PropertySet>(), Vector3(), Quaternion(), false);
        // With both scenes open the agent created first answers to the shared name.
        EXPECT_EQ(Agent::FindAgent(Symbol("Guard")), first.Get());

        Agent* renamed = renameFirst ? first.Get() : second.Get();
        Agent* other = renameFirst ? second.Get() : first.Get();
        renamed->mpScene->RenameAgent(renamed, "Captain");
        EXPECT_EQ(Agent::FindAgent(Symbol("Captain")), renamed);
        // If the first was renamed, the lookup has to turn to the second, which it passed over
        // until now; if the second was renamed, the first must stay found.
        EXPECT_EQ(Agent::FindAgent(Symbol("Guard")), other);
        EXPECT_EQ(other->mpScene->GetAgentInfo(Symbol("Guard"))->mpAgent.Get(), other);
        // Ends both scenes so that the next pass does not find a "Guard" from this one.
        Scene::RemoveAll();
    }
}

TEST_F(SceneAgentTest, RenamingUpdatesTheAttachmentKeysOfAttachedAgents)
{
    Scene* scene = MakeScene("yard.scene");
    scene->Initialize();
    Ptr<Agent> cart = scene->CreateAgent("cart", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    Ptr<Agent> wheel = scene->CreateAgent("wheel", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    // The wheel is hung directly through its node; the test writes no attachment keys itself, yet
    // they must name the cart's new name after the rename.
    wheel->mpNode->AttachTo(cart->mpNode.Get(), false);
    scene->RenameAgent(cart.Get(), "wagon");
    String target;
    Symbol node;
    PropertySet& props = scene->GetAgentInfo(Symbol("wheel"))->mAgentSceneProps;
    EXPECT_TRUE(props.GetKeyValue(AgentKeys::kAttachAgent, &target, false));
    EXPECT_TRUE(props.GetKeyValue(AgentKeys::kAttachNode, &node, false));
    EXPECT_EQ(target, String("wagon"));
    EXPECT_EQ(node, Symbol("wagon"));
}

TEST_F(SceneAgentTest, DeletedAgentsReadNullThroughWeakPointers)
{
    ConsoleCaptureBase console;
    Scene* scene = MakeScene("cellar.scene");
    scene->Initialize();
    Ptr<Agent> barrel = scene->CreateAgent("barrel", Handle<PropertySet>(), Vector3(), Quaternion(), true);
    WeakPtr<Agent> first(barrel.Get()), second(barrel.Get());
    scene->DeleteAgent(barrel.Get());
    // A repeated request for an agent already waiting to be deleted must change nothing.
    scene->DeleteAgent(barrel.Get());
    // Deletion waits for the next request processing.
    EXPECT_EQ(first.Get(), barrel.Get());
    Scene::ProcessSceneRequests();
    // The weak pointers read null although the test's own Ptr, barrel, is still in scope.
    EXPECT_EQ(first.Get(), nullptr);
    EXPECT_EQ(second.Get(), nullptr);
    EXPECT_EQ(Agent::FindAgent(Symbol("barrel")), nullptr);
    EXPECT_EQ(scene->GetAgentInfo(Symbol("barrel")), nullptr);

    // While the scene closes, deletions are refused.
    Ptr<Agent> keg = scene->CreateAgent("keg", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    // Set by hand to stand for a scene in the middle of closing.
    scene->mbShuttingDown = true;
    scene->DeleteAgent(keg.Get());
    EXPECT_TRUE(console.Has("Unable to delete agent; scene is shutting down."));
    scene->mbShuttingDown = false;
    // A refused request is not kept for later: with the flag down again, processing still leaves
    // the keg alone.
    Scene::ProcessSceneRequests();
    EXPECT_EQ(Agent::FindAgent(Symbol("keg")), keg.Get());
}

TEST_F(SceneAgentTest, DeletingAParentHandsItsAttachedAgentsToTheGrandparent)
{
    Scene* scene = MakeScene("shelf.scene");
    scene->Initialize();
    Ptr<Agent> shelf = scene->CreateAgent("shelf", Handle<PropertySet>(), Vector3(10, 0, 0), Quaternion(), false);
    Ptr<Agent> box = scene->CreateAgent("box", Handle<PropertySet>(), Vector3(0, 1, 0), Quaternion(), false);
    Ptr<Agent> cup = scene->CreateAgent("cup", Handle<PropertySet>(), Vector3(0, 0, 1), Quaternion(), false);
    box->mpNode->AttachTo(shelf->mpNode.Get(), false);
    cup->mpNode->AttachTo(box->mpNode.Get(), false);
    // Attaching with false keeps each local position, so the offsets add up: (10, 0, 0) + (0, 1,
    // 0) + (0, 0, 1).
    EXPECT_EQ(cup->GetWorldPos(), Vector3(10, 1, 1));
    scene->DeleteAgent(box.Get());
    scene->ProcessPendingDeletes();
    EXPECT_EQ(cup->mpNode->mpParent, shelf->mpNode.Get());
    // The cup stays where it was in the world, so its offset from the shelf is now (0, 1, 1), with
    // the box's share taken in.
    EXPECT_EQ(cup->GetWorldPos(), Vector3(10, 1, 1));
}

TEST_F(SceneAgentTest, ClosingKeepsEntriesAndReopeningRecreatesTheirAgents)
{
    Scene* scene = MakeScene("hall.scene");
    scene->AddAgent("statue", Handle<PropertySet>());
    scene->Initialize();
    // Made while the scene runs, unlike the statue, which was added as an entry; the close below
    // drops the visitor's entry and keeps the statue's.
    scene->CreateAgent("visitor", Handle<PropertySet>(), Vector3(), Quaternion(), true);
    Ptr<Agent> statue(Agent::FindAgent(Symbol("statue")));
    statue->mpNode->SetLocalPosition(Vector3(4, 0, 0));
    const Vector3 movedTo(4, 0, 0);
    // The new place is also written as the start position in the run-time set, which is where the
    // reopened scene takes it from.
    statue->GetProps()->SetKeyValue(AgentKeys::kStartPosition, &movedTo, true);

    scene->Close();
    EXPECT_FALSE(scene->IsActive());
    EXPECT_EQ(Agent::FindAgent(Symbol("statue")), nullptr);
    ASSERT_NE(scene->GetAgentInfo(Symbol("statue")), nullptr);
    EXPECT_EQ(scene->GetAgentInfo(Symbol("visitor")), nullptr);

    // Forgets the first set-up, so the list below shows only what reopening ran.
    sCalls.clear();
    scene->Initialize();
    EXPECT_EQ(Setups(), std::vector<std::string>{"statue"});
    // The run-time set outlived the agent: it starts where it was moved to.
    EXPECT_EQ(Agent::FindAgent(Symbol("statue"))->GetWorldPos(), Vector3(4, 0, 0));
}

TEST_F(SceneAgentTest, RuntimeVisibleDrivesTheAgentAndTheSceneAgentTheScene)
{
    Scene* scene = MakeScene("garden.scene");
    scene->AddAgent("garden.scene", Handle<PropertySet>());
    scene->AddAgent("gnome", Handle<PropertySet>());
    const bool no = false;
    // Must be written before Initialize, which creates the gnome from these properties, for it to
    // start hidden.
    scene->GetAgentInfo(Symbol("gnome"))->mAgentSceneProps.SetKeyValue(AgentKeys::kStartVisibility, &no, true);
    scene->Initialize();
    Agent* gnome = Agent::FindAgent(Symbol("gnome"));
    EXPECT_TRUE(gnome->mbHidden);
    gnome->SetHidden(false);
    // Starts false, so the true checked below has to come from the key that SetHidden wrote.
    bool visible = false;
    EXPECT_TRUE(gnome->GetProps()->GetKeyValue(AgentKeys::kRuntimeVisible, &visible, false));
    EXPECT_TRUE(visible);

    // The scene agent is the one that bears the scene's own name, here the "garden.scene" entry;
    // hiding it hides the scene.
    Agent* sceneAgent = scene->GetSceneAgent();
    ASSERT_NE(sceneAgent, nullptr);
    sceneAgent->SetHidden(true);
    EXPECT_TRUE(scene->IsHidden());
    sceneAgent->SetHidden(false);
    EXPECT_FALSE(scene->IsHidden());
}

TEST_F(SceneAgentTest, AttachingAnAgentUnderItsOwnChildIsRefused)
{
    ConsoleCaptureBase console;
    Scene* scene = MakeScene("loop.scene");
    scene->Initialize();
    Ptr<Agent> a = scene->CreateAgent("a", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    Ptr<Agent> b = scene->CreateAgent("b", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    ASSERT_TRUE(b->mpNode->AttachTo(a->mpNode.Get(), false));
    // b already hangs under a, so this would close a ring of parents with no root; the call
    // returns false and reports it.
    EXPECT_FALSE(a->mpNode->AttachTo(b->mpNode.Get(), false));
    EXPECT_TRUE(console.Has("Node::AttachTo: Can't attach a node to itself or to a node below it."));
    // After the refusal a is still at the origin, and its world position can be worked out.
    EXPECT_EQ(a->GetWorldPos(), Vector3());
}

} // namespace
