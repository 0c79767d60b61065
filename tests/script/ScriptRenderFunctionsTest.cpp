// The render module and the system module's viewport functions over a
// recording render device (a 1024 × 768 back buffer unless a case changes
// it) and a game window of the test's own: the renderer switches, quality
// levels, display modes without duplicates, the screen size and its
// preferences, aspect ratios, and positions between the window and the
// letterboxed viewport.
#include "ScriptTestSupport.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/GameWindow.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/gfx/recording/RecordingDriver.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderStateBlock.h"
#include "render/Z4EffectTypes.h"

#include <algorithm>
#include <memory>

namespace {

class TestWindow : public GameWindow {
public:
    int32_t GetCursorDeviceCount() const override { return 1; }
    Point GetCursorPos(int32_t) const override { return Point{}; }
    Rect GetDisplayRect() const override { return mClient; }

    Rect mClient{0, 0, 1024, 768};
};

// The engine hooks set in SetUp are lambdas without captures, so what they hand out has to live at
// file level. This points at the running test's mPrefs and is null between tests.
PropertySet* sPrefs = nullptr;
// The client rectangle reported to the engine. It is separate from TestWindow::mClient, and a test
// that resizes the window has to change both.
Rect sClient{0, 0, 1024, 768};

// Fixture that puts a recording driver under the real render device, so tests can check both the
// answers scripts get and the driver calls they cause. Device, engine hooks and quality level are
// static, so SetUp saves or resets them and TearDown puts them back.
class ScriptRenderTest : public ScriptTest::ScriptStateFixture {
protected:
    void SetUp() override
    {
        ScriptStateFixture::SetUp();
        Z4SamplerStateBlock::InitLayout();
        RenderDevice::ResetForTests();
        ObjCacheMgr::SetRenderSkipFrames(0);
        // Shared between the fixture and each driver the override makes, so that the trace and the
        // profile stay reachable when StartDevice replaces the device.
        mpControl = std::make_shared<Gfx::RecordingControl>();
        Gfx::SetDriverOverride([control = mpControl]() -> std::unique_ptr<Gfx::Driver> {
            return std::make_unique<Gfx::RecordingDriver>(control);
        });
        // Copied before the engine is overwritten with a default one, which leaves the two hooks
        // below as the only ones this fixture adds.
        mSavedEngine = RenderEngine::Get();
        RenderEngine& engine = RenderEngine::Get();
        engine = RenderEngine();
        sPrefs = &mPrefs;
        engine.mpGetPreferences = [] { return sPrefs; };
        engine.mpGetGameWindowClientRect = [](int32_t& l, int32_t& t, int32_t& r, int32_t& b) {
            l = sClient.mLeft;
            t = sClient.mTop;
            r = sClient.mRight;
            b = sClient.mBottom;
            return true;
        };
        mSavedQuality = Z4EffectTypes::GetQualityLevel();
        // Comes after the driver override and the hooks, because starting the device needs both in
        // place.
        StartDevice(1024, 768);
        // Not owned by a smart pointer: TearDown deletes whatever GetCurrent() answers. A test
        // that has already deleted the window relies on that being null by then.
        mpWindow = new TestWindow();
        // Script helper that prints a vector with six significant digits. A vector without z
        // prints 0 there, so two- and three-component results compare in the same form.
        Run("function R(v) return string.format('%.6g %.6g %.6g', v.x, v.y, v.z or 0) end");
    }
    void TearDown() override
    {
        delete GameWindow::GetCurrent();
        RenderDevice::ResetForTests();
        Gfx::SetDriverOverride(nullptr);
        RenderEngine::Get() = mSavedEngine;
        sPrefs = nullptr;
        // The viewport test enlarges this rectangle, and the next test must start from the usual
        // size again.
        sClient = Rect(0, 0, 1024, 768);
        ObjCacheMgr::SetRenderSkipFrames(0);
        Z4EffectTypes::SetQualityLevel(mSavedQuality);
        ScriptStateFixture::TearDown();
    }

    // Restarts the device in windowed mode with a back buffer of the given size. It also serves to
    // make the device read a changed driver profile. A failed start leaves this helper alone, not
    // the calling test.
    void StartDevice(uint32_t width, uint32_t height)
    {
        RenderDevice::ResetForTests();
        const bool yes = true;
        const Vector2 size{float(width), float(height)};
        mPrefs.SetKeyValue<bool>(Symbol("Windowed"), &yes, true);
        mPrefs.SetKeyValue<Vector2>(Symbol("Window Size"), &size, true);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // Cleared so that a pending reset seen later was asked for by the test itself.
        RenderDevice::mbResetPending = false;
    }

    // Counts the trace lines that begin with the prefix, from index "from" on. Callers take
    // Lines().size() as a mark before acting, so that earlier driver calls are left out.
    size_t CountTrace(size_t from, const char* prefix) const
    {
        const auto& lines = mpControl->mTrace.Lines();
        return size_t(std::count_if(lines.begin() + std::ptrdiff_t(from), lines.end(),
                                    [&](const std::string& line) { return line.rfind(prefix, 0) == 0; }));
    }

    PropertySet mPrefs;
    std::shared_ptr<Gfx::RecordingControl> mpControl;
    RenderEngine mSavedEngine;
    // Borrowed pointer, dangling once a test has deleted the current window.
    TestWindow* mpWindow = nullptr;
    int32_t mSavedQuality = 9;
};

// The rows run in order on one script state and build on each other, so moving a row can change
// the expected answers of those after it.
TEST_F(ScriptRenderTest, SwitchesAndLevels)
{
    struct Case {
        const char* mpScript;
        const char* mpExpression;
        const char* mpExpected;
    };
    // The first RenderSetAspectRatio(2.35) has no visible effect, and 1024 / 768 = 1.333333 is
    // still reported. After the forcing call, which works even with false, the answer is 16 / 9,
    // and from then on 2.35 is taken and survives the refused values.
    const Case kCases[] = {
        {"", "RenderIsRendering()", "true"},
        {"RenderEnable(false)", "RenderIsRendering()", "false"},
        {"RenderEnable(true)", "RenderIsRendering()", "true"},
        // The delay only grows (until frames are skipped).
        {"RenderDelay(3) RenderDelay(1)", "RenderIsRendering()", "false"},
        // Any level is kept; the answer is always true.
        {"ok = RenderSetCurQualityLevel(12)", "tostring(ok) .. RenderGetCurQualityLevel()", "true12"},
        {"RenderSetCurQualityLevel(4)", "RenderGetCurQualityLevel()", "4"},
        {"RenderSetCurQualityLevel(6.7)", "RenderGetCurQualityLevel()", "6"},
        // The aspect ratio: the back buffer's until forced.
        {"RenderSetAspectRatio(2.35)", "string.format('%.7g', RenderGetAspectRatio())", "1.333333"},
        {"RenderForce_16_by_9_AspectRatio(false)", "string.format('%.8g', RenderGetAspectRatio())", "1.7777778"},
        {"RenderSetAspectRatio(2.35)", "string.format('%.3g', RenderGetAspectRatio())", "2.35"},
        // Ratios that are not finite and positive are refused.
        {"RenderSetAspectRatio(-1)", "string.format('%.3g', RenderGetAspectRatio())", "2.35"},
        {"RenderSetAspectRatio(0)", "string.format('%.3g', RenderGetAspectRatio())", "2.35"},
        {"RenderSetAspectRatio(0/0)", "string.format('%.3g', RenderGetAspectRatio())", "2.35"},
        {"RenderSetAspectRatio(1/0)", "string.format('%.3g', RenderGetAspectRatio())", "2.35"},
        {"RenderSetAspectRatio()", "string.format('%.3g', RenderGetAspectRatio())", "2.35"},
        {"", "R(RenderGetScreenResolution())", "1024 768 0"},
        {"", "RenderGetQualityLevel()", "0"},
        {"ScreenShot('x.png') RenderSetRebootTexture(1) RenderSetIphoneEmulation(true) ResetShaderEmulation()"
         " RenderSetFXToonRenderingQuality(2)",
         "select('#', ScreenShot('y'))", "0"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpScript);
        Run(c.mpScript);
        EXPECT_EQ(Value(c.mpExpression), c.mpExpected) << c.mpExpression;
    }
    // One message for each refused ratio: -1, 0, not-a-number, infinity and the missing argument.
    EXPECT_EQ(capture.Count("RenderDevice::SetForcedAspectRatio: aspect ratio"), 5);
    // Still the 3 from the delay row: RenderDelay(1) did not lower it, and no frame has been drawn
    // to use it up.
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 3);
    // Fractions are cut.
    ObjCacheMgr::SetRenderSkipFrames(0);
    Run("RenderDelay(2.9)");
    EXPECT_EQ(ObjCacheMgr::GetRenderSkipFrames(), 2);
    ObjCacheMgr::SetRenderSkipFrames(0);
    EXPECT_EQ(Value("RenderIsRendering()"), "true");
}

// The level is stored as given, while the outline mode is derived from it by a table that does not
// rise steadily. Levels outside 1 to 9, here 12 and -1, get mode 3, the same as the lowest levels.
TEST_F(ScriptRenderTest, CurrentQualityLevelsChooseTheScreenSpaceMode)
{
    const struct {
        int32_t level, mode;
    } kCases[] = {{1, 3}, {3, 3}, {4, 2}, {5, 0}, {6, 0}, {7, 1}, {8, 1}, {9, 0}, {12, 3}, {-1, 3}};
    for (const auto& c : kCases) {
        Run("RenderSetCurQualityLevel(" + std::to_string(c.level) + ")");
        EXPECT_EQ(Z4EffectTypes::GetOutlineMode(), c.mode) << c.level;
        EXPECT_EQ(Value("RenderGetCurQualityLevel()"), std::to_string(c.level));
    }
}

// Settings that reach the device's static members at once are checked there; those kept as
// preferences are read back from mPrefs.
TEST_F(ScriptRenderTest, SettingsOfTheRenderer)
{
    const struct {
        const char* mpArgument;
        // The mode runs against the argument: 0 and below give 2, 1 gives 1, 2 and above give 0.
        // With ties to even, 0.5 becomes 0 and so mode 2, while 1.5 becomes 2 and so mode 0.
        int32_t mode;
    } kShadows[] = {{"-1", 2}, {"0", 2}, {"1", 1}, {"2", 0}, {"7", 0},
                    // Read to the nearest integer, ties to even.
                    {"0.6", 1}, {"1.6", 0}, {"0.5", 2}, {"1.5", 0}};
    for (const auto& c : kShadows) {
        Run(std::string("RenderSetFXShadowsRenderingQuality(") + c.mpArgument + ")");
        EXPECT_EQ(RenderDevice::mFXShadowQuality, c.mode) << c.mpArgument;
    }

    Run("RenderAfterEffectsOnOff(false) RenderSetSelectDimAmountAE(0.25) RenderUseLightsRadiusForDistances(true)");
    EXPECT_FALSE(RenderDevice::mbAfterEffectsEnabled);
    EXPECT_EQ(RenderDevice::mSelectDimAmount, 0.25f);
    EXPECT_TRUE(RenderDevice::mbLightsRadiusForDistances);
    Run("RenderSetAgentSelectableAE('Nobody', true)"); // no agent: nothing

    // Anti-aliasing: stored raised to -1, in effect only after the reset.
    Run("RenderSetQualityLevel(-5)");
    int32_t stored = 0;
    ASSERT_TRUE(mPrefs.GetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), &stored, false));
    EXPECT_EQ(stored, -1);
    EXPECT_TRUE(RenderDevice::mbResetPending);
    // The level in use is still the old one, because the stored value waits for the pending reset.
    EXPECT_EQ(Value("RenderGetQualityLevel()"), "0");

    Run("RenderLightmaps(true)");
    // Both start as true, so the false values expected below can only have come from the
    // preferences.
    bool baseOnly = true;
    bool lightmapsOnly = true;
    ASSERT_TRUE(mPrefs.GetKeyValue<bool>(Symbol("Base Texture only"), &baseOnly, false));
    ASSERT_TRUE(mPrefs.GetKeyValue<bool>(Symbol("Lightmaps only"), &lightmapsOnly, false));
    EXPECT_FALSE(baseOnly);
    EXPECT_FALSE(lightmapsOnly);
    // Switching lightmaps off is stored as the "Base Texture only" preference being on.
    Run("RenderLightmaps(false)");
    ASSERT_TRUE(mPrefs.GetKeyValue<bool>(Symbol("Base Texture only"), &baseOnly, false));
    EXPECT_TRUE(baseOnly);

    // A picture that cannot be loaded draws and presents nothing.
    capture.Clear();
    // The length of the trace before the call, so that the loop below looks at new lines alone.
    const size_t presents = mpControl->mTrace.Lines().size();
    Run("RenderFullscreenTexture('missing.d3dtx', true)");
    EXPECT_FALSE(capture.Has("not available"));
    for (size_t i = presents; i < mpControl->mTrace.Lines().size(); ++i)
        EXPECT_EQ(mpControl->mTrace.Lines()[i].rfind("Present", 0), std::string::npos);
}

// Each tier adds three levels to those below it. Tier 0 still answers a table, an empty one, as
// pairs would raise an error on nil.
TEST_F(ScriptRenderTest, QualityLevelsOfferedPerHardwareTier)
{
    const struct {
        uint32_t tiers;
        const char* levels;
    } kCases[] = {{0, ""}, {1, "1 2 3 "}, {2, "1 2 3 4 5 6 "}, {3, "1 2 3 4 5 6 7 8 9 "}};
    // The pairs loop proves that every key equals its value, and the ipairs loop then lists the
    // levels in order from 1.
    Run("function Levels() local s = '' for k, v in pairs(RenderGetQualityLevels()) do "
        "assert(k == v) end for i, v in ipairs(RenderGetQualityLevels()) do s = s .. v .. ' ' end return s end");
    for (const auto& c : kCases) {
        // Set directly and without a restart, as the function reads the tier at each call.
        RenderDevice::mPixelShaderLevel = c.tiers;
        EXPECT_EQ(Value("Levels()"), c.levels) << c.tiers;
    }
}

// The size 800 × 600 appears at three refresh rates, the last one after another size, so comparing
// a mode with just its predecessor would list it twice.
TEST_F(ScriptRenderTest, DisplayModesAreListedOncePerSize)
{
    mpControl->mProfile.mModes = {{800, 600, 60, Gfx::eFormatX8R8G8B8}, {800, 600, 75, Gfx::eFormatX8R8G8B8},
                                  {1280, 720, 60, Gfx::eFormatX8R8G8B8}, {800, 600, 85, Gfx::eFormatX8R8G8B8}};
    // The device has to start again before it sees the modes put into the profile.
    StartDevice(1024, 768);
    Run("function Modes() local s = '' for i, v in ipairs(RenderGetDisplayResolutions()) do "
        "s = s .. v.x .. 'x' .. v.y .. ' ' end return s end");
    EXPECT_EQ(Value("Modes()"), "800x600 1280x720 ");
    EXPECT_EQ(Value("TestResolution(800, 600)"), "true");
    // Fractions are cut, so 1280.9 is tested as 1280.
    EXPECT_EQ(Value("TestResolution(1280.9, 720)"), "true");
    // The current back buffer's size does not count when the driver lists no such mode.
    EXPECT_EQ(Value("TestResolution(1024, 768)"), "false");

    delete GameWindow::GetCurrent();
    EXPECT_EQ(Value("TestResolution(800, 600)"), "false") << "no game window";

    mpControl->mProfile.mModes.clear();
    StartDevice(1024, 768);
    // Counts returned values: the call gives none at all, whereas RenderGetQualityLevels gives an
    // empty table.
    EXPECT_EQ(Value("select('#', RenderGetDisplayResolutions())"), "0") << "nothing, not an empty table";
}

// One call writes both the windowed and the fullscreen preference, with 1280.6 cut to 1280, and
// marks a reset as pending. The device keeps its old size until the next Present.
TEST_F(ScriptRenderTest, TheScreenSizeIsStoredOnceAndAppliesAtTheNextReset)
{
    Run("RenderSetScreenSize(1280.6, 720)");
    EXPECT_TRUE(RenderDevice::mbResetPending);
    Vector2 window, fullscreen;
    ASSERT_TRUE(mPrefs.GetKeyValue<Vector2>(Symbol("Window Size"), &window, false));
    ASSERT_TRUE(mPrefs.GetKeyValue<Vector2>(Symbol("Fullscreen Size"), &fullscreen, false));
    EXPECT_EQ(window.x, 1280.0f);
    EXPECT_EQ(window.y, 720.0f);
    EXPECT_EQ(fullscreen.x, 1280.0f);

    const size_t mark = mpControl->mTrace.Lines().size();
    // Present carries out the pending reset, which the trace shows as a single line with the new
    // size.
    RenderDevice::Present();
    EXPECT_EQ(CountTrace(mark, "Reset 1280x720"), 1u);
    EXPECT_EQ(Value("R(RenderGetScreenResolution())"), "1280 720 0");

    // The same size again asks for nothing.
    Run("RenderSetScreenSize(1280, 720)");
    EXPECT_FALSE(RenderDevice::mbResetPending);

    // Without a game window nothing changes.
    delete GameWindow::GetCurrent();
    Run("RenderSetScreenSize(640, 480)");
    EXPECT_FALSE(RenderDevice::mbResetPending);
    // The device's own window size is checked as well, so the refused 640 × 480 has not slipped in
    // without a reset.
    EXPECT_EQ(RenderDevice::mWindowSize.x, 1280.0f);
}

// Counts driver calls after a mark: none begin a scene while rendering is off, and exactly one
// scene and one present follow when it is on.
TEST_F(ScriptRenderTest, RenderDrawsAFrameOnlyWhileEnabled)
{
    Run("RenderEnable(false)");
    size_t mark = mpControl->mTrace.Lines().size();
    Run("Render()");
    EXPECT_EQ(CountTrace(mark, "BeginScene"), 0u);
    Run("RenderEnable(true)");
    mark = mpControl->mTrace.Lines().size();
    Run("Render()");
    EXPECT_EQ(CountTrace(mark, "BeginScene"), 1u);
    EXPECT_EQ(CountTrace(mark, "Present"), 1u);
    // Neither clears its stack: what a script passes comes back.
    EXPECT_EQ(Value("select('#', Render('a', 'b'))"), "2");
    EXPECT_EQ(Value("select('#', RenderReset('a', 'b'))"), "2");
    // The extra brackets cut the results to the first, which is the argument itself.
    EXPECT_EQ(Value("(RenderReset('a'))"), "a");
}

// Positions are fractions of the window or of the viewport, and the conversion goes through whole
// pixels. Letterboxed, device y 0.1 is row 102 of 1024, and (102 - 152) / 719 = -0.069541: a point
// above the picture goes negative and is not clamped. Back again, viewport y 0.5 is row 359, and
// (359 + 152) / 1024 = 0.499023.
TEST_F(ScriptRenderTest, PositionsBetweenTheWindowAndTheViewport)
{
    struct Case {
        const char* mpExpression;
        const char* mpPlain;     // 1024 × 768, not letterboxed
        const char* mpLetterbox; // 1280 × 1024 forced to 16:9: y 152, 719 rows
    };
    const Case kCases[] = {
        {"R(DeviceToViewport({x = 0.5, y = 0.5}))", "0.5 0.5 0", "0.5 0.500695 0"},
        {"R(DeviceToViewport({x = 0.25, y = 0.1}))", "0.25 0.0989583 0", "0.25 -0.069541 0"},
        {"R(ViewportToDevice({x = 0.5, y = 0.5}))", "0.5 0.5 0", "0.5 0.499023 0"},
        {"R(GetViewportDimensions())", "1024 768 0", "1280 719 0"},
        {"R(GetDeviceDimensions())", "1024 768 0", "1280 1024 0"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Value(c.mpExpression), c.mpPlain) << c.mpExpression;

    // The rectangle given to the engine, the window's own and the back buffer have to agree, or
    // the conversions would mix two sizes.
    sClient = Rect(0, 0, 1280, 1024);
    mpWindow->mClient = sClient;
    StartDevice(1280, 1024);
    Run("RenderForce_16_by_9_AspectRatio(true)");
    // Applies the forced ratio to the viewport, which the second round of the same cases then
    // measures.
    ASSERT_TRUE(RenderDevice::SetFrameViewport());
    for (const Case& c : kCases)
        EXPECT_EQ(Value(c.mpExpression), c.mpLetterbox) << c.mpExpression;

    delete GameWindow::GetCurrent();
    for (const char* expression : {"DeviceToViewport({x = 0.5, y = 0.5})", "ViewportToDevice({x = 0.5, y = 0.5})",
                                   "GetDeviceDimensions()"})
        EXPECT_EQ(Value(expression), "nil") << expression;
    // The viewport's size comes from the render device, so it is still answered after the window
    // has gone.
    EXPECT_EQ(Value("R(GetViewportDimensions())"), "1280 719 0");

    // The overlay's background: a missing texture is let go quietly.
    Run("SystemHUDSetBGTexture('nothing.d3dtx') SystemHUDSetBGTexture()");
}

} // namespace
