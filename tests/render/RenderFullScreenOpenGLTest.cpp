// The full-screen draws on the OpenGL back end (headless), read back: the
// demo's colour-plane effect over the screen quad in the published tint, and
// a picture over the whole screen through a "Text" effect, upright and
// flipped.
#include "FullScreenEffects.h"
#include "RenderDeviceSupport.h"

#include "../platform/gfx/gl/GfxTestSupport.h"

#include "platform/gfx/gl/GlDevice.h"
#include "render/RenderFullScreen.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4Texture.h"

#include <memory>
#include <vector>

using namespace RenderTest;

namespace {

using GfxTest::kHeight;
using GfxTest::kWidth;

class RenderFullScreenOpenGLTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Gfx::SetDriverOverride([] { return Gfx::GL::CreateDriver(); });
        Z4RenderStateBlock::InitLayout();
        Z4SamplerStateBlock::InitLayout();
        Z4HlslEffect_D3D::ResetSharedState();
        SceneFrameParams::Get() = SceneFrameParams();
        SetWindowed(kWidth, kHeight);
        ASSERT_TRUE(RenderDevice::Initialize(nullptr)) << "no headless OpenGL device";
    }
    void TearDown() override
    {
        // The quads let go of their effect handle before the cache goes.
        RenderDevice::Shutdown();
        mpEffects.reset();
        SceneFrameParams::Get() = SceneFrameParams();
        DeviceFixture::TearDown();
    }

    void ClearTo(uint32_t colour)
    {
        ASSERT_EQ(RenderDevice::GetDevice()->Clear(0, nullptr, Gfx::eClearTarget | Gfx::eClearZBuffer, colour, 1.0f, 0),
                  Gfx::Result::Ok);
    }

    std::unique_ptr<FullScreenEffects> mpEffects;
};

TEST_F(RenderFullScreenOpenGLTest, TheDemosColourPlaneFillsTheScreenWithThePublishedTint)
{
    mpEffects = std::make_unique<FullScreenEffects>(ENGINE_DEMO_PACK "/Effects");
    Handle<Z4EffectBinary> binary = Z4EffectManager::GetEffectBinary(eEffectFX_Color, 0);
    ASSERT_NE(binary.Get(), nullptr) << "the demo's FX_Color_Q4.z4fxb";
    SceneFrameParams::Get().mFXColor = Color(1.0f, 0.2f, 0.6f, 1.0f);
    SceneFrameParams::Get().mFXColorOpacity = 1.0f;

    ClearTo(0xFF000000);
    ASSERT_TRUE(RenderDevice::BeginScene());
    ASSERT_NE(DrawScreenSpaceEffect(binary, -1, nullptr), nullptr);
    RenderDevice::EndScene();

    const std::vector<uint32_t> pixels = GfxTest::ReadBack(*RenderDevice::GetDevice());
    EXPECT_EQ(GfxTest::Picture(pixels, {{0xFFFF3399u, 'T'}}),
              GfxTest::Picture(std::vector<uint32_t>(kWidth * kHeight, 0xFFFF3399u), {{0xFFFF3399u, 'T'}}))
        << "every pixel in the tint (T), first pixel 0x" << std::hex << pixels[0];
}

TEST_F(RenderFullScreenOpenGLTest, APictureCoversTheScreenUprightOrFlipped)
{
    mpEffects = std::make_unique<FullScreenEffects>();
    // Quarters, rows top first: red, green / blue, white.
    const uint32_t quarters[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    Z4Texture picture;
    ASSERT_TRUE(picture.CreateFromPixels(2, 2, quarters));
    picture.mSamplerState.SetState(2, 0); // unfiltered: every pixel one texel

    for (bool flip : {false, true}) {
        SCOPED_TRACE(flip ? "flipped" : "upright");
        ClearTo(0xFF000000);
        ASSERT_TRUE(RenderDevice::BeginScene());
        ASSERT_TRUE(DrawFullScreenTexture(&picture, Color(1.0f, 1.0f, 1.0f, 1.0f), false, flip));
        RenderDevice::EndScene();
        const std::vector<uint32_t> pixels = GfxTest::ReadBack(*RenderDevice::GetDevice());
        // The rows and columns next to the middle may take either texel.
        for (uint32_t y = 0; y < kHeight; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                if (x == kWidth / 2 - 1 || x == kWidth / 2 || y == kHeight / 2 - 1 || y == kHeight / 2)
                    continue;
                const bool bottom = (y >= kHeight / 2) != flip;
                const uint32_t expected = quarters[(bottom ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0)];
                EXPECT_EQ(pixels[y * kWidth + x], expected) << "pixel " << x << ", " << y;
            }
        }
    }
}

} // namespace
