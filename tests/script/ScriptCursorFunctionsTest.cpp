// The cursor, rollover and agent screen functions through a game window of
// the test's own (an 800 × 600 client, or 1280 × 1024 letterboxed to 16:9),
// wired as the engine wires them: picking the nearer agent and the higher
// scene priority, the clamped cursor position, roll-on functions given the
// agent's proxy, missing cursors reported, the rollover switches, and the
// box queries.
#include "ScriptFolderFixture.h"
#include "GameApp/EngineHooks.h"
#include "GameApp/GameEngine.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/GameWindow.h"
#include "platform/InputMapper.h"
#include "render/RenderEngine.h"
#include "scene/Agent.h"
#include "scene/AgentModuleRegistry.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/Cursor.h"
#include "scene/Rollover.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"

namespace {

// A window held in plain fields replaces the system's: its cursor, rectangles and letterbox switch
// can be set by a test, and its confinement read back. SetUp connects the cursor and camera hooks
// to it, creates two scenes, and puts a camera at the origin with two pickable boxes straight
// ahead at z 5 and z 8. Tests then move cursor or agents by script and compare which agent is
// picked and what the cursor reports. The hooks are global and call into the window, so TearDown
// resets them before it deletes it.
class TestWindow : public GameWindow {
public:
    int32_t GetCursorDeviceCount() const override { return 1; }
    // There is one cursor position, whatever device number is passed.
    Point GetCursorPos(int32_t) const override { return mCursor; }
    void SetCursorPosition(int32_t, int32_t x, int32_t y) override { mCursor = Point{x, y}; }
    Rect GetDisplayRect() const override { return mClient; }
    // Confinement is noted as text, either a word or the four edges, so that a test can compare it
    // with one string.
    void ConfineCursorToWindow(bool confine) override { mConfined = confine ? "window" : "free"; }
    void ConfineCursor(int32_t l, int32_t t, int32_t r, int32_t b) override
    {
        mConfined = std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
    }

    Rect mClient{0, 0, 800, 600};
    // Counts only while mbForced is set; otherwise the hook in SetUp gives the client rectangle as
    // the viewport.
    Rect mViewport{0, 0, 800, 600};
    bool mbForced = false;
    Point mCursor;
    std::string mConfined;
};

TestWindow* Window()
{
    // The cast holds because SetUp creates a TestWindow and no other kind. It may be used only
    // between that line and the delete in TearDown.
    return static_cast<TestWindow*>(GameWindow::GetCurrent());
}

// Created scenes are written to a scratch game data folder.
class ScriptCursorTest : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptCursorTest() : ScriptFolderFixture("script_cursor") {}
    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        Mount();
        // No pointer is kept: the new window is reached through GameWindow::GetCurrent, and
        // TearDown deletes it from there.
        new TestWindow();
        GameEngine::ConnectCursors();
        CameraDisplay& display = CameraDisplay::Get();
        // The hooks look the window up at each call and copy nothing here, so a test can change
        // the rectangles later on.
        display.mpGetWindowClientRect = [](Rect& rect) {
            rect = Window()->mClient;
            return true;
        };
        display.mpGetViewportRect = [](Rect& rect) {
            rect = Window()->mbForced ? Window()->mViewport : Window()->mClient;
        };
        display.mpIsAspectRatioForced = [] { return Window()->mbForced; };
        display.mpGetAspectRatio = [] { return 16.0f / 9.0f; };
        Cursor::EnsureDefaultCursor();

        AddSet("plain.prop", nullptr);
        // Both scenes are made from this set and so start with equal priority 0; a test can then
        // raise one above the other.
        ScriptTest::AddKey<int32_t>(*AddSet("module_scene.prop", nullptr), "Scene Render Priority", 0);
        Camera::CreateModuleProps(*AddSet("module_camera.prop", nullptr));
        Selectable::CreateModuleProps(*AddSet("module_selectable.prop", nullptr));
        Rollover::CreateModuleProps(*AddSet("module_rollover.prop", nullptr));
        PropertySet* sign = AddSet("sign.prop", "module_selectable.prop");
        // A second parent beside the selectable module, so agents made from sign.prop can be
        // picked and have the rollover keys as well.
        sign->AddParent(Handle<PropertySet>(String("module_rollover.prop")), false);
        AgentModuleRegistry::Initialize();
        Run("SceneCreate('Yard.scene', 'module_scene.prop') SceneCreate('Shed.scene', 'module_scene.prop')");
        Run("SceneOpen('Yard', 'tostring') SceneAdd('Shed')");
        // SceneOpen and SceneAdd leave requests that are carried out here. The agents created next
        // need both the order and the open scene.
        Scene::ProcessSceneRequests();
        // Both signs stand on the camera's axis, so the centre of the screen meets both and
        // distance decides. Tests rely on these positions in their expected numbers.
        Run("eye = AgentCreate('Eye', 'module_camera.prop', {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, 'Yard') "
            "CameraPush(eye) "
            "near = AgentCreate('Near', 'sign.prop', {x = 0, y = 0, z = 5}, {x = 0, y = 0, z = 0}, 'Yard') "
            "far = AgentCreate('Far', 'sign.prop', {x = 0, y = 0, z = 8}, {x = 0, y = 0, z = 0}, 'Yard')");
        // A vector as text, rounded and without negative zeros.
        Run("function R(v) return string.format('%.4g %.4g %.4g', v.x + 0, v.y + 0, v.z + 0) end");
    }
    void TearDown() override
    {
        // Scenes and their agents go first, while the module properties and the cursors they may
        // use still exist.
        Scene::RemoveAll();
        Scene::ClearRequests();
        ScriptFolderFixture::TearDown();
        AgentModuleRegistry::ReleaseModuleProperties();
        Cursor::DeleteAll();
        // Assigning a newly constructed object drops the hooks, so later tests do not call into a
        // window that is gone.
        Cursor::GetWindow() = Cursor::Window();
        GameWindow::GetHooks() = GameWindow::Hooks();
        InputMapper::SetCursorUpdate(nullptr);
        EngineHooks::Get() = EngineHooks();
        RenderEngine::Get().mpReleaseCursorHandles = nullptr;
        CameraDisplay::Get() = CameraDisplay();
        // Comes last because the hooks reset above reach this window through GetCurrent.
        delete GameWindow::GetCurrent();
    }
    // The picked agent's name, "nil" for none.
    std::string Picked(const std::string& position)
    {
        // The function is called on the spot, so the pick is made once, and its 'and' returns nil
        // for no agent without asking for a name.
        return Value("(function(a) return a and AgentGetName(a) end)(AgentAtScreenPos(" + position + "))");
    }
};

TEST_F(ScriptCursorTest, AgentAtScreenPosFollowsThePickingRules)
{
    // Computed from the rules: the eye at the origin looks down +z; boxes are
    // unit cubes; the centre pixel's ray enters Near at z 4.5, Far at 7.5.
    struct Case {
        const char* mpSetUp;
        const char* mpPosition;
        const char* mpExpected;
    };
    // Each cube reaches half a unit from its centre. With Near moved to 9 its face is at 8.5,
    // behind Far's at 7.5, so Far is picked. With Far moved to 5.2 its face is at 4.7, still
    // behind Near's at 4.5.
    const Case kCases[] = {
        {"", "{x = 0.5, y = 0.5}", "Near"},
        {"AgentSetPos(near, {x = 0, y = 0, z = 9})", "{x = 0.5, y = 0.5}", "Far"},
        {"AgentSetPos(far, {x = 0, y = 0, z = 5.2})", "{x = 0.5, y = 0.5}", "Near"},
        {"", "{x = 0.1, y = 0.1}", "nil"},
        {"AgentHide(near, true)", "{x = 0.5, y = 0.5}", "Far"},
        // A scene of higher priority wins though its agent is farther.
        {"s = AgentCreate('ShedEye', 'module_camera.prop', {x = 0, y = 0, z = 0}, {x = 0, y = 0, z = 0}, 'Shed') "
         "CameraPush(s)  AgentCreate('Back', 'sign.prop', {x = 0, y = 0, z = 30}, {x = 0, y = 0, z = 0}, 'Shed') "
         "AgentSetProperty(SceneGetSceneAgent('Shed'), 'Scene Render Priority', 2)",
         "{x = 0.5, y = 0.5}", "Back"},
        {"AgentSetProperty(SceneGetSceneAgent('Yard'), 'Scene Render Priority', 3)", "{x = 0.5, y = 0.5}", "Near"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpSetUp);
        Run(c.mpSetUp);
        PropertySet::UpdateAll();
        const std::string picked = Picked(c.mpPosition);
        EXPECT_EQ(picked, c.mpExpected);
        // Positions and visibility are put back for the next row, but the scene priorities are
        // not. The last row depends on that: Yard needs 3 to beat the 2 that the row before gave
        // to Shed.
        Run("AgentSetPos(near, {x = 0, y = 0, z = 5}) AgentSetPos(far, {x = 0, y = 0, z = 8}) AgentHide(near, false)");
    }
    // Lua's AgentGetName(nil) gives nil; nothing at all is also nil.
    EXPECT_EQ(Value("AgentAtScreenPos({x = 0.9, y = 0.9})"), "nil");
}

TEST_F(ScriptCursorTest, CursorSetPosClampsAndTheLetterboxedCentreIsPicked)
{
    // The position is limited to the range 0 to 1 before scaling, so 1.5 and -0.2 become 1 and 0,
    // or pixels 800 and 0.
    Run("CursorSetPos({x = 1.5, y = -0.2}) p = CursorGetDevicePos()");
    EXPECT_EQ(Value("R(p)"), "800 0 0");
    EXPECT_EQ(Window()->mCursor.mX, 800) << "the system cursor moved too";
    // In pixels this is 200 and 300; turned back into fractions it must give the same position.
    Run("CursorSetPos({x = 0.25, y = 0.5}) q = CursorGetPos()");
    EXPECT_EQ(Value("R(q)"), "0.25 0.5 0");

    Window()->mClient = Rect(0, 0, 1280, 1024);
    // At 16:9 a width of 1280 has a height of 720. The remaining 304 rows are split into bars of
    // 152, so the picture runs from 152 to 872.
    Window()->mViewport = Rect(0, 152, 1280, 872);
    Window()->mbForced = true;
    // The rectangles changed behind the camera's back, so its projection has to be computed again
    // before a pick.
    Camera::UpdateAllProjections();
    // The centre is the same for client and viewport, since 152 + 720 / 2 is 512, half of 1024.
    Run("CursorSetPos({x = 0.5, y = 0.5}) p = CursorGetDevicePos()");
    EXPECT_EQ(Value("R(p)"), "640 512 0");
    EXPECT_EQ(Picked("{x = 0.5, y = 0.5}"), "Near");
    EXPECT_EQ(Value("AgentGetName(AgentAtCursorPos())"), "Near");
    // The two arguments passed in come back as results 1 and 2, which makes the agent the third.
    EXPECT_EQ(Value("AgentGetName(select(3, AgentAtCursorPos(4, 'x')))"), "Near") << "its arguments come first";
    EXPECT_EQ(Value("AgentGetName(CursorGetAgent())"), "Near");
    EXPECT_EQ(Value("AgentIsUnderCursor(far)"), "true") << "geometry only: Far is behind Near";
    EXPECT_EQ(Value("R(CursorGetPointOnAgent(near))"), "0 0 4.5") << "the cursor's ray is the picking ray";
    // In the corner the cursor's ray misses both boxes, so neither the pick nor the test of a
    // single agent succeeds.
    Run("CursorSetPos({x = 0, y = 0})");
    EXPECT_EQ(Value("AgentAtCursorPos()"), "nil");
    EXPECT_EQ(Value("AgentIsUnderCursor(near)"), "false");
}

TEST_F(ScriptCursorTest, RollOnGetsTheAgentsProxyAndADeletedAgentReachesNothing)
{
    // The log gets ' same' only if the callback's argument equals the global near, so a different
    // proxy for the same agent would be noticed.
    Run("log = '' function On(a) log = log .. 'on ' .. AgentGetName(a) .. (a == near and ' same' or '') .. ';' end "
        "function Off(a) log = log .. 'off ' .. AgentGetName(a) .. ';' end "
        "RolloverSetRolledOnCallback('On') RolloverSetRolledOffCallback('Off', 0) "
        "CursorHide(false) CursorSetPos({x = 0.5, y = 0.5})");
    EXPECT_EQ(Value("CursorHidden()"), "false");
    // Two draws over the same agent must give one entry: the callback reports a change, not each
    // frame.
    Cursor::DrawCursors();
    Cursor::DrawCursors();
    EXPECT_EQ(Global("log"), "on Near same;");
    Run("AgentDestroy(near) log = ''");
    Scene::ProcessSceneRequests();
    // AgentDestroy only marks the agent. Every scene's pending deletions are carried out here, so
    // that the agent is gone before the cursor is asked about it.
    for (Scene* scene = Scene::GetSceneList().GetHead(); scene != nullptr; scene = Scene::GetSceneList().GetNext(scene))
        scene->ProcessPendingDeletes();
    EXPECT_EQ(Cursor::GetDefaultCursor()->GetRolledOverAgent(), nullptr);
    Cursor::DrawCursors();
    EXPECT_EQ(Global("log"), "on Far;") << "no roll-off for the deleted agent";
    // Forgotten: the next overlay rolls on again.
    Run("log = '' RolloverResetStatus()");
    // The cursor is still over Far, so only the reset can be the reason for a second roll-on.
    Cursor::DrawCursors();
    EXPECT_EQ(Global("log"), "on Far;");
}

TEST_F(ScriptCursorTest, MissingCursorsAndOddArgumentsAreReported)
{
    // Both functions give nil for a missing cursor, but CursorHidden does so silently while
    // CursorIsEnabled reports it.
    EXPECT_EQ(Value("CursorHidden(7)"), "nil");
    EXPECT_EQ(capture.Count("does not exist"), 0);
    EXPECT_EQ(Value("CursorIsEnabled(7)"), "nil");
    EXPECT_EQ(capture.Count("Cursor 7 does not exist"), 1);
    Run("RolloverSetRolledOffCallback('Off', 5) RolloverSetRolledOnCallback('On', -1)");
    EXPECT_EQ(capture.Count("Cursor 5 does not exist"), 1);
    EXPECT_EQ(capture.Count("Cursor -1 does not exist"), 1);
    // The call for cursor -1 must not have set its function on the default cursor instead.
    EXPECT_TRUE(Cursor::GetDefaultCursor()->GetRolledOnCallback().empty());
    Run("CursorHide(true, 3) CursorSetSize(40, 1)");
    EXPECT_EQ(capture.Count("Cursor 3 does not exist"), 1);
    EXPECT_EQ(capture.Count("Cursor 1 does not exist"), 1);

    Run("CursorConfine(false)");
    EXPECT_EQ(Window()->mConfined, "free");
    Run("CursorConfine(1)");
    EXPECT_EQ(Window()->mConfined, "free") << "a number does nothing";
    // The corners are fractions of the 800 by 600 client: 0.5 and 0 give 400 and 0, while 1 and
    // 0.5 give 800 and 300.
    Run("CursorConfine({x = 0.5, y = 0}, {x = 1, y = 0.5})");
    EXPECT_EQ(Window()->mConfined, "400,0,800,300");
    Run("CursorConfine(1, 2, 3)");
    EXPECT_EQ(capture.Count("Too many arguments:  3"), 1);

    Run("CursorSetColor(0.5, 0.25, 1, 0.75) CursorSetOffset(3, 4) CursorSetSize(40)");
    const Cursor* cursor = Cursor::GetDefaultCursor();
    EXPECT_EQ(cursor->GetColor(), Color(0.5f, 0.25f, 1.0f, 0.75f));
    EXPECT_EQ(cursor->GetOffset(), Vector2(3.0f, 4.0f));
    EXPECT_FLOAT_EQ(cursor->GetSize(), 40.0f);
    Run("CursorSetAtScreenCenter() c = CursorGetDevicePos()");
    EXPECT_EQ(Value("R(c)"), "400 300 0");
    // An unknown scene is reported and gives a zero vector. The same call for Yard below gives +z,
    // the way its camera looks.
    Run("d = ScreenPosToWorldDir({x = 0.5, y = 0.5}, 'Nowhere')");
    EXPECT_EQ(capture.Count("Invalid Scene"), 1);
    EXPECT_EQ(Value("R(d)"), "0 0 0");
    Run("d = ScreenPosToWorldDir({x = 0.5, y = 0.5}, 'Yard')");
    EXPECT_EQ(Value("R(d)"), "0 0 1");
}

TEST_F(ScriptCursorTest, RolloverSwitchesCopyFromTheRolloverOrTheSceneSet)
{
    // Written to the set that near was made from, not to the agent's own properties, so reading it
    // through near tests the lookup in parents.
    Run("PropertySet('sign.prop', 'Rollover Text', 'Read me')");
    EXPECT_EQ(Value("RolloverGetText(near)"), "Read me") << "found in a parent";
    EXPECT_EQ(Value("RolloverGetText(eye)"), "nil");
    // Without the key anywhere nothing changes.
    Run("RolloverEnableTextColor(near, true)");
    EXPECT_EQ(Value("PropertyExists(AgentGetProperties(near), 'Text Color')"), "true")
        << "the module's default rollover colour is copied";
    // The eye comes from the camera module and has no rollover colour, so there is nothing to copy
    // and no key is made.
    Run("RolloverEnableTextColor(eye, true)");
    EXPECT_EQ(Value("PropertyExists(AgentGetProperties(eye), 'Text Color')"), "false");
    Run("RolloverEnableTextColor(near, false)");
    EXPECT_EQ(Value("PropertyGet(AgentGetProperties(near), 'Text Color').g"), "0") << "no scene colour: unchanged";
}

TEST_F(ScriptCursorTest, SelectionBoxQueries)
{
    // Corner 0 has x 0.5 and corner 7 has -0.5; joined as text they read 0.5-0.5.
    EXPECT_EQ(Value("AgentGetCorner(near, 0).x .. AgentGetCorner(near, 7).x"), "0.5-0.5");
    // Corner numbers lose their fraction, so 2.9 means corner 2. The corners are relative to the
    // agent: z is 0.5 here, though near stands at z 5.
    Run("c = AgentGetCorner(near, 1) d = AgentGetCorner(near, 2.9)");
    EXPECT_EQ(Value("R(c)"), "-0.5 0.5 0.5");
    EXPECT_EQ(Value("R(d)"), "0.5 -0.5 0.5");
    EXPECT_EQ(Value("AgentGetSelectionCenter(near, true).z"), "5");
    EXPECT_EQ(Value("AgentGetSelectionCenter(near, true, 1).z"), "0") << "three arguments: the agent's frame";
    EXPECT_EQ(Value("AgentContaining(near, near)"), "true");
    EXPECT_EQ(Value("AgentCollide(near, far)"), "false");
    // Far now reaches from 5.5 to 6.5 and Near from 4.5 to 5.5, so they share just the plane at
    // 5.5, and that counts as a collision.
    Run("AgentSetPos(far, {x = 0, y = 0, z = 6})");
    EXPECT_EQ(Value("AgentCollide(near, far)"), "true") << "touching boxes";
    EXPECT_EQ(Value("AgentContaining(near, far)"), "false");
    // An agent that does not exist gives a scale of 1, not nil.
    EXPECT_EQ(Value("AgentGetPixelScale('Nobody')"), "1");
    EXPECT_EQ(Value("AgentIsOnScreen(near)"), "true");
    EXPECT_EQ(Value("AgentIsOnScreen(eye)"), "false") << "no box";
    Run("p = AgentGetScreenPos(near)");
    // Rounded to whole hundredths, so small errors in the projection do not matter.
    EXPECT_EQ(Value("math.floor(p.x * 100 + 0.5) .. ' ' .. math.floor(p.y * 100 + 0.5)"), "50 50");
    // The cursor's ray meets the box on its near face; beside it, nothing.
    Run("CursorSetPos({x = 0.5, y = 0.5}) h = CursorGetPointOnAgent(near)");
    EXPECT_EQ(Value("R(h)"), "0 0 4.5");
    Run("CursorSetPos({x = 0, y = 0}) h = CursorGetPointOnAgent(near)");
    EXPECT_EQ(Value("R(h)"), "0 0 0");
    // Near now reaches from -0.3 to 0.7 in z, which puts the eye at the origin inside its box.
    Run("AgentSetPos(near, {x = 0, y = 0, z = 0.2}) h = CursorGetPointOnAgent(near)");
    EXPECT_EQ(Value("R(h)"), "0 0 0") << "the camera inside: its own position";
    // With the cursor in the centre, the ray starts at the eye and runs straight along +z.
    Run("CursorSetPos({x = 0.5, y = 0.5}) o = CursorGet3DOrigin('Yard') r = CursorGet3DDirection('Yard')");
    EXPECT_EQ(Value("R(o) .. ', ' .. R(r)"), "0 0 0, 0 0 1");
}

} // namespace
