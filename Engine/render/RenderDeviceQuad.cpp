// Overlay quads (the cursors): four pre-transformed vertices in a small
// buffer made per draw, so nothing outlives a reset or the device.
#include "render/RenderDevice.h"

#include "render/Z4Texture.h"

#include <cstring>

namespace {

struct QuadVertex {
    float mX, mY, mZ, mRhw;
    uint32_t mColor;
    float mU, mV;
};

const Gfx::VertexElement kQuadElements[] = {
    {0, 0, Gfx::DeclType::Float4, 0, Gfx::DeclUsage::PositionT, 0},
    {0, 16, Gfx::DeclType::Color, 0, Gfx::DeclUsage::Color, 0},
    {0, 20, Gfx::DeclType::Float2, 0, Gfx::DeclUsage::TexCoord, 0},
    Gfx::kDeclEnd,
};

} // namespace

void RenderDevice::SetOverlayRenderStates()
{
    Gfx::Device* device = spDevice.get();
    if (device == nullptr || !mbDeviceValid)
        return;
    device->SetRenderState(Gfx::RenderState::AlphaBlendEnable, 1);
    device->SetRenderState(Gfx::RenderState::SrcBlend, Gfx::eBlendSrcAlpha);
    device->SetRenderState(Gfx::RenderState::DestBlend, Gfx::eBlendInvSrcAlpha);
    device->SetRenderState(Gfx::RenderState::ZEnable, 0);
    // The cache no longer knows what the device holds.
    InvalidateRenderStateCache();
}

void RenderDevice::DrawTexturedQuad(const Z4Texture* texture, float screenW, float screenH, float x, float y,
                                    float scaleX, float scaleY, const Color& color)
{
    Gfx::Device* device = spDevice.get();
    if (device == nullptr || !mbDeviceValid || screenW <= 0.0f || screenH <= 0.0f)
        return;
    // Pixels from the bottom-left become the device's top-left pixels of the
    // current viewport.
    const RenderViewport viewport = GetViewport();
    const float left = float(viewport.mX) + x;
    const float right = left + scaleX;
    const float bottom = float(viewport.mY) + (screenH - y);
    const float top = bottom - scaleY;
    const uint32_t packed = PackColor(color.r, color.g, color.b, color.a);
    const QuadVertex vertices[4] = {
        {left, top, 0.0f, 1.0f, packed, 0.0f, 0.0f},
        {right, top, 0.0f, 1.0f, packed, 1.0f, 0.0f},
        {left, bottom, 0.0f, 1.0f, packed, 0.0f, 1.0f},
        {right, bottom, 0.0f, 1.0f, packed, 1.0f, 1.0f},
    };

    Gfx::VertexBufferPtr buffer;
    Gfx::VertexDeclarationPtr declaration;
    if (device->CreateVertexBuffer(sizeof(vertices), Gfx::eUsageWriteOnly, Gfx::Pool::Managed, buffer) !=
            Gfx::Result::Ok ||
        device->CreateVertexDeclaration(kQuadElements, sizeof(kQuadElements) / sizeof(kQuadElements[0]),
                                        declaration) != Gfx::Result::Ok)
        return;
    void* data = nullptr;
    if (buffer->Lock(0, 0, &data, 0) != Gfx::Result::Ok || data == nullptr)
        return;
    std::memcpy(data, vertices, sizeof(vertices));
    buffer->Unlock();

    // The only place the overlay binds its picture. The states again: a
    // quad may be drawn outside the frame's overlay step (the splash).
    device->SetTexture(0, texture != nullptr ? texture->mpD3DTexture : Gfx::TexturePtr());
    SetOverlayRenderStates();
    device->SetVertexDeclaration(declaration);
    device->SetStreamSource(0, buffer, 0, sizeof(QuadVertex));
    device->DrawPrimitive(Gfx::PrimitiveType::TriangleStrip, 0, 2);
    device->SetStreamSource(0, Gfx::VertexBufferPtr(), 0, 0);
    device->SetTexture(0, Gfx::TexturePtr());
}
