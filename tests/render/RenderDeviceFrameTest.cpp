// The render device's frame operations on the recording back end: scene
// brackets, the forced-aspect frame viewport and its letterbox, clears and
// their colour, and the depth-stencil stack.
#include "RenderDeviceSupport.h"

#include "render/RenderStateBlock.h"
#include "render/RenderTargetPool.h"
#include "render/Z4RenderTarget.h"

#include <cstring>

using namespace RenderTest;

namespace {

using RenderFrameTest = DeviceFixture;

// The back buffer's texel, read back through a memory surface.
uint32_t BackBufferTexel(uint32_t x, uint32_t y)
{
    Gfx::Device* device = RenderDevice::GetDevice();
    Gfx::SurfacePtr back = device->GetBackBuffer(0);
    const Gfx::SurfaceDesc desc = back->GetDesc();
    // The copy needs the back buffer's size and format, and it lies in system memory so that it
    // can be locked and read.
    Gfx::SurfacePtr copy;
    EXPECT_EQ(device->CreateOffscreenPlainSurface(desc.mWidth, desc.mHeight, desc.mFormat, Gfx::Pool::SystemMem, copy),
              Gfx::Result::Ok);
    EXPECT_EQ(device->GetRenderTargetData(back, copy), Gfx::Result::Ok);
    Gfx::LockedRect locked;
    EXPECT_EQ(copy->Lock(locked, nullptr, Gfx::eLockReadOnly), Gfx::Result::Ok);
    uint32_t texel = 0;
    // Rows are mPitch bytes apart, which may be more than width * 4, so y is multiplied by the
    // pitch and only x by the texel size. memcpy reads the four bytes without relying on
    // alignment. The word reads as 0xAARRGGBB, the layout PackColor produces, so the two can be
    // compared directly.
    std::memcpy(&texel, static_cast<const uint8_t*>(locked.mpBits) + size_t(y) * locked.mPitch + x * 4, 4);
    copy->Unlock();
    return texel;
}

// The picture fills one dimension and is centred in the other, with both divisions cut down. For
// 1280x1024 the height falls just short of 720 and becomes 719, and (1024 - 719) / 2 gives 152 as
// the top row. For 2560x1080 the width is 1920, and (2560 - 1920) / 2 gives 320 as the left
// column.
TEST_F(RenderFrameTest, ForcedSixteenByNineViewports)
{
    struct Case {
        uint32_t mWidth, mHeight;
        uint32_t mX, mY, mViewWidth, mViewHeight;
    };
    const Case kCases[] = {
        {1280, 1024, 0, 152, 1280, 719},
        {1920, 1080, 0, 0, 1920, 1079}, // the float ratio lies above 16/9: one row short
        {2560, 1080, 320, 0, 1920, 1080},
        {1024, 768, 0, 96, 1024, 575},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::to_string(c.mWidth) + "x" + std::to_string(c.mHeight));
        RenderDevice::ResetForTests();
        SetWindowed(c.mWidth, c.mHeight);
        RenderDevice::SetForceAspectRatio(true);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr));
        // SetFrameViewport acts once per frame, so the frame is opened again here to make the call
        // below the first one. The mark comes after it, so the single line expected belongs to
        // SetFrameViewport.
        RenderDevice::ResetFrameViewport();
        const size_t mark = Trace().size();
        ASSERT_TRUE(RenderDevice::SetFrameViewport());
        char expected[128];
        std::snprintf(expected, sizeof expected, "SetViewport x=%u y=%u w=%u h=%u z=0..1 -> Ok", c.mX, c.mY,
                      c.mViewWidth, c.mViewHeight);
        ASSERT_EQ(Trace().size(), mark + 1);
        EXPECT_EQ(Trace()[mark], expected);
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        // GetViewportRect gives edges, not sizes: for 1280x1024 the bottom is 152 + 719 = 871.
        RenderDevice::GetViewportRect(left, top, right, bottom);
        EXPECT_EQ(left, int32_t(c.mX));
        EXPECT_EQ(bottom, int32_t(c.mY + c.mViewHeight));
    }
}

TEST_F(RenderFrameTest, TheFrameViewportIsSetOncePerFrame)
{
    SetWindowed(1280, 1024);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Without a forced ratio the viewport stays as it is.
    size_t mark = Trace().size();
    // The result is true although nothing is sent, so true does not mean that a viewport was set.
    EXPECT_TRUE(RenderDevice::SetFrameViewport());
    EXPECT_EQ(Trace().size(), mark);
    // Opens the frame again, so the forced call below counts as the first whatever the unforced
    // call left behind.
    RenderDevice::ResetFrameViewport();

    RenderDevice::SetForceAspectRatio(true);
    EXPECT_TRUE(RenderDevice::SetFrameViewport());
    mark = Trace().size();
    // The second call in the same frame is refused with false and leaves the device alone.
    EXPECT_FALSE(RenderDevice::SetFrameViewport());
    EXPECT_EQ(Trace().size(), mark);
}

// Each channel is multiplied by 255, cut to a whole number and masked to 8 bits, with alpha in the
// top byte and blue in the lowest. So 0.2, 0.4, 0.6 and 0.8 become 51, 102, 153 and 204, or 33,
// 66, 99 and CC. A red of 2.0 gives 510 = 0x1FE and keeps FE; the extra bit must not spill into
// the alpha above it.
TEST_F(RenderFrameTest, ColoursArePackedTruncatedAndUnclamped)
{
    struct Case {
        float r, g, b, a;
        uint32_t mPacked;
    };
    const Case kCases[] = {
        {1.0f, 0.5f, 0.0f, 1.0f, 0xFFFF7F00}, // 0.5 x 255 truncates to 127
        {0.0f, 0.0f, 0.0f, 0.0f, 0x00000000},
        {0.2f, 0.4f, 0.6f, 0.8f, 0xCC336699},
        {2.0f, 0.0f, 0.0f, 1.0f, 0xFFFE0000}, // 510: only the low 8 bits
    };
    for (const Case& c : kCases)
        EXPECT_EQ(RenderDevice::PackColor(c.r, c.g, c.b, c.a), c.mPacked) << c.r << " " << c.g << " " << c.b;
}

// The picture takes rows 152 to 870 of 1024, so the three points read back lie above it, inside it
// and below it. The golden trace fixes the calls, the texels their effect.
TEST_F(RenderFrameTest, ClearBackBufferPaintsTheWholeWindowBehindTheLetterbox)
{
    SetWindowed(1280, 1024);
    RenderDevice::SetForceAspectRatio(true);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    RenderDevice::mClearColor = Color(1.0f, 0.5f, 0.0f, 1.0f);
    const size_t mark = Trace().size();
    RenderDevice::ClearBackBuffer();
    ExpectGolden("clear_letterboxed.trace", mark);
    EXPECT_EQ(BackBufferTexel(0, 0), 0xFFFF7F00u);       // a bar
    EXPECT_EQ(BackBufferTexel(640, 512), 0xFFFF7F00u);   // the picture
    EXPECT_EQ(BackBufferTexel(1279, 1023), 0xFFFF7F00u); // the other bar

    // A clear of the target alone keeps to the picture.
    RenderDevice::ClearTarget(false, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(BackBufferTexel(0, 151), 0xFFFF7F00u);
    EXPECT_EQ(BackBufferTexel(0, 152), 0xFF0000FFu);
    EXPECT_EQ(BackBufferTexel(0, 152 + 718), 0xFF0000FFu);
    EXPECT_EQ(BackBufferTexel(0, 152 + 719), 0xFFFF7F00u);
}

// Five calls leave two lines in the trace: an end without a begin and a begin inside an open scene
// never reach the device. The nested begin reports false and does not close the scene, so the
// first EndScene after it still sends its line.
TEST_F(RenderFrameTest, SceneBracketsPairUp)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    const size_t mark = Trace().size();
    RenderDevice::EndScene(); // without a scene: nothing
    EXPECT_TRUE(RenderDevice::BeginScene());
    EXPECT_FALSE(RenderDevice::BeginScene());
    RenderDevice::EndScene();
    RenderDevice::EndScene();
    const std::vector<std::string> expected = {"BeginScene -> Ok", "EndScene -> Ok"};
    EXPECT_EQ(std::vector<std::string>(Trace().begin() + ptrdiff_t(mark), Trace().end()), expected);
}

TEST_F(RenderFrameTest, TheDepthStencilStackRestoresWhatWasPushed)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    // Popping an empty stack must leave the bound surface alone; it comes before the original is
    // noted down.
    RenderDevice::PopDepthStencil(); // empty: nothing
    Gfx::Device* device = RenderDevice::GetDevice();
    const Gfx::SurfacePtr original = device->GetDepthStencilSurface();
    RenderDevice::PushDepthStencil();
    Gfx::SurfacePtr other;
    ASSERT_EQ(device->CreateDepthStencilSurface(256, 256, Gfx::eFormatD24S8, 0, 0, false, other), Gfx::Result::Ok);
    // The other surface is bound on the device directly, past RenderDevice, so the pop has to
    // restore what the push saved and cannot rely on a record of later changes.
    device->SetDepthStencilSurface(other);
    RenderDevice::PopDepthStencil();
    EXPECT_EQ(device->GetDepthStencilSurface(), original);
    EXPECT_TRUE(RenderDevice::mDepthStencilStack.empty());
}

// Sizes become edges on the way to the device: x 10 with width 30 and y 20 with height 40 give
// [10,20,40,60]. The right and bottom edges are exclusive, so texel (39, 59) is painted and (40,
// 59) is not.
TEST_F(RenderFrameTest, ClearsOfDepthAndRectangles)
{
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    const size_t mark = Trace().size();
    // With no rectangle in the trace line, this clear covers the whole current viewport.
    RenderDevice::ClearCurrentDepthStencil();
    RenderViewport rect;
    rect.mX = 10;
    rect.mY = 20;
    rect.mWidth = 30;
    rect.mHeight = 40;
    RenderDevice::ClearDepthStencilRect(rect);
    RenderDevice::ClearTargetRect(rect, false, 0.0f, 1.0f, 0.0f, 1.0f);
    const std::vector<std::string> expected = {
        "Clear z|stencil color=0x00000000 z=1 stencil=0 -> Ok",
        "Clear [10,20,40,60] z|stencil color=0x00000000 z=1 stencil=0 -> Ok",
        "Clear [10,20,40,60] target color=0xFF00FF00 z=1 stencil=0 -> Ok",
    };
    EXPECT_EQ(std::vector<std::string>(Trace().begin() + ptrdiff_t(mark), Trace().end()), expected);
    EXPECT_EQ(BackBufferTexel(10, 20), 0xFF00FF00u);
    // Nothing has cleared the colour before, so 0 is what the back buffer held from the start.
    EXPECT_EQ(BackBufferTexel(9, 20), 0u);
    EXPECT_EQ(BackBufferTexel(39, 59), 0xFF00FF00u);
    EXPECT_EQ(BackBufferTexel(40, 59), 0u);
}

std::vector<std::string> Since(const std::vector<std::string>& lines, size_t mark)
{
    // A mark equal to the size gives an empty list, which is how the tests show that nothing was
    // sent. The mark must not lie past the end.
    return std::vector<std::string>(lines.begin() + ptrdiff_t(mark), lines.end());
}

TEST_F(RenderFrameTest, RenderStateBlocksSendOnlyWhatChanged)
{
    // The layout is set up before the first block is filled, as SetState places its values by it.
    Z4RenderStateBlock::InitLayout();
    SetWindowed(800, 450);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));

    Z4RenderStateBlock block;
    block.SetState(23, 7); // stencil function, zero-based: always
    block.SetState(20, 0); // stencil fail, zero-based: keep
    block.SetState(5, Gfx::eCullCW);
    size_t mark = Trace().size();
    RenderDevice::SetRenderStateBlock(block);
    // The first block after creation goes whole, in the order of the table.
    ExpectGolden("state_block_first.trace", mark);
    // The block names three states, but all 24 lines are sent, because the device has no earlier
    // block to compare with.
    EXPECT_EQ(Trace().size() - mark, 24u);

    mark = Trace().size();
    RenderDevice::SetRenderStateBlock(block);
    EXPECT_TRUE(Since(Trace(), mark).empty()) << "an equal block sends nothing";

    // Two states change and two lines go out, but state 6 has no line of its own: it alters the
    // cull mode that state 5 asks for, so the change shows as CullMode.
    Z4RenderStateBlock changed = block;
    changed.SetState(6, 1);  // swap the cull sense
    changed.SetState(24, 5); // stencil reference
    RenderDevice::SetRenderStateBlock(changed);
    const std::vector<std::string> expected = {"SetRenderState CullMode 3", "SetRenderState StencilRef 5"};
    EXPECT_EQ(Since(Trace(), mark), expected);

    // A reset sends the next block whole, even one equal to the last.
    RenderDevice::SetWindowSize(Vector2(640.0f, 360.0f));
    RenderDevice::Present();
    // Present carries out the reset that the new size asked for. The mark is taken after it, so
    // the lines of the reset itself are not counted among the 24.
    mark = Trace().size();
    RenderDevice::SetRenderStateBlock(changed);
    EXPECT_EQ(Trace().size() - mark, 24u);
}

// With gamma-correct rendering, writes are sRGB-encoded only into targets
// whose texture is read as sRGB (the back buffer, kind 1); without it never.
TEST_F(RenderFrameTest, SRGBWritesFollowTheTarget)
{
    Z4SamplerStateBlock::InitLayout();
    SetWindowed(320, 240);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    Z4RenderTarget* linear = RenderTargetPool::AcquireTarget(64, 64, 4);
    Z4RenderTarget* encoded = RenderTargetPool::AcquireTarget(64, 64, 1);
    ASSERT_NE(linear, nullptr);
    ASSERT_NE(encoded, nullptr);
    struct Case {
        bool mbGamma;
        Z4RenderTarget* mpTarget;
        const char* mpExpected;
    };
    const Case kCases[] = {
        {true, linear, "SetRenderState SRGBWriteEnable 0"},
        {true, encoded, "SetRenderState SRGBWriteEnable 1"},
        {true, RenderTargetPool::GetBackBufferTarget(), "SetRenderState SRGBWriteEnable 1"},
        {false, encoded, "SetRenderState SRGBWriteEnable 0"},
        {false, RenderTargetPool::GetBackBufferTarget(), "SetRenderState SRGBWriteEnable 0"},
    };
    // The flag is set before the target is bound because SetRenderTarget is what sends the state.
    // Exactly one line is expected per bind, even where the value repeats, as in the second and
    // third rows, which both send 1.
    for (const Case& c : kCases) {
        RenderDevice::mbSRGBWrite = c.mbGamma;
        const size_t mark = Trace().size();
        ASSERT_TRUE(RenderDevice::SetRenderTarget(c.mpTarget));
        const std::vector<std::string> lines = Only(Since(Trace(), mark), {"SetRenderState SRGBWriteEnable"});
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.mpExpected);
    }
    // The flag is static and would outlive the test, so it is put back. The two acquired targets
    // are returned to the pool; the back buffer's target was not acquired and is not released.
    RenderDevice::mbSRGBWrite = false;
    RenderTargetPool::ReleaseTarget(linear);
    RenderTargetPool::ReleaseTarget(encoded);
}

} // namespace

namespace {

// A render target bound with what the call asks for besides: the depth
// surface let go, the target alone cleared (depth 0), at another index; a
// depth target bound and emptied in the current viewport.
TEST_F(RenderFrameTest, RenderTargetsDetachDepthClearAndTakeAnIndexAndDepthTargetsClear)
{
    // All rows bind the same small target and differ in the extra arguments alone. The clear
    // colour 1, 0, 0 with alpha 0.5 packs to 0x7FFF0000, since 127.5 is cut to 127.
    Z4SamplerStateBlock::InitLayout();
    SetWindowed(320, 240);
    ASSERT_TRUE(RenderDevice::Initialize(nullptr));
    Z4RenderTarget* target = RenderTargetPool::AcquireTarget(64, 64, 4);
    ASSERT_NE(target, nullptr);
    struct Case {
        const char* mpWhat;
        bool mbDetach;
        bool mbClear;
        uint32_t mIndex;
        std::vector<std::string> mPrefixes;
    };
    const Case kCases[] = {
        {"plain", false, false, 0, {"SetRenderTarget 0 "}},
        {"detached", true, false, 0, {"SetRenderTarget 0 ", "SetDepthStencilSurface null"}},
        {"cleared", false, true, 0, {"SetRenderTarget 0 ", "Clear target color=0x7FFF0000 z=0 stencil=0"}},
        {"second", false, false, 1, {"SetRenderTarget 1 "}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mpWhat);
        const size_t mark = Trace().size();
        ASSERT_TRUE(RenderDevice::SetRenderTarget(target, c.mbDetach, c.mbClear, 1.0f, 0.0f, 0.0f, 0.5f, c.mIndex));
        const std::vector<std::string> lines = Only(Since(Trace(), mark), {"SetRenderTarget", "SetDepthStencilSurface", "Clear"});
        // The count is checked as well as the prefixes, so a plain bind that also cleared or
        // touched the depth surface would fail.
        ASSERT_EQ(lines.size(), c.mPrefixes.size());
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.mPrefixes[i], 0), 0u) << lines[i];
    }
    // Binds the back buffer at index 0 again before the depth part, so the small target is not
    // still there when it is released at the end.
    RenderDevice::SetRenderTarget(RenderTargetPool::GetBackBufferTarget());

    // A null depth target is refused with false, even when a clear is asked for.
    EXPECT_FALSE(RenderDevice::SetDepthStencilTarget(nullptr, true));
    Z4ZBuffer* depth = RenderTargetPool::AcquireDepthBuffer(64, 64, false);
    ASSERT_NE(depth, nullptr);
    const size_t mark = Trace().size();
    EXPECT_TRUE(RenderDevice::SetDepthStencilTarget(depth, true));
    // The same buffer is bound a second time without a clear. That gives bind, clear, bind: a
    // repeated bind is sent again, and only the call that asks for it clears. Depth is emptied to
    // 1 here, unlike the 0 in the target clear above.
    EXPECT_TRUE(RenderDevice::SetDepthStencilTarget(depth, false));
    const std::vector<std::string> lines = Only(Since(Trace(), mark), {"SetRenderTarget", "SetDepthStencilSurface", "Clear"});
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].rfind("SetDepthStencilSurface ", 0), 0u);
    EXPECT_EQ(lines[1], "Clear z|stencil color=0x00000000 z=1 stencil=0 -> Ok");
    EXPECT_EQ(lines[2], lines[0]);
    RenderTargetPool::ReleaseDepthBuffer(depth);
    RenderTargetPool::ReleaseTarget(target);
}

} // namespace
