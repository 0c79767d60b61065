// The camera script module: push, pop and activate with the scene's
// camera-change callbacks, the field of view, world to screen, the "is not a
// camera." message, and the navigation camera's keys.
#include "ScriptFolderFixture.h"
#include "anim/AnimOrChore.h"
#include "anim/Chore.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/NavCam.h"
#include "scene/NavCamMode.h"
#include "scene/Scene.h"

namespace {

// Created scenes are written to a scratch game data folder.
class ScriptCameraTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptCameraTest() : ScriptFolderFixture("script_camera") {}
    // The module property sets have to be in the cache before AgentModuleRegistry::Initialize, and
    // the scene and agents come after it, since agents get their camera through these sets.
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
        mCache->AddCachedObject<PropertySet>(String("thing.prop"), new PropertySet());
        PropertySet* module = new PropertySet();
        Camera::CreateModuleProps(*module);
        HandleObjectInfo* cameraModule = mCache->AddCachedObject<PropertySet>(String("module_camera.prop"), module);
        PropertySet* navModule = new PropertySet();
        NavCam::CreateModuleProps(*navModule);
        HandleObjectInfo* navRecord = mCache->AddCachedObject<PropertySet>(String("module_nav_cam.prop"), navModule);
        // This set inherits from both module sets, so an agent made from it is a camera and a
        // navigation camera at once. Agents A and B use the camera module alone.
        auto* navCamera = new PropertySet();
        navCamera->AddParent(Handle<PropertySet>(cameraModule), false);
        navCamera->AddParent(Handle<PropertySet>(navRecord), false);
        mCache->AddCachedObject<PropertySet>(String("navcam.prop"), navCamera);
        AgentModuleRegistry::Initialize();
        CameraDisplay& display = CameraDisplay::Get();
        // There is no window to ask, so a fixed 800 by 600 client area is supplied for the screen
        // position calculations.
        display.mpGetWindowClientRect = [](Rect& rect) {
            rect = Rect(0, 0, 800, 600);
            return true;
        };
        // The count is shared by the whole process; starting at 0 makes the 1 seen after
        // CameraActivate attributable to that call.
        ObjCacheMgr::SetRenderSkipFrames(0);
        Run("assert(SceneCreate('Street.scene', 'thing.prop'))");
        Run("SceneOpen('Street', 'tostring')");
        Scene::ProcessSceneRequests();
        // A and B are cameras because they are made from the camera module's set. Rock is made
        // from an empty set and serves as the agent that is not a camera.
        Run("a = AgentCreate('A', 'module_camera.prop') b = AgentCreate('B', 'module_camera.prop')"
            "rock = AgentCreate('Rock', 'thing.prop')");
        // Each callback appends the camera's name and a semicolon, so the log shows both the order
        // and the number of the changes.
        Run("log = '' function OnCamera(name) log = log .. name .. ';' end");
        Run("SceneAddOnCameraChangeCallback('Street', 'OnCamera')");
    }
    // The registry's module properties, the display with its window function, and the skip count
    // are static state that would carry over into later tests, so each is put back here.
    void TearDown() override
    {
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
        AgentModuleRegistry::ReleaseModuleProperties();
        CameraDisplay::Get() = CameraDisplay();
        ObjCacheMgr::SetRenderSkipFrames(0);
    }
    // The callbacks' names since the last look.
    std::string Log()
    {
        // Reading also empties the log, so each expectation covers only the calls made since the
        // previous one.
        std::string out = Global("log");
        Run("log = ''");
        return out;
    }
    static Scene* Street() { return Scene::FindScene("Street.scene"); }
    static PropertySet* PropsOf(const char* agent) { return Agent::FindAgent(Symbol(agent))->GetProps(); }
    // The mode key of agent A; 0 when it is missing or of another type.
    static int32_t NavMode()
    {
        // The 0 for a missing key cannot be confused with a script mode, as those run from 1 to 6.
        NavCamEnumMode mode;
        return PropsOf("A")->GetKeyValue(Symbol("NavCam - Mode"), &mode, false) ? mode.mVal : 0;
    }
};

TEST_F(ScriptCameraTest, PushPopAndActivateTellTheCallbacks)
{
    Run("CameraPush(a)");
    EXPECT_EQ(Log(), "A;");
    Run("CameraPush('A')");
    EXPECT_EQ(Log(), "") << "already on top";
    // One callback per change of the current camera: B is pushed, A is pushed over it, and popping
    // A makes B current again, which gives "B;A;B;".
    Run("CameraPush(b) CameraPush(a) CameraPop(a)");
    EXPECT_EQ(Log(), "B;A;B;");
    Run("CameraPop(a)");
    EXPECT_EQ(Log(), "") << "A was not current";
    EXPECT_EQ(Street()->GetCamera()->GetAgent()->mName, String("B"));

    // B is already current, so no callback runs, but the frame skip is still requested.
    Run("CameraActivate(b)");
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 1) << "rendering waits a frame all the same";
    Run("CameraActivate(a)");
    EXPECT_EQ(Log(), "A;");
    // Activating does not stack the camera as a push does: A is the only one left in the base
    // layer.
    EXPECT_EQ(Street()->GetBaseCameraLayer()->mCameras.size(), 1u);

    // Rock is reported once by the push and once by the pop. The unknown name 'nobody' adds
    // nothing to that count.
    Run("CameraPush(rock) CameraPush('nobody') CameraPop(rock)");
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(capture.Count("Agent \"Rock\" is not a camera."), 2);
}

TEST_F(ScriptCameraTest, FieldOfViewAndScreenPositions)
{
    EXPECT_EQ(Eval("CameraGetFOV(a)"), "60");
    Run("CameraSetFOV(a, 45)");
    EXPECT_EQ(Eval("CameraGetFOV('A')"), "45");
    // An agent that is not a camera and an agent that does not exist both give 0, but only the
    // first leaves a message, so the count below is 1.
    EXPECT_EQ(Eval("CameraGetFOV(rock)"), "0");
    EXPECT_EQ(Eval("CameraGetFOV('nobody')"), "0");
    EXPECT_EQ(capture.Count("Agent \"Rock\" is not a camera."), 1);

    // Straight ahead lands in the middle of the screen, at its depth.
    Run("p = CameraGetScreenPosFromWorldPos(a, {x = 0, y = 0, z = 4})");
    // Screen positions are fractions of the screen, not pixels: the middle of 800 by 600 is 0.5,
    // 0.5. The z of 4 is the distance in front of the camera.
    EXPECT_EQ(Eval("p.x .. ' ' .. p.y .. ' ' .. p.z"), "0.5 0.5 4");
    EXPECT_EQ(Eval("CameraGetScreenPosFromWorldPos(rock, {x = 0, y = 0, z = 4})"), "nil");
    // An unknown agent yields no return value at all, while Rock above yields a nil. Only
    // select('#', ...) can tell these apart.
    EXPECT_EQ(Eval("select('#', CameraGetScreenPosFromWorldPos('nobody', {x = 0, y = 0, z = 4}))"), "0");
}

TEST_F(ScriptCameraTest, NavigationKeysAreWrittenOnAnyAgent)
{
    // The target is stored as the agent's name. An unknown target writes nothing, so B must not
    // have the key afterwards.
    Run("CameraSetNavTarget(a, rock) CameraSetNavTarget(b, 'nobody')");
    // The arguments are read by Lua's number rules: the text '5' becomes 5, and the table, which
    // is no number, becomes 0, so the home position is (4, 5, 0).
    Run("CameraSetNavTargetOffset(rock, 1, 2, 3) CameraSetNavHome(a, 4, '5', {})");
    Run("CameraSetNavResetOnActivate(a, 0)");
    PropertySet* props = Agent::FindAgent(Symbol("A"))->GetProps();
    String target;
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Target Agent"), &target, false));
    EXPECT_EQ(target, String("Rock"));
    EXPECT_FALSE(Agent::FindAgent(Symbol("B"))->GetProps()->ExistKey(Symbol("NavCam - Target Agent"), false));
    Vector3 home;
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Home Position"), &home, false));
    EXPECT_EQ(home, Vector3(4, 5, 0));
    Vector3 offset;
    EXPECT_TRUE(
        Agent::FindAgent(Symbol("Rock"))->GetProps()->GetKeyValue(Symbol("NavCam - Target Offset"), &offset, false));
    EXPECT_EQ(offset, Vector3(1, 2, 3));
    bool reset = false;
    EXPECT_TRUE(props->GetKeyValue(Symbol("NavCam - Reset on Activate"), &reset, false));
    EXPECT_TRUE(reset) << "0 is true";

    // A camera without a navigation camera counts as settled.
    EXPECT_EQ(Eval("CameraGetSettled(a)"), "true");
    EXPECT_EQ(Eval("CameraGetSettled('nobody')"), "true");
    // CameraSettle returns nothing, also for a camera that has no navigation camera to settle.
    EXPECT_EQ(Eval("select('#', CameraSettle(a, false))"), "0");
}

TEST_F(ScriptCameraTest, NavigationModeTakesTheScriptModesByName)
{
    // The stored numbers are written out rather than taken from the enumeration, so renumbering a
    // mode makes this test fail.
    const struct {
        const char* mName;
        int32_t mValue;
    } kModes[] = {
        {"eNone", 1},
        {"eLookAt", 2},
        {"eOrbit", 3},
        {"eAnimation_Track", 4},
        {"eAnimation_Time", 5},
        {"eAnimation_Pos_ProceduralLookAt", 6},
    };
    for (const auto& mode : kModes) {
        Run(std::string("CameraSetNavMode(a, '") + mode.mName + "')");
        EXPECT_EQ(NavMode(), mode.mValue) << mode.mName;
    }
    // The key must hold the enumeration type and not a plain integer; NavMode reads it as that
    // type and would otherwise report 0.
    EXPECT_EQ(PropsOf("A")->GetKeyType(Symbol("NavCam - Mode")), MetaClassDescriptionStore<NavCamEnumMode>::Get());

    // The engine's own modes, other letters, other texts and no text at all
    // leave the key as it was, without a message.
    Run("CameraSetNavMode(a, 'eOrbit')");
    // Each argument starts from eOrbit, stored as 3. If case were ignored, 'elookat' would turn it
    // into 2; if a refused text fell back to the first mode, the result would be 1.
    for (const char* argument : {"'eScenePosition'", "'eDynamicConversationCamera'", "'elookat'", "''",
                                 "'eOrbit\\0'", "3", "nil", "{}"}) {
        Run(std::string("CameraSetNavMode(a, ") + argument + ")");
        EXPECT_EQ(NavMode(), 3) << argument;
    }
    // B never had a mode, so a refused name must leave the key absent and not create it with a
    // default. The unknown agent is passed over without a "not found" message.
    Run("CameraSetNavMode(b, 'eScenePosition') CameraSetNavMode('nobody', 'eOrbit')");
    EXPECT_FALSE(PropsOf("B")->ExistKey(Symbol("NavCam - Mode"), false));
    EXPECT_EQ(capture.Count("not found"), 0);

    // Any agent takes the key.
    Run("CameraSetNavMode(rock, 'eNone')");
    NavCamEnumMode rockMode;
    EXPECT_TRUE(PropsOf("Rock")->GetKeyValue(Symbol("NavCam - Mode"), &rockMode, false));
    EXPECT_EQ(rockMode.mVal, NavCamEnumMode::eNone);
}

TEST_F(ScriptCameraTest, NavigationChoreHoldsOnlyAChoreThatExists)
{
    // Only the chore is cached; there is no "walk.anm". The lookup below can therefore succeed
    // only through the changed extension.
    mCache->AddCachedObject<Chore>(String("walk.chore"), new Chore());
    const Symbol key("NavCam - Animation");
    AnimOrChore animation;

    Run("CameraSetNavChore(a, 'walk.anm')");
    ASSERT_TRUE(PropsOf("A")->GetKeyValue(key, &animation, false));
    EXPECT_EQ(animation.mhChore.GetObjectName(), String("walk.chore")) << "the name takes the chore's extension";
    EXPECT_TRUE(animation.mhAnim.IsEmpty());
    EXPECT_EQ(PropsOf("A")->GetKeyType(key), MetaClassDescriptionStore<AnimOrChore>::Get());

    // A chore that cannot be had empties the key: no name, no object.
    Run("CameraSetNavChore(a, 'missing')");
    // The key is still there after the failed lookup, so it was emptied rather than removed, and
    // the earlier walk.chore is not kept.
    ASSERT_TRUE(PropsOf("A")->GetKeyValue(key, &animation, false));
    EXPECT_TRUE(animation.mhChore.IsEmpty());
    EXPECT_TRUE(animation.mhAnim.IsEmpty());

    // Another kind of script object is refused by the argument reader.
    Run("CameraSetNavChore(b, 'walk') CameraSetNavChore(b, rock)");
    // The first call gives B a valid chore and the second passes an agent object. The refusal is
    // reported once, and the call still writes the key, replacing the chore with an empty value.
    EXPECT_EQ(capture.Count("ScriptObject is not of requested type."), 1);
    ASSERT_TRUE(PropsOf("B")->GetKeyValue(key, &animation, false));
    EXPECT_TRUE(animation.mhChore.IsEmpty());

    // Without a chore argument the key is written empty, on any agent.
    Run("CameraSetNavChore('nobody', 'walk') CameraSetNavChore(rock)");
    ASSERT_TRUE(PropsOf("Rock")->GetKeyValue(key, &animation, false));
    EXPECT_TRUE(animation.mhChore.IsEmpty());
}

TEST_F(ScriptCameraTest, SettlingRunsTheNavigationCameraAtOnce)
{
    Run("n = AgentCreate('N', 'navcam.prop', {x = 0, y = 1, z = -5}) CameraPush(n)");
    // The navigation camera exists because navcam.prop inherits its module set. The lookup returns
    // null for an agent without one, so it is checked before the fields are used.
    NavCam* camera = NavCam::Find(Agent::FindAgent(Symbol("N")));
    ASSERT_NE(camera, nullptr);
    // The moving flag is set by hand, which makes the camera count as unsettled without running
    // any frames.
    camera->mbMoving = true;
    EXPECT_EQ(Eval("CameraGetSettled(n)"), "false");
    // A false flag is stored and nothing runs.
    Run("CameraSettle(n, false)");
    EXPECT_FALSE(camera->mbResetPending);
    EXPECT_TRUE(camera->mbMoving);
    // The flag is read only with exactly two arguments: this settles, and the
    // reset snaps the camera to its goal.
    Run("CameraSettle(n, false, 1)");
    // The third argument makes the false flag ignored, so the call settles the camera at once: a
    // reset is recorded and the movement ends before the script call returns.
    EXPECT_TRUE(camera->mbResetPending);
    EXPECT_FALSE(camera->mbMoving);
    EXPECT_EQ(Eval("CameraGetSettled(n)"), "true");
}

} // namespace
