// The render device on the recording back end: creation from the
// preferences and the hardware profile, shader levels, the fullscreen-size
// repair, multisampling, presenting, reset and loss recovery, and what
// happens when a device cannot be made or reset.
#include "RenderDeviceSupport.h"

#include "meta/ObjCacheMgr.h"
#include "platform/os/OsThread.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4RenderResource.h"

#include <algorithm>

using namespace RenderTest;

namespace {

using RenderDeviceTest = DeviceFixture;

TEST_F(RenderDeviceTest, ShaderLevelsFollowTheProfile)
{
    struct Case {
        const char* mProfile;
        uint32_t mVertexLevel;
        uint32_t mPixelLevel;
        bool mbEmulated;
        bool mbSoftware;
    };
    const Case kCases[] = {
        {"vs30_ps20.profile", 2, 2, false, false},
        {"novs_ps30.profile", 3, 3, true, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mProfile);
        RenderDevice::ResetForTests();
        LoadProfile(c.mProfile);
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        EXPECT_EQ(RenderDevice::mVertexShaderLevel, c.mVertexLevel);
        EXPECT_EQ(RenderDevice::mPixelShaderLevel, c.mPixelLevel);
        EXPECT_EQ(RenderDevice::mbVertexShadersEmulated, c.mbEmulated);
        EXPECT_EQ(RenderDevice::mbSoftwareVertexProcessing, c.mbSoftware);
    }
    // Without vertex shaders the device processes vertices in software.
    EXPECT_TRUE(mConsole.Has("Display adapter does not support vertex shaders. Using software processing."));
}

TEST_F(RenderDeviceTest, PixelShadersBelowOneTwoRefuseTheDevice)
{
    LoadProfile("ps11.profile");
    SetWindowed(800, 450);
    EXPECT_FALSE(RenderDevice::Initialize(nullptr));
    EXPECT_FALSE(RenderDevice::HasDevice());
    EXPECT_EQ(RenderDevice::mPixelShaderLevel, 0u);
    EXPECT_TRUE(mConsole.Has("WARNING: Can't use new renderign system -  PS version < 1.2 "));
}

TEST_F(RenderDeviceTest, AnUnofferedFullscreenSizeIsReplacedAndTheWindowSizeRewritten)
{
    LoadProfile("modes.profile");
    const bool no = false;
    const Vector2 wanted(1280.0f, 800.0f);
    const Vector2 window(1000.0f, 600.0f);
    mPrefs.SetKeyValue<bool>(Symbol("Windowed"), &no, true);
    mPrefs.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), &wanted, true);
    mPrefs.SetKeyValue<Vector2>(Symbol("Window Size"), &window, true);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));

    EXPECT_TRUE(mConsole.Has("Display does not support 1280x800 in fullscreen."));
    EXPECT_TRUE(mConsole.Has("Switching to 1280x720."));
    Vector2 stored;
    ASSERT_TRUE(mPrefs.GetKeyValue<Vector2>(Symbol("Window Size"), &stored, false));
    EXPECT_EQ(stored.x, 800.0f);
    EXPECT_EQ(stored.y, 450.0f);
    ASSERT_TRUE(mPrefs.GetKeyValue<Vector2>(Symbol("Fullscreen Size"), &stored, false));
    EXPECT_EQ(stored.x, 1280.0f);
    EXPECT_EQ(stored.y, 720.0f);
    uint32_t width = 0;
    uint32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    EXPECT_EQ(width, 1280u);
    EXPECT_EQ(height, 720u);
    // Full screen waits for the retrace.
    EXPECT_EQ(RenderDevice::GetDevice()->GetPresentParams().mInterval, Gfx::PresentInterval::One);
}

// An unoffered full-screen size is on the player's console only when the
// player's own preferences hold it: the size the window preferences hold is
// no mode anyone asked for, and is replaced as quietly as the console's
// details are.
TEST_F(RenderDeviceTest, OnlyThePlayersOwnUnofferedSizeIsSaid)
{
    ObjCacheMgr cache;
    PropertySet* window = new PropertySet();
    HandleObjectInfo* record = cache.AddCachedObject<PropertySet>(String("prefs_gamewindow.prop"), window);
    ASSERT_NE(record, nullptr);
    mPrefs.AddParent(Handle<PropertySet>(record), false);
    // The parent goes before the cache that holds it, whatever fails.
    struct Unparent {
        PropertySet& mSet;
        ~Unparent() { mSet.ClearParents(); }
    } unparent{mPrefs};
    const bool no = false;
    const Vector2 wanted(1280.0f, 800.0f);
    mPrefs.SetKeyValue<bool>(Symbol("Windowed"), &no, true);
    window->SetKeyValue<Vector2>(Symbol("Fullscreen Size"), &wanted, true);
    const struct {
        const char* mWhat;
        bool mbOwn;
        int32_t mLevel;
    } cases[] = {
        {"the window preferences' size", false, 2},
        {"the player's own size", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        RenderDevice::ResetForTests();
        mConsole.Clear();
        LoadProfile("modes.profile");
        if (c.mbOwn)
            mPrefs.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), &wanted, true);
        else
            mPrefs.RemoveKey(Symbol("Fullscreen Size"));
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        const CapturedLine* line = mConsole.Find("Display does not support 1280x800 in fullscreen.");
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->mLevel, c.mLevel);
        uint32_t width = 0;
        uint32_t height = 0;
        RenderDevice::GetBackBufferSize(width, height);
        EXPECT_EQ(width, 1280u);
        EXPECT_EQ(height, 720u);
    }
}

// Full screen covers the desktop at the size chosen: the switch is said only
// where that size is not the one the display already shows.
TEST_F(RenderDeviceTest, TheSwitchIsSaidOnlyWhereTheDisplayLeavesItsMode)
{
    const struct {
        const char* mWhat;
        uint32_t mDesktopWidth, mDesktopHeight;
        bool mbSaid;
    } cases[] = {
        {"the display shows the size chosen", 1280, 720, false},
        {"the display shows another size", 1920, 1080, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mWhat);
        RenderDevice::ResetForTests();
        mConsole.Clear();
        LoadProfile("modes.profile");
        mpControl->mProfile.mDesktop.mWidth = c.mDesktopWidth;
        mpControl->mProfile.mDesktop.mHeight = c.mDesktopHeight;
        const bool no = false;
        const Vector2 wanted(1280.0f, 800.0f);
        mPrefs.SetKeyValue<bool>(Symbol("Windowed"), &no, true);
        mPrefs.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), &wanted, true);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        EXPECT_TRUE(mConsole.Has("Display does not support 1280x800 in fullscreen."));
        EXPECT_EQ(mConsole.Has("Switching to 1280x720."), c.mbSaid);
        uint32_t width = 0;
        uint32_t height = 0;
        RenderDevice::GetBackBufferSize(width, height);
        EXPECT_EQ(width, 1280u);
        EXPECT_EQ(height, 720u);
    }
}

TEST_F(RenderDeviceTest, WithoutPreferencesTheDefaultsServeAndNoCallbackIsRegistered)
{
    spPrefs = nullptr;
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    uint32_t width = 0;
    uint32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 768u);
    EXPECT_FALSE(RenderDevice::mbWindowed);
    EXPECT_FALSE(mPrefs.HasKeyCallback(Symbol("Background Color"), nullptr));
}

TEST_F(RenderDeviceTest, CapabilitiesSetQualityFormatsAndFilters)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_FALSE(RenderDevice::mbForcedLowQuality);
    EXPECT_EQ(RenderDevice::mBumpMapFormat, uint32_t(Gfx::eFormatX8L8V8U8));
    EXPECT_EQ(RenderDevice::mMinFilter, Gfx::eFilterAnisotropic);
    EXPECT_EQ(RenderDevice::mMipFilter, Gfx::eFilterLinear);
    const int32_t packed[7] = {0, 1, 4, 3, 4, 5, 1};
    EXPECT_TRUE(std::equal(packed, packed + 7, RenderDevice::mVertexComponentFormat));
    // Anisotropy is capped at 4 on all sixteen samplers.
    EXPECT_EQ(RenderDevice::GetDevice()->GetSamplerState(15, Gfx::SamplerState::MaxAnisotropy), 4u);
    EXPECT_EQ(Z4EffectTypes::GetQualityLevel(), OS::GetProcessorCount() < 2 ? 4 : 5);

    RenderDevice::ResetForTests();
    LoadProfile("weak.profile");
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_TRUE(RenderDevice::mbForcedLowQuality);
    EXPECT_TRUE(mConsole.Has("Forcing low quality render mode because of the video hardware caps"));
    EXPECT_EQ(RenderDevice::mBumpMapFormat, uint32_t(Gfx::eFormatV8U8));
    EXPECT_EQ(RenderDevice::mMinFilter, Gfx::eFilterLinear);
    EXPECT_EQ(RenderDevice::mMipFilter, Gfx::eFilterPoint);
    const int32_t plain[7] = {0, 1, 1, 3, 1, 1, 1};
    EXPECT_TRUE(std::equal(plain, plain + 7, RenderDevice::mVertexComponentFormat));
}

TEST_F(RenderDeviceTest, MultisampleSelection)
{
    struct Case {
        const char* mProfile;
        int32_t mPreference;
        bool mbForceSoftware;
        uint32_t mType;
        uint32_t mQuality;
        int32_t mSettled;
    };
    const Case kCases[] = {
        {"multisample.profile", 0, false, 0, 0, 0},
        {"multisample.profile", 1, false, 4, 0, 1},  // quality n picks the (n+1)-th supported type
        {"multisample.profile", 2, false, 8, 1, 2},
        {"multisample.profile", 5, false, 8, 1, 2},  // the last one when there are fewer
        {"multisample.profile", -1, false, 4, 0, 1}, // -1 reads as 1
        {"multisample.profile", 3, true, 0, 0, 0},   // never with software vertex processing
        {"nonmaskable.profile", 3, false, 1, 2, 3},  // non-maskable first, quality min(max(q,1),n)-1
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.mProfile) + " " + std::to_string(c.mPreference));
        RenderDevice::ResetForTests();
        LoadProfile(c.mProfile);
        SetWindowed(800, 450);
        mPrefs.SetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), &c.mPreference, true);
        mPrefs.SetKeyValue<bool>(Symbol("Force software vertex processing"), &c.mbForceSoftware, true);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        const Gfx::PresentParams& params = RenderDevice::GetDevice()->GetPresentParams();
        EXPECT_EQ(params.mMultiSampleType, c.mType);
        EXPECT_EQ(params.mMultiSampleQuality, c.mQuality);
        EXPECT_EQ(RenderDevice::mMultisampleQuality, c.mSettled);
    }
}

TEST_F(RenderDeviceTest, AntialiasSettingIsClampedStoredAndAsksForAReset)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    RenderDevice::SetFullscreenAntialiasQuality(-5);
    int32_t stored = 0;
    ASSERT_TRUE(mPrefs.GetKeyValue<int32_t>(Symbol("Fullscreen anti-aliasing quality"), &stored, false));
    EXPECT_EQ(stored, -1);
    EXPECT_EQ(RenderDevice::GetFullscreenAntialiasQuality(), 1);
    EXPECT_TRUE(RenderDevice::mbResetPending);
}

TEST_F(RenderDeviceTest, APendingResetRunsAtTheNextPresent)
{
    static int sReady;
    sReady = 0;
    RenderEngine::Get().mpDeviceReady = [] { ++sReady; };
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_EQ(sReady, 1);
    RenderDevice::SetWindowSize(Vector2(1024.0f, 576.0f));
    EXPECT_TRUE(RenderDevice::mbResetPending);
    const size_t mark = Trace().size();
    RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::mbResetPending);
    EXPECT_TRUE(RenderDevice::mbDeviceReady);
    EXPECT_EQ(sReady, 2) << "what depends on the device follows its reset";
    uint32_t width = 0;
    uint32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    EXPECT_EQ(width, 1024u);
    EXPECT_EQ(height, 576u);
    ExpectGolden("reset_at_present.trace", mark);

    // The same size again asks for nothing.
    RenderDevice::SetWindowSize(Vector2(1024.0f, 576.0f));
    EXPECT_FALSE(RenderDevice::mbResetPending);
}

// A resource with a device object that does not survive a reset: released
// before the reset and made again at its next use.
class DynamicBuffer : public Z4RenderResource {
public:
    void Use()
    {
        if (!mpBuffer) {
            RenderDevice::GetDevice()->CreateVertexBuffer(64, Gfx::eUsageDynamic | Gfx::eUsageWriteOnly,
                                                          Gfx::Pool::Default, mpBuffer);
            ++mCreated;
        }
    }
    void ReleaseDeviceObjects() override
    {
        mpBuffer.reset();
        ++mReleased;
    }
    Gfx::VertexBufferPtr mpBuffer;
    int mCreated = 0;
    int mReleased = 0;
};

TEST_F(RenderDeviceTest, ALostDeviceIsTestedResetAndItsResourcesMadeAgain)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    DynamicBuffer buffer;
    buffer.Use();
    RenderDevice::Present();

    const size_t mark = Trace().size();
    mpControl->LoseDevice(1);
    RenderDevice::Present(); // reports the loss
    EXPECT_TRUE(RenderDevice::IsDeviceLost());
    RenderDevice::Present(); // not yet resettable
    EXPECT_TRUE(RenderDevice::IsDeviceLost());
    RenderDevice::Present(); // resettable: reset now
    EXPECT_FALSE(RenderDevice::IsDeviceLost());
    EXPECT_TRUE(RenderDevice::mbDeviceReady);
    EXPECT_EQ(buffer.mReleased, 1);
    buffer.Use();
    EXPECT_EQ(buffer.mCreated, 2);
    RenderDevice::Present();
    ExpectGolden("device_loss.trace", mark);
    EXPECT_EQ(sErrorBoxes, 0);
}

TEST_F(RenderDeviceTest, ADeviceThatCannotBeCreatedLeavesTheEngineWithoutOne)
{
    struct Case {
        Gfx::Result mResult;
        const char* mMessage;
    };
    const Case kCases[] = {
        {Gfx::Result::DeviceLost, "Failed to create D3D device! (D3DERR_DEVICELOST)"},
        {Gfx::Result::OutOfVideoMemory, "Failed to create D3D device! (D3DERR_OUTOFVIDEOMEMORY)"},
        {Gfx::Result::NotAvailable, "Failed to create D3D device! (D3DERR_NOTAVAILABLE)"},
        {Gfx::Result::InvalidCall, "Failed to create D3D device! (D3DERR_INVALIDCALL)"},
        {Gfx::Result::Failed, "Failed to create D3D device! (Unknown error)"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mMessage);
        RenderDevice::ResetForTests();
        mConsole.Clear();
        SetWindowed(800, 450);
        mpControl->mNextCreateDevice = c.mResult;
        EXPECT_FALSE(RenderDevice::Initialize(nullptr));
        EXPECT_TRUE(mConsole.Has(c.mMessage));
        EXPECT_FALSE(RenderDevice::HasDevice());
        // Every frame operation is a no-op without a device.
        RenderDevice::ClearBackBuffer();
        EXPECT_FALSE(RenderDevice::BeginScene());
        EXPECT_FALSE(RenderDevice::SetFrameViewport());
        RenderDevice::EndScene();
        RenderDevice::Present();
        // The driver stays for another attempt, which succeeds.
        EXPECT_NE(RenderDevice::GetDriver(), nullptr);
        EXPECT_TRUE(RenderDevice::Initialize(nullptr));
    }
}

TEST_F(RenderDeviceTest, AMissingBackEndRunsWithoutADevice)
{
    Gfx::SetDriverOverride([] { return std::unique_ptr<Gfx::Driver>(); });
    EXPECT_FALSE(RenderDevice::Initialize(nullptr));
    EXPECT_TRUE(mConsole.Has("is not available; running without a render device."));
    RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::HasDevice());
}

TEST_F(RenderDeviceTest, ADeviceThatCannotBeResetIsGivenUpWithAMessageAndTheErrorBox)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    mpControl->mNextReset = Gfx::Result::OutOfVideoMemory;
    RenderDevice::SetWindowSize(Vector2(640.0f, 360.0f));
    RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::HasDevice());
    EXPECT_TRUE(mConsole.Has("Failed to reset the render device (OutOfVideoMemory)"));
    EXPECT_EQ(sErrorBoxes, 1);
    // The engine goes on without it.
    RenderDevice::ClearBackBuffer();
    EXPECT_FALSE(RenderDevice::BeginScene());
    RenderDevice::Present();
    EXPECT_EQ(sErrorBoxes, 1);
}

TEST_F(RenderDeviceTest, AResetLostAgainIsRetriedAtTheNextPresent)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    mpControl->mNextReset = Gfx::Result::DeviceLost;
    RenderDevice::SetWindowSize(Vector2(640.0f, 360.0f));
    RenderDevice::Present();
    EXPECT_TRUE(RenderDevice::HasDevice());
    EXPECT_TRUE(RenderDevice::IsDeviceLost());
    for (int frame = 0; frame < 3 && RenderDevice::IsDeviceLost(); ++frame)
        RenderDevice::Present();
    EXPECT_FALSE(RenderDevice::IsDeviceLost());
    EXPECT_TRUE(RenderDevice::mbDeviceReady);
    EXPECT_EQ(sErrorBoxes, 0);
}

TEST_F(RenderDeviceTest, KeyCallbacksAreRegisteredOnceAndCarryTheirValues)
{
    SetWindowed(800, 450);
    const Color background(0.25f, 0.5f, 0.75f, 0.125f);
    mPrefs.SetKeyValue<Color>(Symbol("Background Color"), &background, true);
    const bool fxaa = true;
    mPrefs.SetKeyValue<bool>(Symbol("FX anti-aliasing"), &fxaa, true);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Red, green and blue come from the preference; alpha stays.
    EXPECT_EQ(RenderDevice::mClearColor.r, 0.25f);
    EXPECT_EQ(RenderDevice::mClearColor.b, 0.75f);
    EXPECT_EQ(RenderDevice::mClearColor.a, 0.0f);
    EXPECT_TRUE(RenderDevice::mbFXAntiAliasing);
    // The reset-asking keys were not called at creation.
    EXPECT_FALSE(RenderDevice::mbResetPending);

    // Registered again by a second creation, they still answer.
    RenderDevice::Shutdown();
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    mPrefs.SetKeyValue<Color>(Symbol("Background Color"), &red, true);
    PropertySet::UpdateAll();
    EXPECT_EQ(RenderDevice::mClearColor.r, 1.0f);

    const Vector2 size(640.0f, 480.0f);
    mPrefs.SetKeyValue<Vector2>(Symbol("Fullscreen Size"), &size, true);
    PropertySet::UpdateAll();
    EXPECT_TRUE(RenderDevice::mbResetPending);
    EXPECT_EQ(RenderDevice::mFullscreenSize.x, 640.0f);
}

} // namespace
