// The OpenGL back end drawn headless (EGL on Mesa's software rasterizer):
// every result is read back from the GL and compared exactly.
#include "platform/gfx/gl/GlContext.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/gl/GlShaders.h"

#include "GfxTestSupport.h"
#include "support/ConsoleCapture.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <squish.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

using namespace Gfx;
using GfxTest::kHeight;
using GfxTest::kWidth;

// Position (x, y, z, w) and a packed colour.
struct Vertex {
    float mX, mY, mZ, mW;
    uint32_t mColor;
};

const char* kVertexShader = "vs_2_0\n"
                            "dcl_position v0\n"
                            "dcl_color v1\n"
                            "mov oPos, v0\n"
                            "mov oD0, v1\n";
// The colour times c0.
const char* kPixelShader = "ps_2_0\n"
                           "dcl v0\n"
                           "mul r0, v0, c0\n"
                           "mov oC0, r0\n";

std::vector<uint32_t> Assemble(const char* text)
{
    std::vector<uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(GL::AssembleShader(text, tokens, error)) << error;
    return tokens;
}

class GlDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mpDriver = GL::CreateDriver();
        PresentParams params = GfxTest::SmallBackBuffer();
        // No window: the device is headless whatever the display.
        ASSERT_EQ(mpDriver->CreateDevice(0, nullptr, eCreateHardwareVertexProcessing, params, mpDevice), Result::Ok)
            << "no headless OpenGL device (EGL and Mesa's software rasterizer are needed)";
    }

    std::vector<uint32_t> ReadBack() { return GfxTest::ReadBack(*mpDevice); }

    std::string Picture(const std::vector<std::pair<uint32_t, char>>& legend)
    {
        return GfxTest::Picture(ReadBackCache(), legend);
    }

    const std::vector<uint32_t>& ReadBackCache()
    {
        if (mPixels.empty())
            mPixels = ReadBack();
        return mPixels;
    }

    // Both shaders assembled from their texts and set.
    void UseShaderTexts(const char* vertexText, const char* pixelText)
    {
        const auto vs = Assemble(vertexText);
        const auto ps = Assemble(pixelText);
        VertexShaderPtr vertexShader;
        PixelShaderPtr pixelShader;
        ASSERT_EQ(mpDevice->CreateVertexShader(vs.data(), vs.size(), vertexShader), Result::Ok);
        ASSERT_EQ(mpDevice->CreatePixelShader(ps.data(), ps.size(), pixelShader), Result::Ok);
        mpDevice->SetVertexShader(vertexShader);
        mpDevice->SetPixelShader(pixelShader);
    }

    void UseShaders(const float* color)
    {
        UseShaderTexts(kVertexShader, kPixelShader);
        mpDevice->SetPixelShaderConstantF(0, color, 1);
        const VertexElement elements[] = {
            {0, 0, DeclType::Float4, 0, DeclUsage::Position, 0},
            {0, 16, DeclType::Color, 0, DeclUsage::Color, 0},
            kDeclEnd,
        };
        VertexDeclarationPtr declaration;
        ASSERT_EQ(mpDevice->CreateVertexDeclaration(elements, 3, declaration), Result::Ok);
        mpDevice->SetVertexDeclaration(declaration);
    }

    void Draw(PrimitiveType type, const std::vector<Vertex>& vertices, uint32_t primitives)
    {
        VertexBufferPtr buffer;
        const auto size = uint32_t(vertices.size() * sizeof(Vertex));
        ASSERT_EQ(mpDevice->CreateVertexBuffer(size, eUsageWriteOnly, Pool::Managed, buffer), Result::Ok);
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &data, 0), Result::Ok);
        std::memcpy(data, vertices.data(), size);
        buffer->Unlock();
        mpDevice->SetStreamSource(0, buffer, 0, sizeof(Vertex));
        ASSERT_EQ(mpDevice->DrawPrimitive(type, 0, primitives), Result::Ok);
        mPixels.clear();
    }

    std::unique_ptr<Driver> mpDriver;
    std::unique_ptr<Device> mpDevice;
    std::vector<uint32_t> mPixels;
};

const float kWhite[4] = {1, 1, 1, 1};

// A quad over the left half and top half of clip space covers exactly the
// pixels whose centres (whole coordinates) lie inside it by the top-left
// rule: columns 0..7 and rows 0..3, top rows first.
TEST_F(GlDeviceTest, QuadCoversThePixelsOfTheLayersPixelCentresTopRowsFirst)
{
    mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0);
    UseShaders(kWhite);
    mpDevice->SetRenderState(RenderState::CullMode, eCullNone);
    Draw(PrimitiveType::TriangleStrip,
         {{-1, 1, 0.5f, 1, 0xFFFF0000}, {0, 1, 0.5f, 1, 0xFFFF0000}, {-1, 0, 0.5f, 1, 0xFFFF0000},
          {0, 0, 0.5f, 1, 0xFFFF0000}},
         2);
    EXPECT_EQ(Picture({{0xFF000000, '.'}, {0xFFFF0000, 'R'}}),
              "RRRRRRRR........\n"
              "RRRRRRRR........\n"
              "RRRRRRRR........\n"
              "RRRRRRRR........\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n");
}

// The scissor rect cuts draws while its state is on, in rows from the top;
// a rect past the target is refused, and a new first target takes the whole
// of itself as its rect.
TEST_F(GlDeviceTest, TheScissorRectCutsDrawsWhileItsStateIsOn)
{
    const std::vector<Vertex> wholeQuad = {{-1, 1, 0.5f, 1, 0xFFFF0000},
                                           {1, 1, 0.5f, 1, 0xFFFF0000},
                                           {-1, -1, 0.5f, 1, 0xFFFF0000},
                                           {1, -1, 0.5f, 1, 0xFFFF0000}};
    mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0);
    UseShaders(kWhite);
    mpDevice->SetRenderState(RenderState::CullMode, eCullNone);
    EXPECT_EQ(mpDevice->SetScissorRect(Rect{2, 1, 6, 3}), Result::Ok);
    // Off, it cuts nothing; a rect past the target leaves the last one.
    EXPECT_EQ(mpDevice->SetScissorRect(Rect{2, 1, int32_t(kWidth) + 1, 3}), Result::InvalidCall);
    EXPECT_EQ(mpDevice->SetScissorRect(Rect{6, 1, 2, 3}), Result::InvalidCall);
    mpDevice->SetRenderState(RenderState::ScissorTestEnable, 1);
    Draw(PrimitiveType::TriangleStrip, wholeQuad, 2);
    EXPECT_EQ(Picture({{0xFF000000, '.'}, {0xFFFF0000, 'R'}}),
              "................\n"
              "..RRRR..........\n"
              "..RRRR..........\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n"
              "................\n");

    // Setting the back buffer again as the first target: the whole of it.
    mpDevice->Clear(0, nullptr, eClearTarget, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(mpDevice->SetRenderTarget(0, mpDevice->GetBackBuffer(0)), Result::Ok);
    Draw(PrimitiveType::TriangleStrip, wholeQuad, 2);
    EXPECT_EQ(std::count(ReadBackCache().begin(), ReadBackCache().end(), 0xFFFF0000u), int(kWidth * kHeight));
}

// The triangle's centre pixel is the vertex colour times the pixel shader's
// constant, exactly: 0xFF3366CC times (1, 0.2, 1, 1) gives 0xFF330ACC
// (0x66 * 0.2 = 20.4, which rounds to 20).
TEST_F(GlDeviceTest, TriangleWithAssembledShadersReadsBackExactlyAtItsCentre)
{
    mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0);
    const float tint[4] = {1.0f, 0.2f, 1.0f, 1.0f};
    UseShaders(tint);
    // Clockwise on screen: drawn with the default culling.
    Draw(PrimitiveType::TriangleList, {{-1, -1, 0.5f, 1, 0xFF3366CC}, {0, 1, 0.5f, 1, 0xFF3366CC}, {1, -1, 0.5f, 1, 0xFF3366CC}},
         1);
    EXPECT_EQ(ReadBackCache()[(kHeight / 2) * kWidth + kWidth / 2], 0xFF3314CCu);
    EXPECT_EQ(ReadBackCache()[0], 0xFF000000u);
}

// Shader model 3 passes values by semantics: a pixel shader's inputs take
// the vertex shader's outputs of the same usage and index, whatever their
// registers; a pair whose inputs find no output does not link and is
// reported once as a shader that does not compile.
TEST_F(GlDeviceTest, ShaderModel3PairsLinkBySemantics)
{
    ConsoleCaptureBase console;
    const char* const kVertex3 = "vs_3_0\n"
                                 "dcl_position v0\n"
                                 "dcl_color v1\n"
                                 "dcl_position o0\n"
                                 "dcl_normal o1\n"
                                 "dcl_texcoord3 o2\n"
                                 "mov o0, v0\n"
                                 "mov o1, c0\n"
                                 "mov o2, v1\n";
    const char* const kPixel3 = "ps_3_0\n"
                                "dcl_texcoord3 v0\n"
                                "dcl_normal v1\n"
                                "mul oC0, v0, v1\n";
    mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0);
    UseShaders(kWhite); // the declaration
    UseShaderTexts(kVertex3, kPixel3);
    const float tint[4] = {1.0f, 0.2f, 1.0f, 1.0f};
    mpDevice->SetVertexShaderConstantF(0, tint, 1);
    Draw(PrimitiveType::TriangleList, {{-1, -1, 0.5f, 1, 0xFF3366CC}, {0, 1, 0.5f, 1, 0xFF3366CC}, {1, -1, 0.5f, 1, 0xFF3366CC}},
         1);
    EXPECT_EQ(ReadBackCache()[(kHeight / 2) * kWidth + kWidth / 2], 0xFF3314CCu);
    EXPECT_EQ(console.Count("Shader compile failed"), 0);

    // A tangent that the vertex shader does not write.
    UseShaderTexts(kVertex3, "ps_3_0\ndcl_tangent v0\nmov oC0, v0\n");
    VertexBufferPtr buffer;
    ASSERT_EQ(mpDevice->CreateVertexBuffer(3 * sizeof(Vertex), eUsageWriteOnly, Pool::Managed, buffer), Result::Ok);
    mpDevice->SetStreamSource(0, buffer, 0, sizeof(Vertex));
    EXPECT_EQ(mpDevice->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);
    EXPECT_EQ(mpDevice->DrawPrimitive(PrimitiveType::TriangleList, 0, 1), Result::InvalidCall);
    EXPECT_EQ(console.Count("Shader compile failed"), 1);
    const CapturedLine* line = console.Find("Shader compile failed");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->mChannel, "Render");
}

TEST_F(GlDeviceTest, CullModesDropTheTrianglesOfTheirWindingOnScreen)
{
    const std::vector<Vertex> clockwise = {{-1, -1, 0.5f, 1, 0xFFFFFFFF}, {0, 1, 0.5f, 1, 0xFFFFFFFF}, {1, -1, 0.5f, 1, 0xFFFFFFFF}};
    const std::vector<Vertex> counterClockwise = {clockwise[0], clockwise[2], clockwise[1]};
    struct Case {
        uint32_t mCull;
        const std::vector<Vertex>* mpTriangle;
        bool mbDrawn;
    };
    const Case cases[] = {
        {eCullCCW, &clockwise, true},  {eCullCCW, &counterClockwise, false}, {eCullCW, &clockwise, false},
        {eCullCW, &counterClockwise, true}, {eCullNone, &clockwise, true}, {eCullNone, &counterClockwise, true},
    };
    UseShaders(kWhite);
    for (const Case& c : cases) {
        mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0);
        mpDevice->SetRenderState(RenderState::CullMode, c.mCull);
        Draw(PrimitiveType::TriangleList, *c.mpTriangle, 1);
        const uint32_t centre = ReadBackCache()[(kHeight / 2) * kWidth + kWidth / 2];
        EXPECT_EQ(centre, c.mbDrawn ? 0xFFFFFFFFu : 0xFF000000u)
            << "cull " << c.mCull << (c.mpTriangle == &clockwise ? " clockwise" : " counter-clockwise");
    }
}

// Clip-space depth runs 0..1: z 0.25 lies in front of a buffer cleared to
// 0.5, z 0.75 behind it (with GL's -1..1 both would be behind).
TEST_F(GlDeviceTest, DepthRunsFromZeroToOneInClipSpace)
{
    UseShaders(kWhite);
    mpDevice->SetRenderState(RenderState::ZFunc, eCmpLess);
    mpDevice->SetRenderState(RenderState::CullMode, eCullNone);
    for (const float z : {0.25f, 0.75f}) {
        mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 0.5f, 0);
        Draw(PrimitiveType::TriangleList, {{-1, -1, z, 1, 0xFFFFFFFF}, {0, 1, z, 1, 0xFFFFFFFF}, {1, -1, z, 1, 0xFFFFFFFF}}, 1);
        EXPECT_EQ(ReadBackCache()[(kHeight / 2) * kWidth + kWidth / 2], z < 0.5f ? 0xFFFFFFFFu : 0xFF000000u)
            << "z " << z;
    }
}

// A draw that writes no colour (a depth-only pass) binds no colour buffer:
// its target keeps what it held, a clear made before it included, and the
// depth it writes still stops the draws after it, where its alpha test
// lets it write.
TEST_F(GlDeviceTest, ADrawWithoutColourWritesKeepsItsTargetAndWritesDepth)
{
    UseShaders(kWhite);
    mpDevice->SetRenderState(RenderState::CullMode, eCullNone);
    mpDevice->SetRenderState(RenderState::AlphaFunc, eCmpGreater);
    mpDevice->SetRenderState(RenderState::AlphaRef, 0x80);
    const char* const kLeftHalfNear = "RRRRRRRRGGGGGGGG\nRRRRRRRRGGGGGGGG\nRRRRRRRRGGGGGGGG\nRRRRRRRRGGGGGGGG\n"
                                      "RRRRRRRRGGGGGGGG\nRRRRRRRRGGGGGGGG\nRRRRRRRRGGGGGGGG\nRRRRRRRRGGGGGGGG\n";
    const char* const kAllFar = "GGGGGGGGGGGGGGGG\nGGGGGGGGGGGGGGGG\nGGGGGGGGGGGGGGGG\nGGGGGGGGGGGGGGGG\n"
                                "GGGGGGGGGGGGGGGG\nGGGGGGGGGGGGGGGG\nGGGGGGGGGGGGGGGG\nGGGGGGGGGGGGGGGG\n";
    struct Case {
        const char* mName;
        bool mbAlphaTest;
        uint32_t mNearColour;
        const char* mpPicture;
    } const kCases[] = {
        {"no alpha test", false, 0x00FFFFFF, kLeftHalfNear},
        {"alpha test passed", true, 0xFFFFFFFF, kLeftHalfNear},
        {"alpha test failed", true, 0x00FFFFFF, kAllFar},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.mName);
        mpDevice->Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFFFF0000, 1.0f, 0);
        mpDevice->SetRenderState(RenderState::ColorWriteEnable, 0);
        mpDevice->SetRenderState(RenderState::AlphaTestEnable, c.mbAlphaTest ? 1 : 0);
        // The left half, near.
        const uint32_t n = c.mNearColour;
        Draw(PrimitiveType::TriangleStrip,
             {{-1, 1, 0.25f, 1, n}, {0, 1, 0.25f, 1, n}, {-1, -1, 0.25f, 1, n}, {0, -1, 0.25f, 1, n}}, 2);
        EXPECT_EQ(std::count(ReadBackCache().begin(), ReadBackCache().end(), 0xFFFF0000u), kWidth * kHeight)
            << "the target after the draw without colour";
        // The whole target, farther: it shows where the first wrote no depth.
        mpDevice->SetRenderState(RenderState::ColorWriteEnable, 0xF);
        mpDevice->SetRenderState(RenderState::AlphaTestEnable, 0);
        Draw(PrimitiveType::TriangleStrip,
             {{-1, 1, 0.5f, 1, 0xFF00FF00}, {1, 1, 0.5f, 1, 0xFF00FF00}, {-1, -1, 0.5f, 1, 0xFF00FF00},
              {1, -1, 0.5f, 1, 0xFF00FF00}},
             2);
        EXPECT_EQ(Picture({{0xFFFF0000, 'R'}, {0xFF00FF00, 'G'}}), c.mpPicture);
    }
}

// A colour clear covers its whole target, whatever depth buffer is set: a
// square target taller and wider than the back buffer (a shadow map in a
// small window), cleared while the window's depth buffer is still set, is
// the clear colour in every row and column, as after the depth buffer of
// its own size is set.
TEST_F(GlDeviceTest, ColourClearCoversATargetLargerThanTheDepthBuffer)
{
    const uint32_t side = 2 * std::max(kWidth, kHeight);
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(side, side, 1, eUsageRenderTarget, eFormatA8R8G8B8, Pool::Default, texture),
              Result::Ok);
    SurfacePtr depth;
    ASSERT_EQ(mpDevice->CreateDepthStencilSurface(side, side, eFormatD24S8, 0, 0, false, depth), Result::Ok);
    SurfacePtr memory;
    ASSERT_EQ(mpDevice->CreateOffscreenPlainSurface(side, side, eFormatA8R8G8B8, Pool::SystemMem, memory), Result::Ok);
    const SurfacePtr target = texture->GetSurfaceLevel(0);
    for (const bool ownDepth : {false, true}) {
        ASSERT_EQ(mpDevice->SetRenderTarget(0, target), Result::Ok);
        mpDevice->SetDepthStencilSurface(ownDepth ? depth : mpDevice->GetDepthStencilSurface());
        ASSERT_EQ(mpDevice->Clear(0, nullptr, eClearTarget, ownDepth ? 0xFF0000FFu : 0xFFFF0000u, 1.0f, 0),
                  Result::Ok);
        ASSERT_EQ(mpDevice->GetRenderTargetData(target, memory), Result::Ok);
        LockedRect locked;
        ASSERT_EQ(memory->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
        uint32_t missed = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch + x * 4, 4);
                missed += pixel != (ownDepth ? 0xFF0000FFu : 0xFFFF0000u) ? 1 : 0;
            }
        memory->Unlock();
        EXPECT_EQ(missed, 0u) << (ownDepth ? "with its own depth buffer" : "with the window's depth buffer");
    }
}

// Clears of the whole viewport wait until their surface is next used, and a
// later clear that covers one replaces it; whatever waits, the picture is as
// if each clear ran when made: a clear of part of the surface lies over the
// earlier clear of the whole, a later whole clear covers both, and a clear
// of several rectangles clears each.
TEST_F(GlDeviceTest, ClearsLieOverOneAnotherInTheOrderMade)
{
    const Viewport whole = mpDevice->GetViewport();
    Viewport left = whole;
    left.mWidth = kWidth / 2;
    const Rect corners[] = {{0, 0, 2, 2}, {int32_t(kWidth) - 2, int32_t(kHeight) - 2, int32_t(kWidth), int32_t(kHeight)}};
    struct Case {
        const char* mpName;
        std::function<void()> mSteps;
        const char* mpPicture;
    } cases[] = {
        {"part over whole",
         [&] {
             mpDevice->Clear(0, nullptr, eClearTarget, 0xFFFF0000, 1.0f, 0);
             ASSERT_EQ(mpDevice->SetViewport(left), Result::Ok);
             mpDevice->Clear(0, nullptr, eClearTarget, 0xFF00FF00, 1.0f, 0);
         },
         "GGGGGGGGRRRRRRRR\nGGGGGGGGRRRRRRRR\nGGGGGGGGRRRRRRRR\nGGGGGGGGRRRRRRRR\n"
         "GGGGGGGGRRRRRRRR\nGGGGGGGGRRRRRRRR\nGGGGGGGGRRRRRRRR\nGGGGGGGGRRRRRRRR\n"},
        {"whole over part",
         [&] {
             ASSERT_EQ(mpDevice->SetViewport(left), Result::Ok);
             mpDevice->Clear(0, nullptr, eClearTarget, 0xFF00FF00, 1.0f, 0);
             ASSERT_EQ(mpDevice->SetViewport(whole), Result::Ok);
             mpDevice->Clear(0, nullptr, eClearTarget, 0xFFFF0000, 1.0f, 0);
         },
         "RRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\n"
         "RRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\n"},
        {"rectangles over whole",
         [&] {
             mpDevice->Clear(0, nullptr, eClearTarget, 0xFFFF0000, 1.0f, 0);
             mpDevice->Clear(2, corners, eClearTarget, 0xFF00FF00, 1.0f, 0);
         },
         "GGRRRRRRRRRRRRRR\nGGRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\n"
         "RRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRRR\nRRRRRRRRRRRRRRGG\nRRRRRRRRRRRRRRGG\n"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(mpDevice->SetViewport(whole), Result::Ok);
        mpDevice->Clear(0, nullptr, eClearTarget, 0xFF000000, 1.0f, 0);
        c.mSteps();
        mPixels.clear();
        EXPECT_EQ(Picture({{0xFFFF0000, 'R'}, {0xFF00FF00, 'G'}}), c.mpPicture) << c.mpName;
    }
}

// A target cleared and then left shows its clear wherever it is next read:
// sampled by a draw on another target, or locked.
TEST_F(GlDeviceTest, ATargetShowsItsClearWhereverItIsReadNext)
{
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(kWidth, kHeight, 1, eUsageRenderTarget, eFormatA8R8G8B8, Pool::Default, texture),
              Result::Ok);
    const SurfacePtr back = mpDevice->GetBackBuffer(0);
    for (const uint32_t colour : {0xFF0000FFu, 0xFF00FF00u}) {
        ASSERT_EQ(mpDevice->SetRenderTarget(0, texture->GetSurfaceLevel(0)), Result::Ok);
        mpDevice->Clear(0, nullptr, eClearTarget, colour, 1.0f, 0);
        ASSERT_EQ(mpDevice->SetRenderTarget(0, back), Result::Ok);
        GfxTest::DrawTexturedQuad(*mpDevice, texture);
        mPixels.clear();
        EXPECT_EQ(std::count(ReadBackCache().begin(), ReadBackCache().end(), colour), kWidth * kHeight)
            << "sampled after a clear to " << std::hex << colour;
    }
    ASSERT_EQ(mpDevice->SetRenderTarget(0, texture->GetSurfaceLevel(0)), Result::Ok);
    mpDevice->Clear(0, nullptr, eClearTarget, 0xFFFF0000, 1.0f, 0);
    ASSERT_EQ(mpDevice->SetRenderTarget(0, back), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(texture->LockLevel(0, locked, nullptr, eLockReadOnly), Result::Ok);
    uint32_t texel = 0;
    std::memcpy(&texel, locked.mpBits, 4);
    texture->UnlockLevel(0);
    EXPECT_EQ(texel, 0xFFFF0000u) << "locked after a clear";
}

// A colour clear of a target larger than the depth buffer set when the
// next draw comes still covers the whole target, and the draw lands on it.
TEST_F(GlDeviceTest, AClearThatWaitsForADrawWithASmallerDepthBufferCoversItsTarget)
{
    const uint32_t side = 2 * std::max(kWidth, kHeight);
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(side, side, 1, eUsageRenderTarget, eFormatA8R8G8B8, Pool::Default, texture),
              Result::Ok);
    SurfacePtr memory;
    ASSERT_EQ(mpDevice->CreateOffscreenPlainSurface(side, side, eFormatA8R8G8B8, Pool::SystemMem, memory), Result::Ok);
    const SurfacePtr target = texture->GetSurfaceLevel(0);
    const SurfacePtr windowDepth = mpDevice->GetDepthStencilSurface();
    ASSERT_EQ(mpDevice->SetRenderTarget(0, target), Result::Ok);
    mpDevice->SetDepthStencilSurface(nullptr);
    mpDevice->Clear(0, nullptr, eClearTarget, 0xFF0000FF, 1.0f, 0);
    // The window's depth buffer, smaller than the target, for the draw.
    mpDevice->SetDepthStencilSurface(windowDepth);
    UseShaders(kWhite);
    mpDevice->SetRenderState(RenderState::ZEnable, 0);
    mpDevice->SetRenderState(RenderState::CullMode, eCullNone);
    Draw(PrimitiveType::TriangleStrip,
         {{-1, 1, 0.5f, 1, 0xFFFF0000}, {-0.9f, 1, 0.5f, 1, 0xFFFF0000}, {-1, 0.9f, 0.5f, 1, 0xFFFF0000},
          {-0.9f, 0.9f, 0.5f, 1, 0xFFFF0000}},
         2);
    ASSERT_EQ(mpDevice->GetRenderTargetData(target, memory), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(memory->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
    uint32_t cleared = 0;
    uint32_t drawn = 0;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch + x * 4, 4);
            cleared += pixel == 0xFF0000FFu ? 1 : 0;
            drawn += pixel == 0xFFFF0000u ? 1 : 0;
        }
    memory->Unlock();
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(cleared + drawn, side * side);
}

TEST_F(GlDeviceTest, BadShaderTokensAreRefused)
{
    VertexShaderPtr vs;
    PixelShaderPtr ps;
    const auto pixel = Assemble(kPixelShader);
    // A pixel shader where a vertex shader belongs, a stream cut short, none.
    EXPECT_EQ(mpDevice->CreateVertexShader(pixel.data(), pixel.size(), vs), Result::InvalidCall);
    EXPECT_EQ(mpDevice->CreatePixelShader(pixel.data(), pixel.size() - 1, ps), Result::InvalidCall);
    EXPECT_EQ(mpDevice->CreatePixelShader(nullptr, 0, ps), Result::InvalidCall);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(ps, nullptr);
}

// The device's own shader path frames, walks and pads the tokens as the
// translation alone does: a damaged stream placed right before an
// inaccessible page is refused without a read past it.
TEST_F(GlDeviceTest, ShaderCreationNeverReadsPastTheTokens)
{
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    auto place = [&](const std::vector<uint32_t>& found) {
        auto* tokens = reinterpret_cast<uint32_t*>(static_cast<char*>(pages) + page) - found.size();
        std::memcpy(tokens, found.data(), found.size() * 4);
        return tokens;
    };
    // Shader model 1: the translator's count of the operands runs on past
    // the end token.
    const std::vector<uint32_t> overrun = {0xFFFE0101, 0x000AFFFE, 0x6F6A6F4D, 0x64616853, 0x72207265, 0x73697665,
                                           0x206E6F69, 0x312D6768, 0x00000E33, 0x00000000, 0x61636600, 0x66343636,
                                           0x0000001F, 0xFFFFFF00, 0xFFFFFFFF, 0x80B60018, 0x0E0F0000, 0x00030000,
                                           0x00C00000, 0x90E40030, 0x0000FFFF};
    VertexShaderPtr vs;
    EXPECT_EQ(mpDevice->CreateVertexShader(place(overrun), overrun.size(), vs), Result::InvalidCall);
    // A whole shader in the same place still compiles.
    const auto pixel = Assemble(kPixelShader);
    PixelShaderPtr ps;
    EXPECT_EQ(mpDevice->CreatePixelShader(place(pixel), pixel.size(), ps), Result::Ok);
    ps.reset();
    munmap(pages, 2 * page);
}

// A texture drawn with point sampling over the whole target, one texel per
// pixel: what the pixels show is what the texture holds.
class GlTextureTest : public GlDeviceTest {
protected:
    void DrawTexture(const TexturePtr& texture)
    {
        GfxTest::DrawTexturedQuad(*mpDevice, texture);
        mPixels.clear();
    }
};

TEST_F(GlTextureTest, LockedBytesOfAnA8R8G8B8TextureAreItsTexelsTopRowFirst)
{
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(kWidth, kHeight, 1, 0, eFormatA8R8G8B8, Pool::Managed, texture), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(texture->LockLevel(0, locked, nullptr, 0), Result::Ok);
    for (uint32_t y = 0; y < kHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch);
        for (uint32_t x = 0; x < kWidth; ++x)
            row[x] = 0xFF000000u | (x * 16) << 16 | (y * 32) << 8 | 0x5A;
    }
    ASSERT_EQ(texture->UnlockLevel(0), Result::Ok);
    DrawTexture(texture);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(ReadBackCache()[y * kWidth + x], 0xFF000000u | (x * 16) << 16 | (y * 32) << 8 | 0x5A)
                << x << ", " << y;
    }
    // A read-only lock sees the same bytes.
    ASSERT_EQ(texture->LockLevel(0, locked, nullptr, eLockReadOnly), Result::Ok);
    EXPECT_EQ(*reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.mpBits) + 3 * locked.mPitch + 4 * 5),
              0xFF000000u | 80u << 16 | 96u << 8 | 0x5A);
    texture->UnlockLevel(0);
}

// The filter states an effect sets on a shader-model-3 device: anisotropic
// minification and magnification, linear between mip levels, anisotropy 4.
// A stretched texture is filtered bilinearly and the mip level follows the
// larger scale of the footprint, mixing the two levels around it.
class GlFilterTest : public GlTextureTest {
protected:
    void SetUp() override
    {
        GlTextureTest::SetUp();
        mpDevice->SetSamplerState(0, SamplerState::MinFilter, eFilterAnisotropic);
        mpDevice->SetSamplerState(0, SamplerState::MagFilter, eFilterAnisotropic);
        mpDevice->SetSamplerState(0, SamplerState::MipFilter, eFilterLinear);
        mpDevice->SetSamplerState(0, SamplerState::MaxAnisotropy, 4);
        mpDevice->SetSamplerState(0, SamplerState::AddressU, eAddressClamp);
        mpDevice->SetSamplerState(0, SamplerState::AddressV, eAddressClamp);
    }

    TexturePtr Texture(uint32_t width, uint32_t height, uint32_t levels,
                       const std::function<uint32_t(uint32_t level, uint32_t x)>& texel)
    {
        TexturePtr texture;
        EXPECT_EQ(mpDevice->CreateTexture(width, height, levels, 0, eFormatA8R8G8B8, Pool::Managed, texture),
                  Result::Ok);
        for (uint32_t level = 0; texture != nullptr && level < levels; ++level) {
            LockedRect locked;
            EXPECT_EQ(texture->LockLevel(level, locked, nullptr, 0), Result::Ok);
            const uint32_t w = std::max(width >> level, 1u);
            for (uint32_t y = 0; y < std::max(height >> level, 1u); ++y)
                for (uint32_t x = 0; x < w; ++x)
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch)[x] =
                        texel(level, x);
            texture->UnlockLevel(level);
        }
        return texture;
    }
};

TEST_F(GlFilterTest, AStretchedTextureIsFilteredBilinearly)
{
    // Black and white, stretched over the 16 columns: column x samples the
    // texture at u = (x + 0.5) / 16, between the texel centres 0.25 and 0.75.
    DrawTexture(Texture(2, 1, 1, [](uint32_t, uint32_t x) { return x == 0 ? 0xFF000000u : 0xFFFFFFFFu; }));
    for (uint32_t x = 0; x < kWidth; ++x) {
        const double weight = std::clamp((x + 0.5) / kWidth * 2.0 - 0.5, 0.0, 1.0);
        const int expected = int(std::lround(weight * 255.0));
        const int got = int(ReadBackCache()[x] & 0xFF);
        EXPECT_NEAR(got, expected, 1) << "column " << x;
    }
}

TEST_F(GlFilterTest, MipLevelsMixByTheLargerScale)
{
    // 24x24 drawn on 16x8: 1.5 texels a pixel across, 3 down, so the level
    // of detail is log2(3) = 1.585: level 1 weighs 0.415 and level 2 0.585.
    const uint32_t greys[] = {0, 40, 80, 160, 240};
    DrawTexture(Texture(24, 24, 5, [&](uint32_t level, uint32_t) { return 0xFF000000u | greys[level] * 0x010101u; }));
    const double expected = 0.415 * 40 + 0.585 * 80;
    for (uint32_t i : {kWidth * 2 + 3, kWidth * 5 + 12})
        EXPECT_NEAR(double(ReadBackCache()[i] & 0xFF), expected, 4.0) << "pixel " << i;
}

// An alpha-only texture samples as black with its alpha, (0, 0, 0, A).
TEST_F(GlTextureTest, A8TexelsSampleAsBlackWithTheirAlpha)
{
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(kWidth, kHeight, 1, 0, eFormatA8, Pool::Managed, texture), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(texture->LockLevel(0, locked, nullptr, 0), Result::Ok);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            static_cast<uint8_t*>(locked.mpBits)[y * locked.mPitch + x] = uint8_t(x * 16 + y);
    ASSERT_EQ(texture->UnlockLevel(0), Result::Ok);
    DrawTexture(texture);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x)
            ASSERT_EQ(ReadBackCache()[y * kWidth + x], uint32_t(x * 16 + y) << 24) << x << ", " << y;
}

// sRGB reads decode the texel to linear, sRGB writes encode it again: the
// grey 0xBC is linear 0.5029, which is 128 when written as it is.
TEST_F(GlTextureTest, SrgbReadAndWriteConvertAsTheirStatesSay)
{
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(kWidth, kHeight, 1, 0, eFormatA8R8G8B8, Pool::Managed, texture), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(texture->LockLevel(0, locked, nullptr, 0), Result::Ok);
    for (uint32_t y = 0; y < kHeight; ++y)
        std::fill_n(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch), kWidth,
                    0xFFBCBCBCu);
    texture->UnlockLevel(0);
    struct Case {
        uint32_t mRead;
        uint32_t mWrite;
        uint32_t mPixel;
    };
    for (const Case& c : {Case{0, 0, 0xFFBCBCBC}, Case{1, 0, 0xFF808080}, Case{1, 1, 0xFFBCBCBC}}) {
        mpDevice->SetSamplerState(0, SamplerState::SRGBTexture, c.mRead);
        mpDevice->SetRenderState(RenderState::SRGBWriteEnable, c.mWrite);
        DrawTexture(texture);
        EXPECT_EQ(ReadBackCache()[kWidth + 1], c.mPixel) << "read " << c.mRead << " write " << c.mWrite;
    }
}

// DXT1 blocks go to the GL's S3TC format as they are: every texel matches
// what the block decoder of the texture tools makes of the same bytes.
TEST_F(GlTextureTest, Dxt1BlocksDecodeAsTheReferenceDecoderDecodesThem)
{
    // Four 4x4 blocks across, two down: colour 0 and 1 as R5G6B5, then two
    // index bits per texel.
    std::vector<uint8_t> blocks;
    for (uint32_t b = 0; b < 8; ++b) {
        const uint16_t c0 = uint16_t(0xF800 | (b * 7) << 5 | b);   // reds
        const uint16_t c1 = uint16_t(0x001F | (b * 5) << 11);     // blues
        const uint32_t indices = 0xE4E4E4E4u ^ (b * 0x01010101u); // all four codes
        const uint8_t block[8] = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8), uint8_t(indices),
                                  uint8_t(indices >> 8), uint8_t(indices >> 16), uint8_t(indices >> 24)};
        blocks.insert(blocks.end(), block, block + 8);
    }
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(kWidth, kHeight, 1, 0, eFormatDXT1, Pool::Managed, texture), Result::Ok);
    LockedRect locked;
    ASSERT_EQ(texture->LockLevel(0, locked, nullptr, 0), Result::Ok);
    ASSERT_EQ(locked.mPitch, 32);
    std::memcpy(locked.mpBits, blocks.data(), blocks.size());
    texture->UnlockLevel(0);
    DrawTexture(texture);
    for (uint32_t b = 0; b < 8; ++b) {
        uint8_t rgba[16 * 4];
        squish::Decompress(rgba, &blocks[b * 8], squish::kDxt1);
        for (uint32_t t = 0; t < 16; ++t) {
            const uint32_t x = (b % 4) * 4 + t % 4;
            const uint32_t y = (b / 4) * 4 + t / 4;
            const uint8_t* p = &rgba[t * 4];
            // The two decoders may round the two-thirds colours apart by one.
            const uint32_t pixel = ReadBackCache()[y * kWidth + x];
            EXPECT_NEAR(int(pixel >> 16 & 0xFF), p[0], 1) << x << ", " << y;
            EXPECT_NEAR(int(pixel >> 8 & 0xFF), p[1], 1) << x << ", " << y;
            EXPECT_NEAR(int(pixel & 0xFF), p[2], 1) << x << ", " << y;
            EXPECT_EQ(pixel >> 24, p[3]) << x << ", " << y;
        }
    }
}

// What a caller keeps past the device no longer reaches the GL: its locks
// are refused, and letting it go later frees its memory and nothing else
// (another device's objects may have the same GL names by then).
TEST_F(GlDeviceTest, ResourcesKeptPastTheDeviceLetGoQuietly)
{
    TexturePtr texture;
    ASSERT_EQ(mpDevice->CreateTexture(4, 4, 0, 0, eFormatA8R8G8B8, Pool::Managed, texture), Result::Ok);
    VertexBufferPtr buffer;
    ASSERT_EQ(mpDevice->CreateVertexBuffer(64, 0, Pool::Managed, buffer), Result::Ok);
    const auto tokens = Assemble(kPixelShader);
    PixelShaderPtr shader;
    ASSERT_EQ(mpDevice->CreatePixelShader(tokens.data(), tokens.size(), shader), Result::Ok);
    QueryPtr query;
    ASSERT_EQ(mpDevice->CreateQuery(QueryType::Occlusion, query), Result::Ok);
    SurfacePtr level = texture->GetSurfaceLevel(1);
    mpDevice.reset();

    // A second device whose objects take the freed names.
    SetUp();
    TexturePtr other;
    ASSERT_EQ(mpDevice->CreateTexture(4, 4, 1, 0, eFormatA8R8G8B8, Pool::Managed, other), Result::Ok);
    LockedRect locked;
    EXPECT_EQ(texture->LockLevel(0, locked, nullptr, 0), Result::InvalidCall);
    EXPECT_EQ(level->Lock(locked, nullptr, 0), Result::InvalidCall);
    uint32_t visible = 0;
    EXPECT_EQ(query->GetData(visible, true), Result::DeviceLost);
    texture.reset();
    level.reset();
    buffer.reset();
    shader.reset();
    query.reset();
    // The new device's texture is whole.
    ASSERT_EQ(other->LockLevel(0, locked, nullptr, 0), Result::Ok);
    std::memset(locked.mpBits, 0x7F, 16 * 4);
    ASSERT_EQ(other->UnlockLevel(0), Result::Ok);
    ASSERT_EQ(other->LockLevel(0, locked, nullptr, eLockReadOnly), Result::Ok);
    EXPECT_EQ(static_cast<uint8_t*>(locked.mpBits)[63], 0x7F);
    other->UnlockLevel(0);
}

// Bytecode from data is framed before the translator reads it: a version
// token of shader model 1 to 3 first, the end token last, and instructions
// and comments that end before it; else it is refused with a reason.
TEST(GlShaderFrame, TokensAreFramedBeforeTranslation)
{
    const auto tokens = Assemble(kPixelShader);
    std::string glsl;
    std::string error;
    ASSERT_TRUE(GL::TranslateToGlsl(tokens.data(), tokens.size(), glsl, error)) << error;
    EXPECT_NE(glsl.find("#version 120"), std::string::npos);
    std::vector<uint32_t> badVersion = tokens;
    badVersion[0] = 0x12340200;
    std::vector<uint32_t> model59 = tokens;
    model59[0] = 0xFFFF3B00;
    // An instruction whose length runs over the end token, and one of no
    // shader model (both crashed the translator).
    std::vector<uint32_t> tooLong = {0xFFFF0200, 0x05000001, 0x800F0800, 0x0000FFFF};
    std::vector<uint32_t> unknown = {0xFFFF0200, 0x0F0000FC, 0x0000FFFF};
    std::vector<uint32_t> longComment = {0xFFFF0200, 0x0003FFFE, 0, 0x0000FFFF};
    std::vector<uint32_t> afterEnd = {0xFFFF0200, 0x0000FFFF, 0x0000FFFF};
    struct Case {
        const char* mpWhat;
        const uint32_t* mpTokens;
        size_t mCount;
        const char* mpError;
    };
    const Case cases[] = {
        {"none", nullptr, 0, "no shader tokens"},
        {"version only", tokens.data(), 1, "no shader tokens"},
        {"cut short", tokens.data(), tokens.size() - 1, "shader tokens do not end with the end token"},
        {"bad version", badVersion.data(), badVersion.size(), "not a shader: bad version token"},
        {"model 59", model59.data(), model59.size(), "unsupported shader version"},
        {"too long", tooLong.data(), tooLong.size(), "shader instruction runs past the end token"},
        {"unknown", unknown.data(), unknown.size(), "unknown shader instruction"},
        {"long comment", longComment.data(), longComment.size(), "shader comment runs past the end token"},
        {"after end", afterEnd.data(), afterEnd.size(), "shader tokens go on after the end token"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(GL::TranslateToGlsl(c.mpTokens, c.mCount, glsl, error)) << c.mpWhat;
        EXPECT_EQ(error, c.mpError) << c.mpWhat;
    }
    // Shader model 1 has no instruction lengths: parameters are told by their
    // top bit, except a definition's literal values.
    for (const char* text : {"ps_1_1\ndef c0, 1.0, 0.5, -2.0, 1.0\nmov r0, c0\n",
                             "vs_1_1\ndcl_position v0\ndef c4, -1.0, 0.0, 0.25, 1.0\nadd oPos, v0, c4\n",
                             "vs_3_0\ndcl_position v0\ndcl_position o0\nmov o0, v0\n"}) {
        const auto model = Assemble(text);
        EXPECT_TRUE(GL::TranslateToGlsl(model.data(), model.size(), glsl, error)) << text << error;
    }
}

// Each operand names a register the instruction can use: a sampler where a
// sampler is read, and elsewhere only the register files of the shader
// model. The translator stops the process on an assertion for some others
// (a bool constant as texldd's sampler).
TEST(GlShaderFrame, OperandsOfTheWrongRegisterFileAreRefused)
{
    // ps_3_0; dcl_2d s0; dcl_texcoord0 v0; texldd r0, v0, <sampler>, v0, v0;
    // mov oC0, r0
    auto texldd = [](uint32_t sampler) {
        return std::vector<uint32_t>{0xFFFF0300,
                                     0x0200001F, 0x90000000, 0xA00F0800, // dcl_2d s0
                                     0x0200001F, 0x80000005, 0x900F0000, // dcl_texcoord0 v0
                                     0x0500005D, 0x800F0000, 0x90E40000, sampler, 0x90E40000, 0x90E40000,
                                     0x02000001, 0x800F0800, 0x80E40000, // mov oC0, r0
                                     0x0000FFFF};
    };
    std::string glsl;
    std::string error;
    const auto good = texldd(0xA0E40800); // s0
    EXPECT_TRUE(GL::TranslateToGlsl(good.data(), good.size(), glsl, error)) << error;

    const char* const kRefused = "shader operand names a register the instruction cannot use";
    struct Case {
        const char* mpWhat;
        std::vector<uint32_t> mTokens;
    };
    const Case cases[] = {
        {"texldd from b0", texldd(0xE0E40800)},
        {"texldd from c0", texldd(0xA0E40000)},
        {"texldd from r0", texldd(0x80E40000)},
        // ps_2_0: texld r0, t0, r1 (a temporary as the sampler)
        {"texld from r1", {0xFFFF0200, 0x0200001F, 0x90000000, 0xA00F0800, 0x03000042, 0x800F0000, 0xB0E40000,
                           0x80E40001, 0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF}},
        // ps_2_0: mov oC0, s0 (a sampler read as a value)
        {"sampler as a value", {0xFFFF0200, 0x0200001F, 0x90000000, 0xA00F0800, 0x02000001, 0x800F0800,
                                0xA0E40800, 0x0000FFFF}},
        // vs_2_0: mov c0, v0 (a constant written)
        {"constant written", {0xFFFE0200, 0x0200001F, 0x80000000, 0x900F0000, 0x02000001, 0xA00F0000,
                              0x90E40000, 0x0000FFFF}},
        // vs_2_0: mov oPos, c[r0.x] (a temporary as the relative address)
        {"relative through r0", {0xFFFE0200, 0x03000001, 0xC00F0000, 0xA0E42000, 0x80000000, 0x0000FFFF}},
        // vs_3_0: mov o0, vFace (a pixel shader's register in a vertex shader)
        {"misc in a vertex shader", {0xFFFE0300, 0x02000001, 0xE00F0000, 0x90E41001, 0x0000FFFF}},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(GL::TranslateToGlsl(c.mTokens.data(), c.mTokens.size(), glsl, error)) << c.mpWhat;
        EXPECT_EQ(error, kRefused) << c.mpWhat;
    }
    // An instruction whose operands are not the ones it takes.
    const std::vector<uint32_t> shortAdd = {0xFFFE0200, 0x02000002, 0x800F0000, 0x90E40000, 0x0000FFFF};
    const std::vector<uint32_t> longMov = {0xFFFE0101, 0x00000001, 0x800F0000, 0x90E40000, 0x90E40000, 0x0000FFFF};
    for (const auto* tokens : {&shortAdd, &longMov}) {
        error.clear();
        EXPECT_FALSE(GL::TranslateToGlsl(tokens->data(), tokens->size(), glsl, error));
        EXPECT_NE(error.find("operands"), std::string::npos) << error;
    }
}

// A damaged shader-model-1 stream that the framing lets through (its
// operand tokens do not match the instructions) made the translator read on
// past the end token until it met unmapped memory. The stream sits right
// before an inaccessible page, so any read past it faults.
TEST(GlShaderFrame, TranslatorNeverReadsPastTheTokens)
{
    const uint32_t found[] = {0xFFFE0101, 0x000AFFFE, 0x6F6A6F4D, 0x64616853, 0x72207265, 0x73697665,
                              0x206E6F69, 0x312D6768, 0x00000E33, 0x00000000, 0x61636600, 0x66343636,
                              0x0000001F, 0xFFFFFF00, 0xFFFFFFFF, 0x80B60018, 0x0E0F0000, 0x00030000,
                              0x00C00000, 0x90E40030, 0x0000FFFF};
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* pages = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    auto* tokens = reinterpret_cast<uint32_t*>(static_cast<char*>(pages) + page - sizeof(found));
    std::memcpy(tokens, found, sizeof(found));
    std::string glsl;
    std::string error;
    GL::TranslateToGlsl(tokens, std::size(found), glsl, error); // either answer; no fault
    munmap(pages, 2 * page);
}

TEST(GlSaveFrame, RequestIsPresentsColonPath)
{
    struct Case {
        const char* mpValue;
        uint32_t mFirst;
        uint32_t mLast;
        const char* mpPath;
    };
    const Case cases[] = {
        {"3:/tmp/out.ppm", 3, 3, "/tmp/out.ppm"},
        {"12:a:b.ppm", 12, 12, "a:b.ppm"},
        {"2-20:/tmp/f%u.ppm", 2, 20, "/tmp/f%u.ppm"},
        // A range without the number in the name would write one file over.
        {"2-20:/tmp/f.ppm", 0, 0, ""},
        {"5-4:/tmp/f%u.ppm", 0, 0, ""},
        {"0:x.ppm", 0, 0, ""},
        {nullptr, 0, 0, ""}, {"", 0, 0, ""}, {"3", 0, 0, ""}, {":x.ppm", 0, 0, ""}, {"3:", 0, 0, ""},
        {"x3:y", 0, 0, ""}, {"999999999:y", 0, 0, ""}, {"-3:y%u", 0, 0, ""}, {"3-:y%u", 0, 0, ""},
        {"1-100/20:/tmp/f%u.ppm", 1, 100, "/tmp/f%u.ppm"}, {"1-100/0:f%u", 0, 0, ""}, {"1-100/:f%u", 0, 0, ""},
        {"1-100/x:f%u", 0, 0, ""}, {"1-/20:f%u", 0, 0, ""},
    };
    for (const Case& c : cases) {
        const GL::SaveFrameRequest request = GL::ParseSaveFrameRequest(c.mpValue);
        const char* what = c.mpValue ? c.mpValue : "null";
        EXPECT_EQ(request.mFirst, c.mFirst) << what;
        EXPECT_EQ(request.mLast, c.mLast) << what;
        EXPECT_EQ(request.mPath, c.mpPath) << what;
    }
    const GL::SaveFrameRequest range = GL::ParseSaveFrameRequest("2-20:/tmp/f%u.ppm");
    EXPECT_FALSE(range.Covers(1));
    EXPECT_TRUE(range.Covers(2));
    EXPECT_TRUE(range.Covers(20));
    EXPECT_FALSE(range.Covers(21));
    EXPECT_EQ(range.PathOf(17), "/tmp/f17.ppm");
    // Every 20th present of the range, from its first.
    const GL::SaveFrameRequest sampled = GL::ParseSaveFrameRequest("20-100/20:/tmp/f%u.ppm");
    EXPECT_EQ(sampled.mStep, 20u);
    EXPECT_TRUE(sampled.Covers(20));
    EXPECT_FALSE(sampled.Covers(21));
    EXPECT_FALSE(sampled.Covers(39));
    EXPECT_TRUE(sampled.Covers(40));
    EXPECT_TRUE(sampled.Covers(100));
    EXPECT_FALSE(sampled.Covers(120));
}

TEST(GlSaveFrame, PpmIsHeaderThenRgbRowsAndNoPartFileOnFailure)
{
    const auto folder = std::filesystem::temp_directory_path() / ("gl_ppm_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    const uint8_t rgb[] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(GL::WritePPM((folder / "f.ppm").string(), 2, 1, rgb));
    std::ifstream in(folder / "f.ppm", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string("P6\n2 1\n255\n\x01\x02\x03\x04\x05\x06", 17));
    EXPECT_FALSE(GL::WritePPM((folder / "missing" / "f.ppm").string(), 2, 1, rgb));
    EXPECT_FALSE(std::filesystem::exists(folder / "missing"));
    std::filesystem::remove_all(folder);
}

// SDL's dummy driver reports one 1024 x 768 mode; a headless run must still
// be able to go full screen at the size its preferences ask for.
TEST(GlDriverModes, HeadlessOffersTheCommonModesWhateverTheDummyDriverReports)
{
    const char* previous = std::getenv("SDL_VIDEODRIVER");
    const std::string saved = previous != nullptr ? previous : "";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const auto driver = GL::CreateDriver();
    std::vector<std::pair<uint32_t, uint32_t>> sizes;
    for (uint32_t i = 0; i < driver->GetAdapterModeCount(0, eFormatX8R8G8B8); ++i) {
        DisplayMode mode;
        ASSERT_EQ(driver->EnumAdapterModes(0, eFormatX8R8G8B8, i, mode), Result::Ok);
        sizes.emplace_back(mode.mWidth, mode.mHeight);
    }
    DisplayMode desktop;
    EXPECT_EQ(driver->GetAdapterDisplayMode(0, desktop), Result::Ok);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (previous != nullptr)
        setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    for (const auto& size : {std::pair{800u, 600u}, {1024u, 768u}, {1280u, 720u}, {1920u, 1080u}})
        EXPECT_NE(std::find(sizes.begin(), sizes.end(), size), sizes.end()) << size.first << "x" << size.second;
    EXPECT_EQ(desktop.mWidth, 1920u);
    EXPECT_EQ(desktop.mHeight, 1080u);
}

// The headless display's pace on a clock of the test's own: presents made
// at the given times (microseconds after the first), the time until which
// each must wait and the time its picture shows.
TEST(GlHeadlessDisplay, PresentsRunAheadOfTheRefreshesAndASlowFrameCostsNoPicture)
{
    using Clock = GL::HeadlessDisplay::Clock;
    constexpr int64_t P = GL::HeadlessDisplay::kRefreshPeriod.count();
    static_assert(GL::kFramesInFlight == 2, "the table below takes two presents ahead");
    struct Step {
        const char* mpWhat;
        int64_t mAt;
        int64_t mWaitUntil;
        int64_t mShow;
    };
    const Step steps[] = {
        {"the first picture shows at once", 0, 0, 0},
        {"a quick frame: one period later, no wait", 1000, 1000, P},
        {"a second one ahead, no wait", 2000, 2000, 2 * P},
        {"a third ahead waits for the oldest to show", 3000, P, 3 * P},
        {"drawn after that show, it waits for the next", P + 5000, 2 * P, 4 * P},
        {"a frame of 40 ms still shows a period after the last", 2 * P + 40000, 2 * P + 40000, 5 * P},
        {"a frame later than every waiting picture shows at once", 200000, 200000, 200000},
        {"and the next one a period after it", 201000, 201000, 200000 + P},
    };
    const Clock::time_point start = Clock::time_point{} + std::chrono::seconds(100);
    const auto us = [&](int64_t t) { return start + std::chrono::microseconds(t); };
    GL::HeadlessDisplay display;
    EXPECT_FALSE(display.HasShown());
    for (const Step& step : steps) {
        EXPECT_EQ(display.Present(us(step.mAt)), us(step.mWaitUntil)) << step.mpWhat;
        EXPECT_EQ(display.GetLastShow(), us(step.mShow)) << step.mpWhat;
        EXPECT_TRUE(display.HasShown());
    }
}

} // namespace
