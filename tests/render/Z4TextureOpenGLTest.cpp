// Textures on the OpenGL back end (headless): a DXT5 "d3dtx" read before
// the device exists is drawn over the whole back buffer and reads back as
// ImageMagick decodes its image; after a reset it is made again from the
// image it keeps and draws the same. A screen capture reads the back buffer.
#include "RenderDeviceSupport.h"
#include "TextureBytes.h"

#include "../platform/gfx/gl/GfxTestSupport.h"

#include "platform/gfx/gl/GlDevice.h"
#include "render/TextureImage.h"

using namespace RenderTest;
using namespace TextureBytes;

namespace {

class Z4TextureOpenGLTest : public DeviceFixture {
protected:
    void SetUp() override
    {
        DeviceFixture::SetUp();
        Gfx::SetDriverOverride([] { return Gfx::GL::CreateDriver(); });
        Z4SamplerStateBlock::InitLayout();
        SetWindowed(GfxTest::kWidth, GfxTest::kHeight);
    }

    void ExpectDrawnAsImageMagickDecodes(Z4Texture& texture, const char* when)
    {
        SCOPED_TRACE(when);
        Gfx::Device* device = RenderDevice::GetDevice();
        ASSERT_NE(device, nullptr);
        ASSERT_NE(texture.GetD3DTexture(), nullptr);
        device->SetSamplerState(0, Gfx::SamplerState::MinFilter, Gfx::eFilterPoint);
        device->SetSamplerState(0, Gfx::SamplerState::MagFilter, Gfx::eFilterPoint);
        device->SetSamplerState(0, Gfx::SamplerState::MipFilter, Gfx::eFilterNone);
        device->SetSamplerState(0, Gfx::SamplerState::SRGBTexture, 0);
        device->SetRenderState(Gfx::RenderState::SRGBWriteEnable, 0);
        GfxTest::DrawTexturedQuad(*device, texture.GetD3DTexture());
        const std::vector<uint32_t> pixels = GfxTest::ReadBack(*device);
        const Bytes reference = ReferenceBgra("dxt5");
        ASSERT_EQ(reference.size(), pixels.size() * 4);
        for (size_t i = 0; i < pixels.size(); ++i)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(int(pixels[i] >> (8 * c) & 0xFF), int(reference[i * 4 + size_t(c)]), 1)
                    << "texel " << i << " channel " << c;
    }
};

TEST_F(Z4TextureOpenGLTest, ADxt5TextureDrawsAsImageMagickDecodesItAlsoAfterAReset)
{
    Members m;
    m.mFormat = Gfx::eFormatDXT5;
    Z4Texture texture;
    ASSERT_TRUE(ResourceBytes::Read(texture, TextureBody(m, FixtureBytes("dxt5.dds")), TextureEntries()));
    EXPECT_EQ(texture.mpD3DTexture, nullptr) << "no device yet";

    ASSERT_TRUE(RenderDevice::Initialize(nullptr)) << "no headless OpenGL device";
    ExpectDrawnAsImageMagickDecodes(texture, "first device texture");

    ASSERT_TRUE(RenderDevice::Initialize(nullptr)); // a reset of the same device
    EXPECT_EQ(texture.mpD3DTexture, nullptr) << "let go before the reset";
    ExpectDrawnAsImageMagickDecodes(texture, "made again after the reset");
}

// The save picture: the back buffer cropped to 4:3, 256 x 256, DXT1.
TEST_F(Z4TextureOpenGLTest, AScreenCaptureIsA256SquareDxt1PictureOfTheBackBuffer)
{
    ASSERT_TRUE(RenderDevice::Initialize(nullptr)) << "no headless OpenGL device";
    Gfx::Device* device = RenderDevice::GetDevice();
    device->Clear(0, nullptr, Gfx::eClearTarget, 0xFF336699, 1.0f, 0);
    Z4Texture picture;
    ASSERT_TRUE(picture.CaptureScreen());
    EXPECT_EQ(uint32_t(picture.mD3DFormat), uint32_t(Gfx::eFormatDXT1));
    EXPECT_EQ(picture.mWidth, 256u);
    EXPECT_EQ(picture.mHeight, 256u);
    std::vector<uint8_t> bgra;
    ASSERT_TRUE(TextureImageConvert::DecodeLevel(picture.GetImage(), 0, bgra));
    for (size_t i = 0; i < bgra.size(); i += 4) {
        // Within what five and six bits of a DXT1 end point keep.
        ASSERT_NEAR(int(bgra[i]), 0x99, 4) << i;
        ASSERT_NEAR(int(bgra[i + 1]), 0x66, 2) << i;
        ASSERT_NEAR(int(bgra[i + 2]), 0x33, 4) << i;
    }
}

TEST_F(Z4TextureOpenGLTest, LettingGoOfTheLastReferenceOfADeviceTextureIsLogged)
{
    ASSERT_TRUE(RenderDevice::Initialize(nullptr)) << "no headless OpenGL device";
    Z4Texture texture;
    texture.mName = "wall";
    texture.CreateWithFormat(4, 4, Gfx::eFormatA8R8G8B8);
    Gfx::TexturePtr held = texture.GetD3DTexture();
    ASSERT_NE(held, nullptr);
    mConsole.Clear();
    texture._ReleaseD3DTexture();
    EXPECT_EQ(mConsole.Count("Released"), 0) << "another reference remains";
    ASSERT_NE(texture.GetD3DTexture(), nullptr) << "made again from the kept image";
    texture._ReleaseD3DTexture();
    EXPECT_EQ(mConsole.Count("Z4Texture::_ReleaseD3DTexture: Released \"wall\""), 1);
}

} // namespace
