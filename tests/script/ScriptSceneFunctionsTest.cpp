// The scene and agent script modules: requests and their entry calls, the
// request processing as a frame runs it, agents made, found, renamed, copied
// and destroyed from scripts, agent objects that outlive their agents, and
// the current camera, selectable agents, render preparation, walk boxes and
// lighting groups.
#include "ScriptFolderFixture.h"
#include "core/Map.h"
#include "meta/ContainerDescriptions.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/RenderObjectInterface.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/Selectable.h"
#include "scene/WalkBoxesDescriptions.h"
#include "script/ScriptManager.h"

#include <cmath>
#include <cstring>

namespace {

// Created scenes are written to a scratch game data folder.
class ScriptSceneTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptSceneTest() : ScriptFolderFixture("script_scene") {}
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        Run("assert(SceneCreate('Street.scene', 'thing.prop'))");
    }
    void TearDown() override
    {
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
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

TEST_F(ScriptSceneTest, CreatedScenesAreWrittenWithTheirSceneAgentsRecord)
{
    // No such folder: a name without a qualified folder goes to the game
    // data folder, under its file name.
    Run("made = SceneCreate('Levels\\\\Attic.scene', 'thing.prop', true)");
    EXPECT_EQ(Eval("made"), "true");
    const CapturedLine* line = capture.Find("Created \"Levels/Attic.scene\".");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "FileSystem");
    EXPECT_TRUE(mScratch.Exists("data/Attic.scene"));
    // Written only: read back from its file when asked for.
    EXPECT_FALSE(mCache->HasCachedObject(String("Attic.scene")));
    Scene* attic = Handle<Scene>(String("Attic.scene")).Get();
    ASSERT_NE(attic, nullptr);
    EXPECT_EQ(attic->GetName(), String("Attic.scene"));
    EXPECT_TRUE(attic->IsHidden());
    bool visible = true;
    ASSERT_NE(attic->GetAgentInfo(Symbol("Attic.scene")), nullptr);
    attic->GetAgentInfo(Symbol("Attic.scene"))->mAgentSceneProps.GetKeyValue(AgentKeys::kStartVisibility, &visible, false);
    EXPECT_FALSE(visible);
    // The scene agent's set is stored as the script made it: after the agent
    // name, its block, version 1 and flags without the bit 0x8000 that sets
    // read from a file are given.
    std::string bytes;
    {
        MetaStream stored;
        ASSERT_TRUE(stored.Open(String("Attic.scene"), eMetaStream_Read));
        bytes.resize(size_t(stored.BytesLeft()));
        ASSERT_EQ(stored.ReadBytes(bytes.data(), int(bytes.size())), int(bytes.size()));
        stored.Close();
    }
    const size_t name = bytes.rfind("Attic.scene");
    ASSERT_NE(name, std::string::npos);
    ASSERT_GE(bytes.size(), name + 11 + 12);
    auto word = [&](size_t at) {
        uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return value;
    };
    EXPECT_EQ(word(name + 11 + 4), 1u) << "mPropVersion";
    EXPECT_EQ(word(name + 11 + 8) & 0x8000u, 0u) << "mPropertyFlags";
    EXPECT_EQ(Eval("SceneCreate('Cellar.scene', 'none.prop')"), "false");
    EXPECT_TRUE(capture.Has("Unable to find scene agent properties; failed to create Cellar.scene."));
    EXPECT_FALSE(mScratch.Exists("data/Cellar.scene"));

    // A qualified name is written where it says (the user folder, mounted as
    // the engine mounts it); an existing file is replaced.
    mFileSys->AddDirectory(mUser.get(), false);
    const std::string userFile = ScriptTest::EngineSpelling(mScratch.Root() / "user") + "Porch.scene";
    EXPECT_EQ(Eval("SceneCreate(" + Quoted(userFile) + ", 'thing.prop')"), "true");
    EXPECT_TRUE(mScratch.Exists("user/Porch.scene"));
    mFileSys->RemoveDirectoryA(mUser.get());
    const std::string before = mScratch.Read("data/Attic.scene");
    EXPECT_EQ(Eval("SceneCreate('Attic.scene', 'thing.prop')"), "true");
    EXPECT_NE(mScratch.Read("data/Attic.scene"), before);

    // A folder that cannot be written: no file, no success, no line.
    capture.Clear();
    std::filesystem::remove_all(mScratch.Root() / "data");
    EXPECT_EQ(Eval("SceneCreate('Loft.scene', 'thing.prop')"), "false");
    EXPECT_FALSE(capture.Has("Created \"Loft.scene\"."));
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
    // While the launcher page runs a command the names come one by one.
    ScriptManager::sbValuesAsText = true;
    Run("n = select('#', SceneGetAgentNames('Street')) first = SceneGetAgentNames('Street')");
    ScriptManager::sbValuesAsText = false;
    EXPECT_EQ(Eval("n"), "3");
    EXPECT_EQ(Eval("type(first)"), "string");

    EXPECT_EQ(Eval("AgentCreate('Ghost', 'missing.prop')"), "nil");
    EXPECT_TRUE(capture.Has("Unable to create agent \"Ghost\""));
    EXPECT_EQ(Eval("AgentFind('Nobody')"), "nil");
    EXPECT_TRUE(capture.Has("Unable to find an agent named \"Nobody\""));
    EXPECT_EQ(Eval("AgentExists()"), "false");
    EXPECT_TRUE(capture.Has("AgentExists: No agent name specified!"));
}

TEST_F(ScriptSceneTest, AnAgentsTableReachesItsPropertiesThroughMProps)
{
    OpenStreet();
    Run("box = AgentCreate('Box', 'thing.prop')");
    Agent* box = Agent::FindAgent(Symbol("Box"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->GetProps(), nullptr);
    EXPECT_EQ(Eval("TypeName(box.mProps)"), "Handle<PropertySet>");
    const float weight = 1.0f;
    box->GetProps()->SetKeyValue(Symbol("Weight"), &weight, true);
    EXPECT_EQ(Eval("box.mProps.Weight"), "1");
    Run("box.mProps.Weight = 7");
    float stored = 0.0f;
    EXPECT_TRUE(box->GetProps()->GetKeyValue(Symbol("Weight"), &stored, false));
    EXPECT_EQ(stored, 7.0f);
    EXPECT_EQ(Eval("rawequal(box.mProps, AgentGetProperties(box))"), "true");
    // The agent gone, its table no longer leads to the set.
    Run("AgentDestroy(box)");
    Frame();
    EXPECT_EQ(Eval("box.mProps"), "nil");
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
    // Asking is no error: nil, quietly, as for no agent at all.
    EXPECT_EQ(Eval("AgentIsValid(box)"), "nil");
    EXPECT_EQ(Eval("AgentIsValid('Box')"), "nil");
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

// Cameras and selectables in the open street: Eye at the origin looks down
// +z; unit boxes in front, behind, hidden, and one not game-selectable.
class ScriptSceneModulesTest : public ScriptSceneTest {
protected:
    void SetUp() override
    {
        ScriptSceneTest::SetUp();
        Camera::CreateModuleProps(*AddSet("module_camera.prop", nullptr));
        Selectable::CreateModuleProps(*AddSet("module_selectable.prop", nullptr));
        AgentModuleRegistry::Initialize();
        CameraDisplay::Get().mpGetWindowClientRect = [](Rect& rect) {
            rect = Rect(0, 0, 800, 600);
            return true;
        };
        OpenStreet();
    }
    void TearDown() override
    {
        ScriptSceneTest::TearDown();
        AgentModuleRegistry::ReleaseModuleProperties();
        CameraDisplay::Get() = CameraDisplay();
    }
    void MakeSelectables()
    {
        Run("front = AgentCreate('Front', 'module_selectable.prop', {x = 0, y = 0, z = 5}) "
            "back = AgentCreate('Back', 'module_selectable.prop', {x = 0, y = 0, z = -5}) "
            "shy = AgentCreate('Shy', 'module_selectable.prop', {x = 0, y = 0, z = 6}) AgentHide(shy, true) "
            "off = AgentCreate('Off', 'module_selectable.prop', {x = 0, y = 0, z = 7}) "
            "AgentSetSelectable(off, false)");
        PropertySet::UpdateAll();
    }
    // The agents' names of a table, sorted.
    std::string Names(const std::string& table)
    {
        Run("names = {} for _, a in ipairs(" + table + ") do names[#names + 1] = AgentGetName(a) end "
            "table.sort(names) names = table.concat(names, ' ')");
        return Global("names");
    }
};

TEST_F(ScriptSceneModulesTest, CurrentCameraOfTheSceneAndOfItsAgents)
{
    Run("rock = AgentCreate('Rock', 'thing.prop') eye = AgentCreate('Eye', 'module_camera.prop')");
    EXPECT_EQ(Value("AgentGetCamera(rock)"), "nil");
    EXPECT_EQ(Value("SceneGetCamera('Street')"), "nil");
    Run("CameraPush(eye)");
    EXPECT_EQ(Eval("AgentGetName(AgentGetCamera(rock))"), "Eye");
    EXPECT_EQ(Eval("AgentGetName(SceneGetCamera('Street'))"), "Eye");
    EXPECT_EQ(Eval("AgentGetName(SceneGetCamera(rock))"), "Eye");
    EXPECT_EQ(Value("SceneGetCamera('Nowhere')"), "nil");
    EXPECT_EQ(Value("AgentGetCamera('nobody')"), "nil");
    Run("CameraPop(eye)");
    EXPECT_EQ(Value("SceneGetCamera('Street')"), "nil");
}

TEST_F(ScriptSceneModulesTest, SelectableAgentsOfTheSceneAndInACamera)
{
    Run("eye = AgentCreate('Eye', 'module_camera.prop') rock = AgentCreate('Rock', 'thing.prop')");
    MakeSelectables();
    // Hidden ones count; game-unselectable ones never do.
    EXPECT_EQ(Names("SceneGetSelectableAgents('Street')"), "Back Front Shy");
    EXPECT_EQ(Names("SceneGetSelectableAgentsInCamera('Street', eye)"), "Front");
    EXPECT_EQ(Names("SceneGetSelectableAgentsInCamera('Street', rock)"), "");
    EXPECT_EQ(Names("SceneGetSelectableAgentsInCamera('Street', 'nobody')"), "");
    EXPECT_EQ(Names("SceneGetSelectableAgentsInCamera('Nowhere', eye)"), "");
    EXPECT_EQ(Names("SceneGetSelectableAgents('Nowhere')"), "");
    Run("AgentSetPos(back, {x = 0, y = 0, z = 9}) AgentHide(shy, false)");
    EXPECT_EQ(Names("SceneGetSelectableAgentsInCamera('Street', eye)"), "Back Front Shy");
}

TEST_F(ScriptSceneModulesTest, RayAgainstAnAgentsSelectionBox)
{
    // The default box is 1 × 1 × 1 around the origin, in the agent's space.
    MakeSelectables();
    Run("rock = AgentCreate('Rock', 'thing.prop')");
    struct Case {
        const char* mpStart;
        const char* mpOffset;
        const char* mpExpected;
    };
    const Case kCases[] = {
        {"{x = 0, y = 0, z = 0}", "{x = 4, y = 0, z = 0}", "0"},            // starts inside
        {"{x = -2, y = 0, z = 0}", "{x = 2, y = 0, z = 0}", "1"},           // ends inside
        {"{x = -2, y = 0, z = 0}", "{x = 4, y = 0, z = 0}", "0.375"},       // enters the min-x face
        {"{x = 0, y = 3, z = 0}", "{x = 0, y = -6, z = 0}", "0.41666666"},  // enters the max-y face
        {"{x = -2, y = 2, z = 0}", "{x = 1, y = 0, z = 0}", "nil"},         // both beyond max y
        {"{x = -2, y = 0, z = 0}", "{x = 1, y = 0, z = 0}", "nil"},         // stops short
        {"{x = -2, y = 0.9, z = 0}", "{x = 4, y = 0.9, z = 0}", "nil"},     // passes above
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.mpStart) + " " + c.mpOffset);
        const std::string result = Value("MathRayAgentIntersect(" + std::string(c.mpStart) + ", " + c.mpOffset +
                                         ", front)");
        if (std::string(c.mpExpected) == "nil")
            EXPECT_EQ(result, "nil");
        else
            EXPECT_NEAR(std::stod(result), std::stod(c.mpExpected), 1e-5);
    }
    // Without an agent, or an agent without a selection box: nil.
    EXPECT_EQ(Value("MathRayAgentIntersect({x = 0, y = 0, z = 0}, {x = 1, y = 0, z = 0}, 'nobody')"), "nil");
    EXPECT_EQ(Value("MathRayAgentIntersect({x = 0, y = 0, z = 0}, {x = 1, y = 0, z = 0}, rock)"), "nil");
    EXPECT_FALSE(capture.Has("not available"));
}

// Counts the scene's calls before its first drawing.
class PreparedObject : public RenderObjectInterface {
public:
    void PrepareToRender() override { ++mPrepared; }
    int mPrepared = 0;
};

TEST_F(ScriptSceneTest, PrepareToRenderPreparesTheOpenSceneOnce)
{
    OpenStreet();
    PreparedObject object;
    Scene* street = Scene::FindScene("Street.scene");
    street->AddRenderObject(&object);
    // As a scene that is not preloadable stays until its first drawn frame.
    street->mbPreparedToRender = false;
    Run("ScenePrepareToRender('Nowhere') ScenePrepareToRender('Street')");
    EXPECT_EQ(object.mPrepared, 1);
    Run("ScenePrepareToRender('Street.scene')");
    EXPECT_EQ(object.mPrepared, 1);
    street->RemoveRenderObject(&object);
}

TEST_F(ScriptSceneTest, WalkBoxesGoToTheSceneAgent)
{
    OpenStreet();
    WalkBoxes* boxes = new WalkBoxes();
    mCache->AddCachedObject<WalkBoxes>(String("w.wbox"), boxes);
    PropertySet* props = Scene::FindScene("Street.scene")->GetSceneAgent()->GetProps();
    Run("SceneSetWalkBoxes('Street', 'missing.wbox')");
    EXPECT_FALSE(props->ExistKey(Symbol("Walk Boxes"), true));
    // The scene takes the key as any scene key (the scene properties' tests).
    Run("SceneSetWalkBoxes('Street', 'w.wbox')");
    Handle<WalkBoxes>* stored = props->GetKeyValuePtr<Handle<WalkBoxes>>(Symbol("Walk Boxes"), false);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->Get(), boxes);
}

TEST_F(ScriptSceneTest, LightingForAllTexturesWritesALocalMap)
{
    using Groups = Map<Symbol, Symbol>;
    OpenStreet();
    PropertySet* lit = new PropertySet();
    Groups groups;
    groups[Symbol("wall.d3dtx")] = Symbol("Day");
    groups[Symbol("roof.d3dtx")] = Symbol("Dusk");
    ScriptTest::AddKey(*lit, "Render Lighting Groups", groups);
    mCache->AddCachedObject<PropertySet>(String("lit.prop"), lit);
    Run("house = AgentCreate('House', 'lit.prop') rock = AgentCreate('Rock', 'thing.prop')");
    Run("AgentSetLightingForAllTextures(house, 'Night') AgentSetLightingForAllTextures(rock, 'Night')");
    PropertySet* own = Agent::FindAgent(Symbol("House"))->GetProps();
    Groups* local = own->GetKeyValuePtr<Groups>(Symbol("Render Lighting Groups"), false);
    ASSERT_NE(local, nullptr);
    ASSERT_EQ(local->size(), 2u);
    for (const auto& entry : *local)
        EXPECT_EQ(entry.second, Symbol("Night"));
    EXPECT_EQ(local->count(Symbol("wall.d3dtx")), 1u);
    EXPECT_EQ((*lit->GetKeyValuePtr<Groups>(Symbol("Render Lighting Groups"), false))[Symbol("wall.d3dtx")],
              Symbol("Day"));
    EXPECT_FALSE(Agent::FindAgent(Symbol("Rock"))->GetProps()->ExistKey(Symbol("Render Lighting Groups"), true));
    // No group name reads as the empty one.
    Run("AgentSetLightingForAllTextures(house)");
    EXPECT_EQ(own->GetKeyValuePtr<Groups>(Symbol("Render Lighting Groups"), false)->begin()->second,
              Symbol(""));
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
    // Referenced scenes by index from 0; an index no int holds is no entry.
    Run("assert(SceneCreate('Shed.scene', 'thing.prop')) SceneAddReference('Street', 'Shed.scene')");
    EXPECT_EQ(Eval("SceneGetReferencedScene('Street') ~= nil"), "true");
    for (const char* index : {"1", "-1", "1e30", "-1e30"})
        EXPECT_EQ(Eval(std::string("SceneGetReferencedScene('Street', ") + index + ")"), "nil") << index;
    Run("SceneHide('Street', true)");
    EXPECT_EQ(Eval("SceneIsHidden('Street')"), "true");
    EXPECT_EQ(Eval("SceneGetBottomScene()"), "nil");
    // Without arguments of their own, these two hand back what they are given.
    EXPECT_EQ(Eval("select('#', SceneGetBottomScene(4, 'x'))"), "3");
    EXPECT_EQ(Eval("select(2, SceneGetBottomScene(4, 'x'))"), "x");
    EXPECT_EQ(Eval("SceneGetActiveSceneNames()[1]"), "");
    Run("n = select('#', SceneRemoveAll(4, 'x'))");
    EXPECT_EQ(Eval("n"), "2");
    EXPECT_EQ(Eval("SceneIsActive('Street')"), "false");
}

} // namespace
