// The global scene list and the request queues as the frame loop runs them:
// render-priority order, the bottom scene, open/add/remove processing with
// the script calls they make, and what closing does to run-time sets.
#include "SceneTestSupport.h"
#include "anim/PlaybackController.h"
#include "meta/ValueTypeDescriptions.h"

#include <functional>

namespace {

using SceneTest::sCalls;
using SceneRequestTest = SceneTest::Fixture;

// Queues open, add and remove requests through Scene's static functions, runs
// Scene::ProcessSceneRequests and checks which scenes end up active and which script calls were
// made on the way. The calls land in the shared sCalls list, which is cleared just before the step
// being measured. Requests name their scene, and one that was cached beforehand is found by that
// name. Later tests follow Initialize and Close to see what happens to agent entries, runtime
// property sets and playback controllers. The last group works on one scene's agent list: moving
// entries, importing them and hiding attached agents.
std::vector<std::string> ListNames()
{
    std::vector<std::string> names;
    LinkedList<Scene, 0>& list = Scene::GetSceneList();
    for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene))
        names.push_back(scene->GetName().c_str());
    return names;
}

// Lower priorities come first, and a scene goes behind those of its own priority. Initialized in
// the order a (5), b (5), c (2), the list reads c, a, b.
TEST_F(SceneRequestTest, TheListIsOrderedByPriorityAndEqualPrioritiesByArrival)
{
    Scene* a = MakeScene("a.scene");
    Scene* b = MakeScene("b.scene");
    Scene* c = MakeScene("c.scene");
    a->SetRenderPriority(5);
    b->SetRenderPriority(5);
    // Not active: only stored.
    c->SetRenderPriority(2);
    EXPECT_TRUE(ListNames().empty());
    a->Initialize();
    b->Initialize();
    c->Initialize();
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"c.scene", "a.scene", "b.scene"}));
    // Setting the value it already has still places an active scene anew, so a goes behind b, its
    // equal.
    a->SetRenderPriority(5);
    EXPECT_EQ(ListNames(), (std::vector<std::string>{"c.scene", "b.scene", "a.scene"}));

    // With c hidden, the bottom scene is the next visible one in list order, not the head of the
    // list.
    c->SetHidden(true);
    EXPECT_EQ(Scene::GetBottomScene(), b);
    EXPECT_EQ(Scene::GetBottomSceneName(), String("b.scene"));
    // The first open scene, though hidden, while another is visible.
    EXPECT_EQ(Scene::GetActiveSceneNames(), String("c.scene"));
    // The lookup ignores case: the scene was made as b.scene.
    EXPECT_EQ(Scene::FindScene("B.SCENE"), b);
    // Once all three are hidden, both name queries give an empty string although the scenes are
    // still open.
    a->SetHidden(true);
    b->SetHidden(true);
    EXPECT_EQ(Scene::GetBottomSceneName(), String());
    EXPECT_EQ(Scene::GetActiveSceneNames(), String());

    // A second Initialize is refused with a console message, and the capture must exist before the
    // call to see it.
    ConsoleCaptureBase console;
    a->Initialize();
    EXPECT_TRUE(console.Has("Scene \"a.scene\" is already active, can't initialize twice!"));
}

// One step handles the open first, then the adds, then the removals. The open closes yard and
// brings in office. The add of hall runs in full, but its removal comes last, so hall ends
// inactive.
TEST_F(SceneRequestTest, OpenClosesEverySceneAddsSkipOpenOnesAndRemovalsFollow)
{
    Scene* office = CacheScene("office.scene");
    Scene* hall = CacheScene("hall.scene");
    Scene* yard = CacheScene("yard.scene");
    yard->Initialize();

    Scene::SetOpenRequest("office.scene", "EnterOffice()");
    Scene::RequestAdd("hall.scene", "");
    // This repeat for hall.scene leaves no call behind, so Dropped() is absent from the expected
    // list. The add of office.scene differs: office is open by then, yet its command and
    // add-finished call still run.
    Scene::RequestAdd("hall.scene", "Dropped()");
    Scene::RequestAdd("office.scene", "AlsoOffice()");
    // A scene that doesn't load gets no subtitle reset, no command and no add-finished call.
    // Removing a name that isn't open makes no call either.
    Scene::RequestAdd("nowhere.scene", "Never()");
    Scene::RequestRemove("hall.scene");
    Scene::RequestRemove("nothing.scene");
    // Cleared after the set-up, so the list compared below begins with the processing step.
    sCalls.clear();
    // An open subtitle sequence is forgotten as each scene opens or is added.
    SceneScriptHooks::Get().mpResetSubtitleSequence = [] { sCalls.push_back("reset subtitles"); };
    Scene::ProcessSceneRequests();
    SceneScriptHooks::Get().mpResetSubtitleSequence = nullptr;

    // The open's subtitle reset follows its hook; each add resets before its
    // command.
    EXPECT_EQ(sCalls, (std::vector<std::string>{"gc", "run EnterOffice()",
                                                "call EngineOnSceneOpenFinished office.scene", "reset subtitles",
                                                "reset subtitles", "call EngineOnSceneAddFinished hall.scene",
                                                "reset subtitles",
                                                "run AlsoOffice()", "call EngineOnSceneAddFinished office.scene"}));
    EXPECT_FALSE(yard->IsActive());
    EXPECT_TRUE(office->IsActive());
    // Added, then removed in the same step.
    EXPECT_FALSE(hall->IsActive());
    // The step uses up the open request and both queues, including the names that led nowhere.
    EXPECT_EQ(Scene::GetOpenRequest().mSceneName, String());
    EXPECT_EQ(Scene::GetAddRequests().GetSize(), 0);
    EXPECT_EQ(Scene::GetRemoveRequests().GetSize(), 0);
    // While the scene is open its own cache record is locked.
    EXPECT_EQ(office->GetHandle().GetHandleObjectInfo()->GetLockCount(), 1);
}

// An opened scene is preloaded once its entry command and its open-finished
// event have run; an added one before its entry command.
TEST_F(SceneRequestTest, AnOpenedSceneIsPreloadedAfterItsScriptsAnAddedOneBefore)
{
    // Static, so the hook lambdas can read them without a capture. They are assigned anew below
    // because a static keeps its old pointer between runs.
    static Scene* sOffice = nullptr;
    static Scene* sHall = nullptr;
    sOffice = CacheScene("office.scene");
    sHall = CacheScene("hall.scene");
    SceneScriptHooks& hooks = SceneScriptHooks::Get();
    // The command text tells which scene is meant. The suffix records mbPreparedToRender at the
    // moment of the call, which is how the expected list shows whether preloading came before or
    // after it.
    hooks.mpExecuteCommand = [](const String& command) {
        Scene* scene = command == String("EnterOffice()") ? sOffice : sHall;
        sCalls.push_back("run " + std::string(command.c_str()) + (scene->mbPreparedToRender ? " prepared" : ""));
    };
    hooks.mpCallWithScene = [](const char* function, Scene* scene) {
        sCalls.push_back(std::string(function) + (scene->mbPreparedToRender ? " prepared" : ""));
        return true;
    };
    Scene::SetOpenRequest("office.scene", "EnterOffice()");
    Scene::RequestAdd("hall.scene", "EnterHall()");
    sCalls.clear();
    Scene::ProcessSceneRequests();
    EXPECT_EQ(sCalls, (std::vector<std::string>{"gc", "run EnterOffice()", "EngineOnSceneOpenFinished",
                                                "run EnterHall() prepared", "EngineOnSceneAddFinished prepared"}));
    // The opened scene did get preloaded in the same step, after both of its calls had been
    // recorded without the suffix.
    EXPECT_TRUE(sOffice->mbPreparedToRender);
}

// Requests are held, not dropped, while the script state is missing. The first step leaves the
// scene list empty and the open request in place; the second opens the scene without a new
// request.
TEST_F(SceneRequestTest, WithoutAScriptStateOpenAndAddWait)
{
    CacheScene("office.scene");
    SceneTest::sHasState = false;
    Scene::SetOpenRequest("office.scene", "");
    Scene::RequestAdd("office.scene", "");
    Scene::ProcessSceneRequests();
    EXPECT_TRUE(Scene::GetSceneList().IsEmpty());
    EXPECT_EQ(Scene::GetOpenRequest().mSceneName, String("office.scene"));
    SceneTest::sHasState = true;
    Scene::ProcessSceneRequests();
    EXPECT_TRUE(Scene::IsOpen("office.scene"));
}

// Closing doesn't depend on the new scene loading: yard is closed and gc is the one call recorded.
// Never() isn't run, and no open-finished call is made for the missing scene.
TEST_F(SceneRequestTest, AnOpenThatDoesNotLoadStillClosesEveryScene)
{
    Scene* yard = CacheScene("yard.scene");
    yard->Initialize();
    Scene::SetOpenRequest("missing.scene", "Never()");
    sCalls.clear();
    Scene::ProcessSceneRequests();
    EXPECT_FALSE(yard->IsActive());
    EXPECT_EQ(sCalls, std::vector<std::string>{"gc"});
}

// Each agent's entry holds a runtime property set in mhAgentRuntimeProps. Close lets go of a set
// that adds nothing to the starting state and empties the entry's handle. A set with a changed
// value stays, so the change is there when the scene opens again.
TEST_F(SceneRequestTest, ClosingDropsRuntimeSetsThatHoldNothingOfTheirOwn)
{
    Scene* scene = MakeScene("room.scene");
    scene->AddAgent("chair", Handle<PropertySet>());
    scene->AddAgent("table", Handle<PropertySet>());
    scene->AddAgent("lamp", Handle<PropertySet>());
    scene->Initialize();
    // The chair only has the visibility it started with; the table was moved;
    // the lamp was hidden, which differs from its start.
    const Vector3 moved(1, 0, 0);
    Agent::FindAgent(Symbol("table"))->GetProps()->SetKeyValue(AgentKeys::kStartPosition, &moved, true);
    Agent::FindAgent(Symbol("lamp"))->SetHidden(true);
    // The last argument makes the visitor transient. Its entry goes on Close even though its
    // properties hold a changed start position.
    Ptr<Agent> visitor = scene->CreateAgent("visitor", Handle<PropertySet>(), Vector3(), Quaternion(), true);
    const Vector3 walked(9, 9, 9);
    visitor->GetProps()->SetKeyValue(AgentKeys::kStartPosition, &walked, true);

    // The dropped set goes first when the cache purges: last used in frame 0.
    Handle<PropertySet> chairRuntime = scene->GetAgentInfo(Symbol("chair"))->mhAgentRuntimeProps;
    ASSERT_NE(chairRuntime.GetHandleObjectInfo(), nullptr);
    // The frame count has to move on first: if the set had last been used in frame 0 anyway, the
    // zero checked after Close would prove nothing.
    ObjCacheMgr::IncrementUpdateFrame();
    chairRuntime.GetHandleObjectInfo()->UpdateLastUsedFrame();
    ASSERT_GT(chairRuntime.GetHandleObjectInfo()->GetLastUsedFrame(), 0);

    scene->Close();
    // The test's own handle still reaches the set after the scene's entry has let it go.
    EXPECT_EQ(chairRuntime.GetHandleObjectInfo()->GetLastUsedFrame(), 0);
    EXPECT_TRUE(scene->GetAgentInfo(Symbol("chair"))->mhAgentRuntimeProps.IsEmpty());
    EXPECT_FALSE(scene->GetAgentInfo(Symbol("table"))->mhAgentRuntimeProps.IsEmpty());
    EXPECT_FALSE(scene->GetAgentInfo(Symbol("lamp"))->mhAgentRuntimeProps.IsEmpty());
    EXPECT_EQ(scene->GetAgentInfo(Symbol("visitor")), nullptr);

    // Opening again builds on the kept sets: the lamp comes back hidden and the table stands at
    // (1, 0, 0).
    scene->Initialize();
    EXPECT_TRUE(Agent::FindAgent(Symbol("lamp"))->mbHidden);
    EXPECT_EQ(Agent::FindAgent(Symbol("table"))->GetWorldPos(), Vector3(1, 0, 0));
}

// A controller nothing holds any more (a finished chore's) goes when a scene
// closes; a held one stays.
TEST_F(SceneRequestTest, ClosingDeletesThePlaybackControllersNothingHolds)
{
    Scene* scene = MakeScene("stage.scene");
    scene->Initialize();
    // Later counts are compared with this one, so controllers that already exist don't disturb the
    // result.
    const int32_t before = PlaybackController::GetCount();
    Ptr<PlaybackController> held(new PlaybackController());
    {
        Ptr<PlaybackController> dropped(new PlaybackController());
    }
    // Losing the last Ptr doesn't delete a controller at once: both are still counted here, and
    // the unheld one goes at Close.
    EXPECT_EQ(PlaybackController::GetCount(), before + 2);
    scene->Close();
    EXPECT_EQ(PlaybackController::GetCount(), before + 1);
    // Letting go isn't enough to delete the held controller, so the sweep is called directly to
    // leave none of the test's own behind.
    held = nullptr;
    PlaybackController::DeleteUnreferenced();
}

// Adding a name that is already listed returns the existing entry. With the last argument false,
// the new position (1, 1, 1) is ignored; with it true, the start position is overwritten, here
// with (2, 2, 2).
TEST_F(SceneRequestTest, AddingAgainOnlyMovesATransientEntry)
{
    Scene* scene = MakeScene("dock.scene");
    Scene::AgentInfo* first = scene->AddAgent("crane", Handle<PropertySet>());
    EXPECT_EQ(scene->AddAgentInfo("crane", Handle<PropertySet>(), Vector3(1, 1, 1), Quaternion(), false), first);
    Vector3 start;
    first->mAgentSceneProps.GetKeyValue(AgentKeys::kStartPosition, &start, false);
    EXPECT_EQ(start, Vector3());
    // CRANE finds the crane entry, so this match ignores case and the list still counts one.
    scene->AddAgentInfo("CRANE", Handle<PropertySet>(), Vector3(2, 2, 2), Quaternion(), true);
    first->mAgentSceneProps.GetKeyValue(AgentKeys::kStartPosition, &start, false);
    EXPECT_EQ(start, Vector3(2, 2, 2));
    EXPECT_EQ(scene->GetAgentList().GetCount(), 1);
}

} // namespace

namespace {

using SceneListOrderTest = SceneTest::Fixture;

std::vector<std::string> EntryNames(Scene& scene)
{
    std::vector<std::string> names;
    const LinkedList<Scene::AgentInfo, 0>& list = scene.GetAgentList();
    for (Scene::AgentInfo* entry = list.GetHead(); entry != nullptr; entry = list.GetNext(entry))
        names.push_back(entry->mAgentName.c_str());
    return names;
}

// The steps run on one scene and build on each other, so each expected order is the starting order
// of the next row; changing a row affects those after it. From a, b, c, d, moving c to the front
// gives c, a, b, d, and moving it to the back from there gives a, b, d, c.
TEST_F(SceneListOrderTest, EntriesMoveInTheListAndStayPutAtItsEnds)
{
    Scene* scene = MakeScene("order.scene");
    scene->Initialize();
    for (const char* name : {"a", "b", "c", "d"})
        scene->CreateAgent(name, Handle<PropertySet>(), Vector3(), Quaternion(), false);
    auto agent = [](const char* name) { return Agent::FindAgent(Symbol(name)); };
    struct Step {
        const char* mWhat;
        // A std::function, since the rows capture the scene and the lookup, which a plain function
        // pointer can't hold.
        std::function<void()> mDo;
        std::vector<std::string> mOrder;
    };
    // Forward is towards the head. Moving past an end, before itself or before an unknown name
    // leaves the order alone. The last row asks for "A" while an agent "a" exists, so here the
    // target name must match in case.
    const Step kSteps[] = {
        {"c to the front", [&] { scene->MoveAgentToFront(agent("c")); }, {"c", "a", "b", "d"}},
        {"c to the back", [&] { scene->MoveAgentToBack(agent("c")); }, {"a", "b", "d", "c"}},
        {"d forward", [&] { scene->MoveAgentForward(agent("d")); }, {"a", "d", "b", "c"}},
        {"a forward at the start", [&] { scene->MoveAgentForward(agent("a")); }, {"a", "d", "b", "c"}},
        {"a backward", [&] { scene->MoveAgentBackward(agent("a")); }, {"d", "a", "b", "c"}},
        {"c backward at the end", [&] { scene->MoveAgentBackward(agent("c")); }, {"d", "a", "b", "c"}},
        {"c before a", [&] { scene->InsertAgentBefore(agent("c"), "a"); }, {"d", "c", "a", "b"}},
        {"b before itself", [&] { scene->InsertAgentBefore(agent("b"), "b"); }, {"d", "c", "a", "b"}},
        {"b before a name nobody has", [&] { scene->InsertAgentBefore(agent("b"), "A"); }, {"d", "c", "a", "b"}},
    };
    for (const Step& step : kSteps) {
        // The rows share one check, so the trace is what names the failing step.
        SCOPED_TRACE(step.mWhat);
        step.mDo();
        EXPECT_EQ(EntryNames(*scene), step.mOrder);
    }
}

std::vector<std::string> Names(const Set<String>& names)
{
    std::vector<std::string> out;
    for (const String& name : names)
        out.push_back(name.c_str());
    return out;
}

// Import copies from a scene that is cached but not initialized into an open one, and returns the
// names it added. The copies keep their scene properties: CrateA arrives at (3, 0, 0) and still
// derives from crate.prop.
TEST_F(SceneListOrderTest, ImportCopiesFilteredEntriesAndRefusesTakenNames)
{
    ConsoleCaptureBase console;
    Handle<PropertySet> props = CacheProps("crate.prop");
    Scene* source = CacheScene("store.scene");
    source->AddAgent("CrateA", props);
    source->AddAgent("crateB", props);
    source->AddAgent("Barrel", props);
    const Vector3 at(3, 0, 0);
    source->GetAgentInfo(Symbol("CrateA"))->mAgentSceneProps.SetKeyValue(AgentKeys::kStartPosition, &at, true);
    Scene* target = MakeScene("yard.scene");
    target->Initialize();
    // Takes the name Barrel in the target beforehand, so the unfiltered import meets a clash. It
    // has no parent set, which matters for the dump counts below.
    target->CreateAgent("Barrel", Handle<PropertySet>(), Vector3(), Quaternion(), false);

    // The filter respects case: "Crate" takes CrateA and leaves crateB.
    EXPECT_EQ(Names(target->Import(source->GetHandle(), "Crate")), std::vector<std::string>{"CrateA"});
    EXPECT_EQ(Agent::FindAgent(Symbol("CrateA"))->GetWorldPos(), Vector3(3, 0, 0));
    EXPECT_TRUE(target->GetAgentInfo(Symbol("CrateA"))->mAgentSceneProps.IsMyParent(props, false));

    // An empty filter lets all three names through, but CrateA came with the first import and
    // Barrel was there before, so crateB alone is added.
    EXPECT_EQ(Names(target->Import(source->GetHandle(), "")), std::vector<std::string>{"crateB"});
    EXPECT_TRUE(console.Has("Scene::Import: Can't import \"Barrel\", an agent with the same name already exists in "
                            "\"yard.scene\"."));
    EXPECT_TRUE(target->Import(Handle<Scene>(String("gone.scene")), "").empty());

    console.Clear();
    target->DumpAgents();
    // Three separators for three agents: Barrel, CrateA and crateB. Of these, the two crates
    // derive from crate.prop.
    EXPECT_EQ(console.Count("=========================="), 3);
    EXPECT_EQ(console.Count("Derived from: crate.prop"), 2);
}

// The chain is actor, hat, feather. Hiding starts below the agent it is called on, so actor keeps
// its visibility, and it goes on through hat's node to feather, which isn't attached to actor
// directly.
TEST_F(SceneListOrderTest, HidingAttachedAgentsWalksThroughEachAgentsNode)
{
    Scene* scene = MakeScene("stage.scene");
    scene->Initialize();
    Ptr<Agent> actor = scene->CreateAgent("actor", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    Ptr<Agent> hat = scene->CreateAgent("hat", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    Ptr<Agent> feather = scene->CreateAgent("feather", Handle<PropertySet>(), Vector3(), Quaternion(), false);
    hat->mpNode->AttachTo(actor->mpNode.Get(), false);
    feather->mpNode->AttachTo(hat->mpNode.Get(), false);
    actor->SetAttachedAgentsHidden(true);
    EXPECT_FALSE(actor->mbHidden);
    EXPECT_TRUE(hat->mbHidden);
    EXPECT_TRUE(feather->mbHidden);
    actor->SetAttachedAgentsHidden(false);
    EXPECT_FALSE(feather->mbHidden);
}

} // namespace
