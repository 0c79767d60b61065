// Scenarios that every back end of the device layer must play alike: the
// recording one (bytes in memory) and the OpenGL one (headless). Draws only
// rasterize on back ends that draw; their results are checked there.
#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/gl/GlShaders.h"
#include "platform/gfx/recording/RecordingDriver.h"

#include "GfxTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace Gfx;
using GfxTest::kHeight;
using GfxTest::kWidth;

// One row of the parameter table. The driver is made by a function, not stored, so each test
// starts with a driver of its own; mbDraws tells a test whether pixels can be expected after a
// draw.
struct Backend {
    const char* mpName;
    std::function<std::unique_ptr<Driver>()> mMake;
    bool mbDraws;
};

const Backend kBackends[] = {
    {"recording", [] { return RecordingDriver::Create("", ""); }, false},
    {"opengl", [] { return GL::CreateDriver(); }, true},
};

// Every TEST_P below runs once for each entry of kBackends, on a new driver and a new device with
// the small back buffer. A test that needs rasterized pixels asks GetParam().mbDraws first;
// clears, locks and states are checked on both back ends.
class GfxScenario : public ::testing::TestWithParam<Backend> {
protected:
    // A failed ASSERT here makes googletest skip the test body, so the tests use mpDevice without
    // checking it.
    void SetUp() override
    {
        mpDriver = GetParam().mMake();
        ASSERT_NE(mpDriver, nullptr);
        mParams = GfxTest::SmallBackBuffer();
        ASSERT_EQ(mpDriver->CreateDevice(0, nullptr, eCreateHardwareVertexProcessing, mParams, mpDevice), Result::Ok);
    }

    // Reads the back buffer anew at each call. It copies kWidth x kHeight pixels, so it suits only
    // a back buffer of that size.
    std::string Picture(const std::vector<std::pair<uint32_t, char>>& legend)
    {
        return GfxTest::Picture(GfxTest::ReadBack(*mpDevice), legend);
    }

    // Members are destroyed in reverse order, so the device goes before the driver that made it.
    std::unique_ptr<Driver> mpDriver;
    std::unique_ptr<Device> mpDevice;
    // Kept after SetUp so that a test can change the size and pass the parameters to Reset.
    PresentParams mParams;
};

// Reads the states of a device on which nothing has been set, so both back ends must start from
// the same values.
TEST_P(GfxScenario, NewDeviceHasTheLayersDefaultStates)
{
    const std::pair<RenderState, uint32_t> renderStates[] = {
        {RenderState::ZEnable, 1},          {RenderState::ZWriteEnable, 1},        {RenderState::ZFunc, eCmpLessEqual},
        {RenderState::CullMode, eCullCCW},  {RenderState::SrcBlend, eBlendOne},    {RenderState::DestBlend, eBlendZero},
        {RenderState::AlphaBlendEnable, 0}, {RenderState::ColorWriteEnable, 0xF},  {RenderState::StencilMask, 0xFFFFFFFF},
        {RenderState::StencilFunc, eCmpAlways}, {RenderState::BlendFactor, 0xFFFFFFFF}, {RenderState::SRGBWriteEnable, 0},
    };
    for (const auto& [state, value] : renderStates)
        EXPECT_EQ(mpDevice->GetRenderState(state), value) << "render state " << uint32_t(state);
    const std::pair<SamplerState, uint32_t> samplerStates[] = {
        {SamplerState::AddressU, eAddressWrap}, {SamplerState::MinFilter, eFilterPoint},
        {SamplerState::MipFilter, eFilterNone}, {SamplerState::MaxAnisotropy, 1}, {SamplerState::SRGBTexture, 0},
    };
    // The first and the last sampler stand for the whole range.
    for (uint32_t sampler : {0u, kMaxSamplers - 1}) {
        for (const auto& [state, value] : samplerStates)
            EXPECT_EQ(mpDevice->GetSamplerState(sampler, state), value) << "sampler " << sampler << " state " << uint32_t(state);
    }
    const Viewport viewport = mpDevice->GetViewport();
    EXPECT_EQ(viewport.mWidth, kWidth);
    EXPECT_EQ(viewport.mHeight, kHeight);
    // Target 0 must be the very surface that GetBackBuffer returns, not another one over the same
    // pixels.
    EXPECT_EQ(mpDevice->GetRenderTarget(0), mpDevice->GetBackBuffer(0));
}

TEST_P(GfxScenario, ClearWritesThePackedColourExactlyInsideTheViewportAndRects)
{
    ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF102030, 1.0f, 0), Result::Ok);
    std::string whole;
    for (uint32_t y = 0; y < kHeight; ++y)
        whole += std::string(kWidth, '.') + "\n";
    // Picture writes '?' for a colour missing from the legend, so a pixel off by a single bit
    // fails the comparison.
    EXPECT_EQ(Picture({{0xFF102030, '.'}}), whole);
    // A viewport 8 wide and 4 high at (4, 2); a rect partly outside it.
    Viewport viewport;
    viewport.mX = 4;
    viewport.mY = 2;
    viewport.mWidth = 8;
    viewport.mHeight = 4;
    ASSERT_EQ(mpDevice->SetViewport(viewport), Result::Ok);
    // No rects means the whole viewport. The alpha of 0x80 shows that the alpha byte is stored as
    // given and not blended.
    ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearTarget, 0x80FF8000, 1.0f, 0), Result::Ok);
    // Left, top, right and bottom, counted from the target's corner and not the viewport's.
    // Columns 0 to 5 and rows 0 to 2 meet the viewport (columns 4 to 11, rows 2 to 5) in columns 4
    // and 5 of row 2: the two b's below.
    const Rect rect{0, 0, 6, 3};
    ASSERT_EQ(mpDevice->Clear(1, &rect, eClearTarget, 0xFF0000FF, 1.0f, 0), Result::Ok);
    EXPECT_EQ(Picture({{0xFF102030, '.'}, {0x80FF8000, 'o'}, {0xFF0000FF, 'b'}}),
              "................\n"
              "................\n"
              "....bboooooo....\n"
              "....oooooooo....\n"
              "....oooooooo....\n"
              "....oooooooo....\n"
              "................\n"
              "................\n");
}

TEST_P(GfxScenario, ClearsOfBuffersThatAreNotThereAreRefused)
{
    // SmallBackBuffer asks for an automatic depth buffer, so it has to be taken away first.
    mpDevice->SetDepthStencilSurface(nullptr);
    EXPECT_EQ(mpDevice->Clear(0, nullptr, eClearZBuffer, 0, 1.0f, 0), Result::InvalidCall);
    SurfacePtr noStencil;
    ASSERT_EQ(mpDevice->CreateDepthStencilSurface(kWidth, kHeight, eFormatD16, 0, 0, false, noStencil), Result::Ok);
    mpDevice->SetDepthStencilSurface(noStencil);
    // D16 holds depth but no stencil: the stencil clear is refused while the depth clear of the
    // same surface works.
    EXPECT_EQ(mpDevice->Clear(0, nullptr, eClearStencil, 0, 1.0f, 0), Result::InvalidCall);
    EXPECT_EQ(mpDevice->Clear(0, nullptr, eClearZBuffer, 0, 1.0f, 0), Result::Ok);
}

TEST_P(GfxScenario, ViewportOutsideTheTargetIsRefusedAndTheOldOneKept)
{
    Viewport inside;
    inside.mX = 2;
    // 2 + 14 = 16 just fits the target's width; moving the left edge to 3 below makes 17, one
    // column too many.
    inside.mWidth = kWidth - 2;
    inside.mHeight = kHeight;
    ASSERT_EQ(mpDevice->SetViewport(inside), Result::Ok);
    Viewport outside = inside;
    outside.mX = 3;
    EXPECT_EQ(mpDevice->SetViewport(outside), Result::InvalidCall);
    EXPECT_EQ(mpDevice->GetViewport().mX, 2u);
    EXPECT_EQ(mpDevice->GetViewport().mWidth, kWidth - 2);
}

// Locks see the level's bytes in the stored layout: what one lock wrote, a
// read-only lock reads back, for plain and block formats.
TEST_P(GfxScenario, TextureLocksKeepTheBytesWritten)
{
    for (const uint32_t format : {uint32_t(eFormatA8R8G8B8), uint32_t(eFormatDXT1), uint32_t(eFormatDXT5)}) {
        TexturePtr texture;
        ASSERT_EQ(mpDevice->CreateTexture(kWidth, kHeight, 1, 0, format, Pool::Managed, texture), Result::Ok);
        // Rows are rows of blocks in a block format: 16x8 in DXT1 is 2 rows of 32 bytes, 64 in
        // all, against 8 rows of 64 bytes in A8R8G8B8.
        const uint32_t size = FormatPitch(format, kWidth) * FormatRows(format, kHeight);
        std::vector<uint8_t> bytes(size);
        // 37 is odd, so the values repeat only after 256 bytes, and a shifted or swapped row shows
        // up.
        for (uint32_t i = 0; i < size; ++i)
            bytes[i] = uint8_t(i * 37 + 11);
        LockedRect locked;
        ASSERT_EQ(texture->LockLevel(0, locked, nullptr, 0), Result::Ok);
        // The single memcpy below is right only if rows follow one another without padding, hence
        // an ASSERT.
        ASSERT_EQ(uint32_t(locked.mPitch), FormatPitch(format, kWidth));
        std::memcpy(locked.mpBits, bytes.data(), size);
        ASSERT_EQ(texture->UnlockLevel(0), Result::Ok);
        ASSERT_EQ(texture->LockLevel(0, locked, nullptr, eLockReadOnly), Result::Ok);
        EXPECT_EQ(std::memcmp(locked.mpBits, bytes.data(), size), 0) << FormatName(format);
        texture->UnlockLevel(0);
        // A rect off the block grid cannot be locked in a block format.
        const Rect offGrid{1, 0, 5, 4};
        // The rect starts at column 1, inside a 4x4 block. Only the plain format may lock it, and
        // only that lock has to be undone afterwards.
        EXPECT_EQ(texture->LockLevel(0, locked, &offGrid, 0) == Result::Ok, !IsCompressedFormat(format))
            << FormatName(format);
        if (!IsCompressedFormat(format))
            texture->UnlockLevel(0);
    }
}

// A render target still held blocks Reset; once it is let go, the same call succeeds, takes the
// new size and puts the states back.
TEST_P(GfxScenario, ResetWaitsForTheDefaultPoolAndRestoresTheDefaults)
{
    SurfacePtr target;
    ASSERT_EQ(mpDevice->CreateRenderTarget(4, 4, eFormatA8R8G8B8, 0, 0, false, target), Result::Ok);
    // Set to something other than the default, so the check after Reset can tell that the state
    // was restored.
    mpDevice->SetRenderState(RenderState::CullMode, eCullNone);
    EXPECT_EQ(mpDevice->Reset(mParams), Result::InvalidCall);
    // This drops the test's only reference to the surface, which is what Reset was waiting for.
    target.reset();
    // Half the first width, so the back buffer and the viewport both show whether the new size was
    // taken.
    mParams.mBackBufferWidth = 8;
    ASSERT_EQ(mpDevice->Reset(mParams), Result::Ok);
    EXPECT_EQ(mpDevice->GetRenderState(RenderState::CullMode), uint32_t(eCullCCW));
    EXPECT_EQ(mpDevice->GetBackBuffer(0)->GetDesc().mWidth, 8u);
    EXPECT_EQ(mpDevice->GetViewport().mWidth, 8u);
}

// A triangle drawn with a vertex and a pixel shader assembled from text;
// where the back end draws, its centre pixel is the constant's colour.
TEST_P(GfxScenario, TriangleWithAssembledShaders)
{
    std::vector<uint32_t> vs;
    std::vector<uint32_t> ps;
    std::string error;
    ASSERT_TRUE(GL::AssembleShader("vs_1_1\ndcl_position v0\nmov oPos, v0\n", vs, error)) << error;
    ASSERT_TRUE(GL::AssembleShader("ps_2_0\nmov oC0, c0\n", ps, error)) << error;
    VertexShaderPtr vertexShader;
    PixelShaderPtr pixelShader;
    ASSERT_EQ(mpDevice->CreateVertexShader(vs.data(), vs.size(), vertexShader), Result::Ok);
    ASSERT_EQ(mpDevice->CreatePixelShader(ps.data(), ps.size(), pixelShader), Result::Ok);
    // The count of 2 passed below includes the end marker. The position has three floats; its w is
    // filled in as 1.
    const VertexElement elements[] = {{0, 0, DeclType::Float3, 0, DeclUsage::Position, 0}, kDeclEnd};
    VertexDeclarationPtr declaration;
    ASSERT_EQ(mpDevice->CreateVertexDeclaration(elements, 2, declaration), Result::Ok);
    // Bottom left, top middle, bottom right: clockwise on screen, so the default culling of
    // counter-clockwise triangles keeps it.
    const float triangle[] = {-1, -1, 0.5f, 0, 1, 0.5f, 1, -1, 0.5f};
    VertexBufferPtr buffer;
    ASSERT_EQ(mpDevice->CreateVertexBuffer(sizeof triangle, eUsageWriteOnly, Pool::Managed, buffer), Result::Ok);
    void* data = nullptr;
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), Result::Ok);
    std::memcpy(data, triangle, sizeof triangle);
    buffer->Unlock();
    // 0x33 / 255, 0x99 / 255 and 0xCC / 255 are written back as those bytes.
    const float colour[4] = {0x33 / 255.0f, 0x99 / 255.0f, 0xCC / 255.0f, 1.0f};
    // Depth 1.0 lies behind the triangle's 0.5, so the default less-or-equal test lets it through.
    ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0), Result::Ok);
    ASSERT_EQ(mpDevice->BeginScene(), Result::Ok);
    mpDevice->SetVertexShader(vertexShader);
    mpDevice->SetPixelShader(pixelShader);
    mpDevice->SetPixelShaderConstantF(0, colour, 1);
    mpDevice->SetVertexDeclaration(declaration);
    mpDevice->SetStreamSource(0, buffer, 0, 12);
    // Both back ends must accept the draw, even the one that rasterizes nothing.
    ASSERT_EQ(mpDevice->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::Ok);
    ASSERT_EQ(mpDevice->EndScene(), Result::Ok);
    if (!GetParam().mbDraws)
        return;
    // Row 4, column 8: the pixel whose centre is the middle of clip space.
    const std::string picture = Picture({{0xFF000000, '.'}, {0xFF3399CC, 'x'}});
    // A row of text is kWidth letters and a newline, 17 characters, so this is character 4 * 17 +
    // 8 = 76.
    EXPECT_EQ(picture[4 * (kWidth + 1) + 8], 'x') << picture;
    EXPECT_EQ(picture[0], '.') << picture;
}

// The lambda puts the back end's name into the test's name in place of a number, so mpName must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Backends, GfxScenario, ::testing::ValuesIn(kBackends),
                         [](const ::testing::TestParamInfo<Backend>& info) { return std::string(info.param.mpName); });

} // namespace
