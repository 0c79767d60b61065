// Shared pieces of the device-layer tests: a small back buffer and its
// pixels read back through the layer.
#pragma once

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/gl/GlShaders.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace GfxTest {

constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 8;

// A windowed A8R8G8B8 back buffer of kWidth x kHeight with a D24S8 depth
// buffer.
inline Gfx::PresentParams SmallBackBuffer()
{
    Gfx::PresentParams params;
    params.mBackBufferWidth = kWidth;
    params.mBackBufferHeight = kHeight;
    params.mBackBufferFormat = Gfx::eFormatA8R8G8B8;
    params.mbWindowed = true;
    params.mbAutoDepthStencil = true;
    params.mAutoDepthStencilFormat = Gfx::eFormatD24S8;
    return params;
}

// The back buffer's pixels as 0xAARRGGBB, top row first.
inline std::vector<uint32_t> ReadBack(Gfx::Device& device)
{
    using namespace Gfx;
    SurfacePtr memory;
    EXPECT_EQ(device.CreateOffscreenPlainSurface(kWidth, kHeight, eFormatA8R8G8B8, Pool::SystemMem, memory),
              Result::Ok);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    if (memory == nullptr)
        return pixels;
    EXPECT_EQ(device.GetRenderTargetData(device.GetBackBuffer(0), memory), Result::Ok);
    LockedRect locked;
    EXPECT_EQ(memory->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
    for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(&pixels[y * kWidth], static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch, kWidth * 4);
    memory->Unlock();
    return pixels;
}

// The pixels as text: one letter per pixel from the legend ('?' for any
// other colour), one line per row.
inline std::string Picture(const std::vector<uint32_t>& pixels, const std::vector<std::pair<uint32_t, char>>& legend)
{
    std::string text;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            char letter = '?';
            for (const auto& entry : legend)
                letter = entry.first == pixels[y * kWidth + x] ? entry.second : letter;
            text += letter;
        }
        text += '\n';
    }
    return text;
}

// Clears the back buffer, then draws the texture over all of it with texel
// centres on pixel centres (the layer's half-pixel rule), as sampled.
inline void DrawTexturedQuad(Gfx::Device& device, const Gfx::TexturePtr& texture)
{
    using namespace Gfx;
    device.Clear(0, nullptr, eClearTarget | eClearZBuffer, 0xFF000000, 1.0f, 0);
    std::vector<uint32_t> vs;
    std::vector<uint32_t> ps;
    std::string error;
    ASSERT_TRUE(GL::AssembleShader("vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n", vs, error))
        << error;
    ASSERT_TRUE(GL::AssembleShader("ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n", ps, error))
        << error;
    VertexShaderPtr vertexShader;
    PixelShaderPtr pixelShader;
    ASSERT_EQ(device.CreateVertexShader(vs.data(), vs.size(), vertexShader), Result::Ok);
    ASSERT_EQ(device.CreatePixelShader(ps.data(), ps.size(), pixelShader), Result::Ok);
    device.SetVertexShader(vertexShader);
    device.SetPixelShader(pixelShader);
    const VertexElement elements[] = {
        {0, 0, DeclType::Float4, 0, DeclUsage::Position, 0},
        {0, 16, DeclType::Float2, 0, DeclUsage::TexCoord, 0},
    };
    VertexDeclarationPtr declaration;
    ASSERT_EQ(device.CreateVertexDeclaration(elements, 2, declaration), Result::Ok);
    device.SetVertexDeclaration(declaration);
    device.SetTexture(0, texture);
    device.SetRenderState(RenderState::CullMode, eCullNone);
    float quad[4][6] = {{-1, 1, 0.5f, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 0}, {-1, -1, 0.5f, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1}};
    for (auto& v : quad) {
        v[4] += 0.5f / kWidth;
        v[5] += 0.5f / kHeight;
    }
    VertexBufferPtr buffer;
    ASSERT_EQ(device.CreateVertexBuffer(sizeof quad, 0, Pool::Managed, buffer), Result::Ok);
    void* data = nullptr;
    buffer->Lock(0, 0, &data, 0);
    std::memcpy(data, quad, sizeof quad);
    buffer->Unlock();
    device.SetStreamSource(0, buffer, 0, 24);
    ASSERT_EQ(device.DrawPrimitive(PrimitiveType::TriangleStrip, 0, 2), Result::Ok);
}

} // namespace GfxTest
