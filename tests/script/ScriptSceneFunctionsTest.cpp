// The scene and agent script modules: requests and their entry calls, the
// request processing as a frame runs it, agents made, found, renamed, copied
// and destroyed from scripts, agent objects that outlive their agents, and
// the functions whose subsystems do not exist yet.
#include "ScriptTestSupport.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/SceneDescriptions.h"
#include "scene/Agent.h"
#include "scene/Scene.h"

#include <cmath>

namespace {

class ScriptSceneTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        Run("assert(SceneCreate('Street.scene', 'thing.prop'))");
    }
    void TearDown() override
    {
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptStateFixture::TearDown();
    }
    // One frame's scene step.
    void Frame() { Scene::ProcessSceneRequests(); }
    void OpenStreet()
    {
        Run("SceneOpen('Street', 'tostring')");
        Frame();
        ASSERT_TRUE(Scene::IsOpen("street.scene"));
    }
};

TEST_F(ScriptSceneTest, EntryCallsOfOpenAndAdd)
{
    struct Case {
        const char* mCall;
        const char* mName;
        const char* mEntry;
    };
    const Case kCases[] = {
        {"SceneOpen('Office')", "Office.scene", "Office()"},
        {"SceneOpen('Office.scene', 'Start')", "Office.scene", "Start()"},
        {"SceneOpen('Office', 'Start(1)')", "Office.scene", "Start(1)"},
        {"SceneOpen('Office', 'Start', 'Hall')", "Office.scene", "Start(\"Hall\")"},
        {"SceneOpen('Office', 'Start', {})", "Office.scene", "Start()"},
        {"SceneOpen('Office', nil)", "Office.scene", ""},
        {"SceneOpen('Dock.prop', 7)", "Dock.scene", "7()"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mCall);
        Run(c.mCall);
        EXPECT_EQ(Scene::GetOpenRequest().mSceneName, String(c.mName));
        EXPECT_EQ(Scene::GetOpenRequest().mEntryCommand, String(c.mEntry));
    }
    Run("SceneAdd('Office') SceneAdd('Office', 'Other') SceneAdd('Hall', 'Go', 'there') SceneRemove('Nowhere')");
    ASSERT_EQ(Scene::GetAddRequests().GetSize(), 2);
    EXPECT_EQ(Scene::GetAddRequests()[0].mEntryCommand, String());
    EXPECT_EQ(Scene::GetAddRequests()[1].mEntryCommand, String("Go(\"there\")"));
    EXPECT_EQ(Scene::GetRemoveRequests()[0], String("Nowhere.scene"));
}

TEST_F(ScriptSceneTest, CreatedScenesHaveTheirSceneAgentsRecord)
{
    Run("made = SceneCreate('Levels\\\\Attic.scene', 'thing.prop', true)");
    EXPECT_EQ(Eval("made"), "true");
    const CapturedLine* line = capture.Find("Created \"Levels\\Attic.scene\".");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "FileSystem");
    Scene* attic = Handle<Scene>(String("Attic.scene")).Get();
    ASSERT_NE(attic, nullptr);
    EXPECT_EQ(attic->GetName(), String("Attic.scene"));
    EXPECT_TRUE(attic->IsHidden());
    bool visible = true;
    ASSERT_NE(attic->GetAgentInfo(Symbol("Attic.scene")), nullptr);
    attic->GetAgentInfo(Symbol("Attic.scene"))->mAgentSceneProps.GetKeyValue(AgentKeys::kStartVisibility, &visible, false);
    EXPECT_FALSE(visible);
    EXPECT_EQ(Eval("SceneCreate('Cellar.scene', 'none.prop')"), "false");
    EXPECT_TRUE(capture.Has("Unable to find scene agent properties; failed to create Cellar.scene."));
    // Made once: a second scene of a name is refused.
    EXPECT_EQ(Eval("SceneCreate('Attic.scene', 'thing.prop')"), "false");
}

TEST_F(ScriptSceneTest, APendingOpenIsReplacedAndItsNameHandedToThePreOpenHook)
{
    Run("seen = {} function EngineOnScenePreOpen(name) seen[#seen + 1] = '[' .. name .. ']' end");
    Run("SceneOpen('First') SceneOpen('Street')");
    EXPECT_EQ(Eval("table.concat(seen, ' ')"), "[] [First.scene]");
    Run("function EngineOnSceneOpenFinished(scene) finished = SceneIsActive(scene) end");
    Run("function Street() entered = SceneGetActiveSceneNames(true)[1] end");
    Frame();
    EXPECT_EQ(Global("entered"), "Street.scene");
    EXPECT_EQ(Eval("finished"), "true");
    EXPECT_EQ(Scene::GetOpenRequest().mSceneName, String());

    // A scene that does not load: every open scene is closed all the same.
    Run("SceneOpen('Missing')");
    Frame();
    EXPECT_EQ(Scene::GetSceneList().GetCount(), 0);
    EXPECT_EQ(Eval("#SceneGetActiveSceneNames()"), "0");
}

TEST_F(ScriptSceneTest, AgentsMadeFoundRenamedAndDestroyed)
{
    OpenStreet();
    Run("cart = AgentCreate('Cart', 'thing.prop', {x = 1, y = 2, z = 3}, {x = 0, y = 90, z = 0})");
    Agent* cart = Agent::FindAgent(Symbol("cart"));
    ASSERT_NE(cart, nullptr);
    EXPECT_EQ(cart->mpNode->mLocalPos, Vector3(1, 2, 3));
    EXPECT_NEAR(cart->mpNode->mLocalQuat.y, std::sqrt(0.5f), 1e-5);
    EXPECT_NEAR(cart->mpNode->mLocalQuat.w, std::sqrt(0.5f), 1e-5);
    EXPECT_EQ(Eval("AgentGetName(AgentFind('CART'))"), "Cart");
    EXPECT_EQ(Eval("AgentGetName(AgentCreate('Cart', 'thing.prop')) == 'Cart'"), "true");
    EXPECT_EQ(Eval("AgentGetName(AgentGetScene(cart))"), "");
    // A position that is no table is ignored.
    Run("crate = AgentCreate('Crate', 'thing.prop', 'up')");
    EXPECT_EQ(Agent::FindAgent(Symbol("Crate"))->mpNode->mLocalPos, Vector3());

    Run("AgentSetName(cart, 'Wagon')");
    EXPECT_EQ(Eval("AgentExists('Cart')"), "false");
    EXPECT_EQ(Eval("AgentGetName(AgentFind('wagon'))"), "Wagon");
    EXPECT_EQ(Eval("#SceneGetAgentNames('Street')"), "3");

    EXPECT_EQ(Eval("AgentCreate('Ghost', 'missing.prop')"), "nil");
    EXPECT_TRUE(capture.Has("Unable to create agent \"Ghost\""));
    EXPECT_EQ(Eval("AgentFind('Nobody')"), "nil");
    EXPECT_TRUE(capture.Has("Unable to find an agent named \"Nobody\""));
    EXPECT_EQ(Eval("AgentExists()"), "false");
    EXPECT_TRUE(capture.Has("AgentExists: No agent name specified!"));
}

TEST_F(ScriptSceneTest, AScriptHoldingADestroyedAgentGetsAReportNotACrash)
{
    OpenStreet();
    Run("box = AgentCreate('Box', 'thing.prop') gone = {}");
    Run("AgentAddOnDestroyCallback(box, function(agent) gone[#gone + 1] = AgentGetName(agent) end)");
    Run("AgentDestroy(box) AgentDestroy(box)");
    EXPECT_EQ(Eval("AgentIsValid(box)"), "true");
    Frame();
    Run("ThreadStart(function() end)");
    EXPECT_EQ(Eval("gone[1]"), "Box");
    EXPECT_EQ(Eval("#gone"), "1");
    capture.Clear();
    // Asking is no error: false, quietly; nil for no agent at all.
    EXPECT_EQ(Eval("AgentIsValid(box)"), "false");
    EXPECT_EQ(Eval("AgentIsValid('Box')"), "false");
    EXPECT_EQ(Eval("AgentIsValid(nil)"), "nil");
    EXPECT_FALSE(capture.Has("is not a valid Z4 object!"));
    EXPECT_EQ(Eval("AgentGetName(box)"), "");
    // That report has no line end: the next one completes its line.
    Run("AgentSetName(box, 'Again') AgentExists()");
    EXPECT_TRUE(capture.Has("AgentSetName() -- agent is invalid or nil."));
    EXPECT_TRUE(capture.Has("is not a valid Z4 object!"));
    EXPECT_EQ(Agent::FindAgent(Symbol("Again")), nullptr);
}

TEST_F(ScriptSceneTest, DuplicatesWithAttachmentsNumberTheirNames)
{
    OpenStreet();
    Run("box = AgentCreate('Box', 'thing.prop', {x = 5, y = 0, z = 0})");
    Run("a = AgentDuplicate(nil, box, true) b = AgentDuplicate(nil, box, true) c = AgentDuplicate('Lid', box)");
    EXPECT_EQ(Eval("AgentGetName(a) .. ' ' .. AgentGetName(b) .. ' ' .. AgentGetName(c)"), "Box1 Box2 Lid");
    EXPECT_EQ(Agent::FindAgent(Symbol("Lid"))->GetWorldPos(), Vector3(5, 0, 0));
}

TEST_F(ScriptSceneTest, WorldPositionsThroughScriptAttachments)
{
    OpenStreet();
    Run("p = AgentCreate('P', 'thing.prop', {x = 1, y = 0, z = 0}) c = AgentCreate('C', 'thing.prop', {x = 0, y = 0, z = 2})");
    Run("AgentAttach(c, p, false) AgentSetRot(p, {x = 0, y = 90, z = 0}) w = AgentGetWorldPos(c)");
    EXPECT_NEAR(std::stof(Eval("w.x")), 3.0f, 1e-4);
    EXPECT_NEAR(std::stof(Eval("w.z")), 0.0f, 1e-4);
    // Under its own child: refused.
    Run("AgentAttach(p, c, true)");
    EXPECT_TRUE(capture.Has("Node::AttachTo: Can't attach a node to itself or to a node below it."));
    Run("AgentDetach(c) w = AgentGetWorldPos(c)");
    EXPECT_NEAR(std::stof(Eval("w.x")), 3.0f, 1e-4);
}

TEST_F(ScriptSceneTest, FunctionsOfSubsystemsNotBuiltReportAndFail)
{
    OpenStreet();
    Run("a = AgentCreate('A', 'thing.prop')");
    struct Case {
        const char* mName;
        const char* mCall;
        const char* mResult;
    };
    const Case kCases[] = {
        {"AgentGetCamera", "AgentGetCamera(a)", "nil"},
        {"ScenePrepareToRender", "select('#', ScenePrepareToRender('Street'))", "0"},
        {"SceneSetWalkBoxes", "select('#', SceneSetWalkBoxes('Street', 'w.wbox'))", "0"},
        {"SceneGetCamera", "SceneGetCamera('Street')", "nil"},
        {"SceneGetSelectableAgents", "#SceneGetSelectableAgents('Street')", "0"},
        {"SceneGetSelectableAgentsInCamera", "#SceneGetSelectableAgentsInCamera('Street', a)", "0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        capture.Clear();
        EXPECT_EQ(Eval(c.mCall), c.mResult);
        const CapturedLine* line = capture.Find(std::string(c.mName) + " is not available yet");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->mChannel, "ScriptError");
    }
}

TEST_F(ScriptSceneTest, SceneQueriesAndRecords)
{
    OpenStreet();
    EXPECT_EQ(Eval("AgentGetName(SceneGetSceneAgent('Street'))"), "Street.scene");
    Run("SceneAddAgent('Street', 'Bench', 'thing.prop') SceneSetAgentStartPosition('Street', 'Bench', 1, 2, 3)");
    Scene* street = Scene::FindScene("Street.scene");
    Vector3 start;
    street->GetAgentInfo(Symbol("Bench"))->mAgentSceneProps.GetKeyValue(AgentKeys::kStartPosition, &start, false);
    EXPECT_EQ(start, Vector3(1, 2, 3));
    EXPECT_EQ(Eval("SceneGetAgentScenePropNames('Street', 'Bench')"), "thing.prop");
    EXPECT_EQ(Eval("#SceneGetAgents('Street')"), "1");
    Run("SceneHide('Street', true)");
    EXPECT_EQ(Eval("SceneIsHidden('Street')"), "true");
    EXPECT_EQ(Eval("SceneGetBottomScene()"), "nil");
    EXPECT_EQ(Eval("SceneGetActiveSceneNames()[1]"), "");
    Run("SceneRemoveAll()");
    EXPECT_EQ(Eval("SceneIsActive('Street')"), "false");
}

} // namespace
