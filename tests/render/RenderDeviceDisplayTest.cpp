// The render device's display operations on the recording back end: the
// letterbox arithmetic and its bars, the frame and full viewports, the
// fullscreen size choice, the display preferences and the reset they ask
// for, the toon ramps made at every device creation and reset, and the
// lookup textures found by name in the object cache.
#include "RenderDeviceSupport.h"

#include "meta/Handle.h"
#include "meta/ObjCacheMgr.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"

#include <cstdio>
#include <set>

using namespace RenderTest;

namespace {

using RenderDisplayTest = DeviceFixture;

// The refresh rate defaults to 60 and the format is fixed, so the modes in the size table further
// down differ in width and height alone.
Gfx::DisplayMode Mode(uint32_t width, uint32_t height, uint32_t refresh = 60)
{
    Gfx::DisplayMode mode;
    mode.mWidth = width;
    mode.mHeight = height;
    mode.mRefreshRate = refresh;
    mode.mFormat = Gfx::eFormatX8R8G8B8;
    return mode;
}

// Each row starts a device at that window size with the ratio forced, then checks the computed
// rectangle and the calls that paint the bars. For 1024x768 the height comes to just under 576 and
// is cut to 575; the 193 rows left over are halved to 96 above the picture, which leaves 97 below
// it. 2560x1080 is too wide instead: its picture is 1920 wide with 320 columns on either side, and
// no bars are expected there.
TEST_F(RenderDisplayTest, LetterboxRectanglesAndBarsFollowTheForcedRatio)
{
    struct Case {
        int32_t w, h;
        int32_t x, y, vw, vh;
        int32_t bar; // 0: no bars cleared
    };
    // 16/9 as a float lies above 16/9 and its reciprocal below 0.5625: a
    // surface of exactly that shape gets a picture one row short.
    const Case kCases[] = {
        {1024, 768, 0, 96, 1024, 575, 96},
        {1920, 1080, 0, 0, 1920, 1079, 0},
        {1280, 720, 0, 0, 1280, 719, 0},
        {2560, 1080, 320, 0, 1920, 1080, 0},
        {1024, 578, 0, 1, 1024, 575, 0}, // bars of one row are left
        {1024, 579, 0, 2, 1024, 575, 2},
        {800, 800, 0, 175, 800, 449, 175},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The device is initialized again for each row at another size, so the state of the
        // previous row has to go first.
        RenderDevice::ResetForTests();
        SetWindowed(uint32_t(c.w), uint32_t(c.h));
        RenderDevice::SetForceAspectRatio(true);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // No row expects -1, so an output that ComputeLetterboxRect leaves unwritten fails the
        // comparison.
        int32_t x = -1, y = -1, vw = -1, vh = -1;
        RenderDevice::ComputeLetterboxRect(c.w, c.h, x, y, vw, vh);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(vw, c.vw);
        EXPECT_EQ(vh, c.vh);

        // These odd numbers match no bar, so the last viewport line can only agree if
        // ClearLetterboxBars puts back the viewport that was current before it.
        RenderViewport picture;
        picture.mX = 7;
        picture.mWidth = 9;
        picture.mHeight = 11;
        RenderDevice::SetViewport(picture);
        // The mark is taken after SetViewport, so the line of that call does not count among those
        // of the bars.
        const size_t mark = Trace().size();
        RenderDevice::ClearLetterboxBars(3);
        const auto lines = Only({Trace().begin() + std::ptrdiff_t(mark), Trace().end()}, {"SetViewport", "Clear"});
        if (c.bar == 0) {
            EXPECT_TRUE(lines.empty());
            continue;
        }
        char top[96], bottom[96];
        // Each bar reaches as many rows into the picture as the argument says. With 768 rows, a
        // bar of 96 and an overlap of 3, the top bar covers rows 0 to 98 and the bottom one starts
        // at 768 - 96 - 3 = 669 and is 99 high. The overlap also covers row 671, which halving the
        // odd remainder leaves between the picture and an unextended bottom bar.
        std::snprintf(top, sizeof top, "SetViewport x=0 y=0 w=%d h=%d z=0..1 -> Ok", c.w, c.bar + 3);
        std::snprintf(bottom, sizeof bottom, "SetViewport x=0 y=%d w=%d h=%d z=0..1 -> Ok", c.h - c.bar - 3, c.w,
                      c.bar + 3);
        // Viewport and clear for the top, the same for the bottom, then the restored viewport: the
        // clears take no rectangle, so each bar needs its own viewport first.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], top);
        // rfind from position 0 tests for a prefix, so the depth and stencil values that follow
        // the colour are left open here.
        EXPECT_EQ(lines[1].rfind("Clear target color=0x00000000", 0), 0u) << lines[1];
        EXPECT_EQ(lines[2], bottom);
        EXPECT_EQ(lines[3], lines[1]);
        EXPECT_EQ(lines[4], "SetViewport x=7 y=0 w=9 h=11 z=0..1 -> Ok") << "the picture's viewport comes back";
    }
}

// Both flags have to be set before the picture shrinks. They are changed on a device that is
// already running, so GetFrameViewport must read them at each call.
TEST_F(RenderDisplayTest, FrameViewportLetterboxesOnlyForcedLetterboxedScenes)
{
    SetWindowed(1024, 768);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    struct Case {
        bool forced, letterboxScene;
        uint32_t x, y, w, h;
    } const kCases[] = {
        {false, true, 0, 0, 1024, 768},
        {true, false, 0, 0, 1024, 768},
        {true, true, 0, 96, 1024, 575},
    };
    for (const Case& c : kCases) {
        RenderDevice::SetForceAspectRatio(c.forced);
        RenderDevice::mbLetterboxScene = c.letterboxScene;
        RenderViewport viewport;
        // A reversed depth range goes in, to show that GetFrameViewport writes 0 to 1 itself and
        // does not keep what the caller had.
        viewport.mMinZ = 0.5f;
        viewport.mMaxZ = 0.25f;
        RenderDevice::GetFrameViewport(1024, 768, viewport);
        EXPECT_EQ(viewport.mX, c.x);
        EXPECT_EQ(viewport.mY, c.y);
        EXPECT_EQ(viewport.mWidth, c.w);
        EXPECT_EQ(viewport.mHeight, c.h);
        EXPECT_EQ(viewport.mMinZ, 0.0f);
        EXPECT_EQ(viewport.mMaxZ, 1.0f);
    }

    // The last row leaves both flags set, so the full viewport is shown to ignore the letterbox:
    // 768 rows, not 575.
    const size_t mark = Trace().size();
    RenderDevice::SetFullViewport();
    ASSERT_EQ(Trace().size(), mark + 1);
    EXPECT_EQ(Trace()[mark], "SetViewport x=0 y=0 w=1024 h=768 z=0..1 -> Ok");
}

TEST_F(RenderDisplayTest, AspectRatios)
{
    SetWindowed(1024, 768);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    EXPECT_FLOAT_EQ(RenderDevice::GetAspectRatio(), 1024.0f / 768.0f);
    EXPECT_FLOAT_EQ(RenderDevice::GetBackBufferAspectRatio(), 1024.0f / 768.0f);
    // Storing a ratio and forcing it are separate steps: the value has no effect on GetAspectRatio
    // until the flag below is set.
    RenderDevice::SetForcedAspectRatio(2.35f);
    EXPECT_FLOAT_EQ(RenderDevice::GetAspectRatio(), 1024.0f / 768.0f) << "not forced yet";
    RenderDevice::SetForceAspectRatio(true);
    // The comparison is exact because the stored number is expected back unchanged, not a quotient
    // worked out again. The back buffer's own ratio does not follow the forced one.
    EXPECT_EQ(RenderDevice::GetAspectRatio(), 2.35f);
    EXPECT_FLOAT_EQ(RenderDevice::GetBackBufferAspectRatio(), 1024.0f / 768.0f);
    EXPECT_EQ(RenderDevice::GetWideAspectRatio(), 16.0f / 9.0f);
}

// The width decides and the height only breaks ties. For 1400x1050 the widths 1024, 1280 and 1600
// are 376, 120 and 200 away, so 1280x720 wins although a height of 768 is nearer to 1050. For
// 1280x800 the heights 760 and 840 are both 40 away, and the later entry is taken. For 1025.9 the
// width becomes 1025, one from 1024 and two from 1027; rounding to 1026 would have picked 1027.
TEST_F(RenderDisplayTest, TheFullscreenSizeIsTheNearestOfferedOne)
{
    struct Case {
        std::vector<Gfx::DisplayMode> modes;
        float w, h;
        float chosenW, chosenH;
    };
    const Case kCases[] = {
        // Width first, then height.
        {{Mode(1280, 720), Mode(1280, 1024), Mode(1024, 768)}, 1280.0f, 800.0f, 1280.0f, 720.0f},
        {{Mode(1024, 768), Mode(1280, 720), Mode(1600, 900)}, 1400.0f, 1050.0f, 1280.0f, 720.0f},
        // A full tie: the later size.
        {{Mode(1280, 760), Mode(1280, 840)}, 1280.0f, 800.0f, 1280.0f, 840.0f},
        // The wanted size is truncated first (1025, not 1026).
        {{Mode(1024, 768), Mode(1027, 768)}, 1025.9f, 768.0f, 1024.0f, 768.0f},
        // Nothing offered: the wanted size, truncated.
        {{}, 1000.5f, 700.7f, 1000.0f, 700.0f},
    };
    for (const Case& c : kCases) {
        RenderDevice::ResetForTests();
        // The modes are set after the reset and before Initialize, so they are in place for both
        // calls that follow.
        mpControl->mProfile.mModes = c.modes;
        SetWindowed(800, 450);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // ChooseFullscreenSize takes the wanted size and returns the chosen one through the same
        // two variables, so it works on copies of the row.
        float w = c.w;
        float h = c.h;
        RenderDevice::ChooseFullscreenSize(w, h);
        EXPECT_EQ(w, c.chosenW) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.chosenH) << c.w << "x" << c.h;
    }
}

TEST_F(RenderDisplayTest, DisplayPreferencesAreStoredAndTheNextPresentResets)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // A static can be used in the lambda without a capture, which keeps the lambda convertible to
    // a plain function pointer. It is set to zero separately because a static keeps its value if
    // the test is run again in one process.
    static int sStyles;
    sStyles = 0;
    // Windowed calls add 1 and fullscreen calls 100, so the sum tells which kind was made and how
    // often.
    RenderEngine::Get().mpApplyWindowed = [](bool windowed) { sStyles += windowed ? 1 : 100; };
    // Presents once and tells whether that sent a reset to the device. The pending flag must be
    // down afterwards whether or not there was one.
    auto resetsAtPresent = [this] {
        const size_t mark = Trace().size();
        RenderDevice::Present();
        EXPECT_FALSE(RenderDevice::mbResetPending);
        return !Only({Trace().begin() + std::ptrdiff_t(mark), Trace().end()}, {"Reset "}).empty();
    };

    // The same window size: nothing.
    RenderDevice::SetWindowSize(Vector2(800.0f, 450.0f));
    RenderDevice::SetWindowed(true);
    EXPECT_FALSE(RenderDevice::mbResetPending);
    EXPECT_FALSE(resetsAtPresent());

    // Full screen: stored, no window styles, reset at the next present.
    RenderDevice::SetWindowed(false);
    EXPECT_TRUE(RenderDevice::mbResetPending);
    // Starting from true means that the false checked below must have been read from the
    // preferences.
    bool windowed = true;
    ASSERT_TRUE(mPrefs.GetKeyValue<bool>(Symbol("Windowed"), &windowed, false));
    EXPECT_FALSE(windowed);
    EXPECT_EQ(sStyles, 0);
    EXPECT_TRUE(resetsAtPresent());

    // Back to a window without storing it: the styles, not the preference.
    RenderDevice::ToggleWindowed(false);
    EXPECT_TRUE(RenderDevice::mbWindowed);
    ASSERT_TRUE(mPrefs.GetKeyValue<bool>(Symbol("Windowed"), &windowed, false));
    EXPECT_FALSE(windowed);
    EXPECT_EQ(sStyles, 1);
    EXPECT_TRUE(resetsAtPresent());

    // The device is in a window at this point, yet a new fullscreen size still asks for a reset.
    RenderDevice::SetFullscreenSize(Vector2(1280.0f, 1024.0f));
    Vector2 stored;
    ASSERT_TRUE(mPrefs.GetKeyValue<Vector2>(Symbol("Fullscreen Size"), &stored, false));
    EXPECT_EQ(stored.x, 1280.0f);
    EXPECT_TRUE(resetsAtPresent());

    // Without preferences the size still changes and a reset is asked for.
    spPrefs = nullptr;
    RenderDevice::SetWindowSize(Vector2(640.0f, 360.0f));
    EXPECT_EQ(RenderDevice::mWindowSize.x, 640.0f);
    EXPECT_TRUE(resetsAtPresent());

    // The background colour keeps its alpha.
    RenderDevice::mClearColor = Color(0.0f, 0.0f, 0.0f, 0.5f);
    RenderDevice::OnBackgroundColorChanged(Color(0.25f, 0.5f, 0.75f, 1.0f));
    EXPECT_EQ(RenderDevice::mClearColor.g, 0.5f);
    EXPECT_EQ(RenderDevice::mClearColor.a, 0.5f);
}

TEST_F(RenderDisplayTest, ToonRampsAreMadeAtEveryCreationAndReset)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Run once after creation and once after the reset, so both paths are held to the same
    // contents.
    auto check = [] {
        std::set<Z4Texture*> distinct;
        for (int32_t n = 2; n <= 7; ++n) {
            SCOPED_TRACE(n);
            // Ramps 2 to 7 sit in slots 0 to 5. The set then proves that the six slots hold six
            // different textures.
            Z4Texture* texture = RenderDevice::mpToonTextures[n - 2];
            ASSERT_NE(texture, nullptr);
            distinct.insert(texture);
            EXPECT_EQ(std::string(texture->mName.c_str()), "ToonTexture_" + std::to_string(n));
            const TextureImage& image = texture->GetImage();
            EXPECT_EQ(image.mWidth, 64u);
            EXPECT_EQ(image.mHeight, 64u);
            EXPECT_EQ(image.mFormat, uint32_t(Gfx::eFormatA8R8G8B8));
            // First texel 0.7 grey (178 = truncate(0.7 × 255)), last white
            // (or 254: the steps add up in single precision).
            const std::vector<uint8_t>& texels = image.mLevels[0];
            // A texel takes four bytes, blue first and alpha last in memory. Offset 63 * 4 is
            // therefore the last texel of the first row, and 3 more is its alpha.
            EXPECT_EQ(texels[0], 178);
            EXPECT_GE(texels[63 * 4], 254);
            EXPECT_EQ(texels[63 * 4 + 3], 255);
            EXPECT_EQ(texture->mSamplerState.GetState(0), 0u);
            EXPECT_EQ(texture->mSamplerState.GetState(1), 0u);
        }
        EXPECT_EQ(distinct.size(), 6u);
    };
    check();
    // Two steps: grey up to the middle, white after it.
    const std::vector<uint8_t>& two = RenderDevice::mpToonTextures[0]->GetImage().mLevels[0];
    // In a row of 64, texel 31 is the last of the lower half and texel 32 the first of the upper.
    EXPECT_EQ(two[31 * 4], 178);
    EXPECT_EQ(two[32 * 4], 255);

    for (int32_t ramp : {2, 3, 5, 6, 7})
        EXPECT_EQ(RenderDevice::GetToonTexture(ramp), RenderDevice::mpToonTextures[ramp - 2]);
    // Slot 2 holds the ramp for 4, which is also the answer for numbers outside 2 to 7, negative
    // ones included.
    for (int32_t ramp : {0, 1, 4, 8, -3})
        EXPECT_EQ(RenderDevice::GetToonTexture(ramp), RenderDevice::mpToonTextures[2]);

    // A reset makes each of them again.
    const size_t mark = Trace().size();
    RenderDevice::SetWindowSize(Vector2(640.0f, 360.0f));
    RenderDevice::Present();
    ASSERT_FALSE(RenderDevice::mbResetPending);
    check();
    // At least six, since other textures of this size may be made during the same reset.
    EXPECT_GE(Only({Trace().begin() + std::ptrdiff_t(mark), Trace().end()}, {"CreateTexture 64x64"}).size(), 6u);

    RenderDevice::Shutdown();
    for (Z4Texture* texture : RenderDevice::mpToonTextures)
        EXPECT_EQ(texture, nullptr);
    // After shutdown even a number within the range gives null, not a stale pointer.
    EXPECT_EQ(RenderDevice::GetToonTexture(3), nullptr);
}

TEST_F(RenderDisplayTest, LookupTexturesAreFoundByNameAndLetGoAtShutdown)
{
    SetWindowed(800, 450);
    {
        // The first cache has its own scope, so it is gone before the second one is made with the
        // textures in it.
        ObjCacheMgr cache;
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        EXPECT_EQ(RenderDevice::GetBeckmannLookupTexture(), nullptr) << "no such resource";
        EXPECT_EQ(RenderDevice::GetMLAALookupTexture(), nullptr);
        EXPECT_EQ(RenderDevice::GetBeckmannLookupTexture(), nullptr) << "asked again";
        RenderDevice::Shutdown();
        cache.UnloadAll();
    }

    ObjCacheMgr cache;
    auto* beckmann = new Z4Texture();
    auto* mlaa = new Z4Texture();
    // The record is kept to watch the frame stamp and the handle count from outside the device.
    HandleObjectInfo* beckmannRecord = cache.AddCachedObject<Z4Texture>(String("beckmann_lookup.d3dtx"), beckmann);
    cache.AddCachedObject<Z4Texture>(String("mlaa_lookup.d3dtx"), mlaa);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Initialize alone does not count as a use; the stamp changes from -1 once the getters have
    // been called.
    EXPECT_EQ(beckmannRecord->GetLastUsedFrame(), -1);
    EXPECT_EQ(RenderDevice::GetBeckmannLookupTexture(), beckmann);
    EXPECT_EQ(RenderDevice::GetMLAALookupTexture(), mlaa);
    EXPECT_EQ(beckmannRecord->GetLastUsedFrame(), ObjCacheMgr::GetUpdateFrame()) << "stamped as used";

    // The device's handles let the records go with the static resources.
    const int32_t held = beckmannRecord->GetHandleCount();
    RenderDevice::Shutdown();
    EXPECT_EQ(beckmannRecord->GetHandleCount(), held - 1);
    cache.UnloadAll();
}

} // namespace
