// The render device's per-frame operations: scene begin and end, the frame
// viewport and its letterbox, clears, render targets and draws.
#include "render/RenderDeviceDeclaration.h"

#include "render/RenderEngine.h"

namespace {

bool GameWindowClientRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    left = top = right = bottom = 0;
    auto get = RenderEngine::Get().mpGetGameWindowClientRect;
    return get != nullptr && get(left, top, right, bottom);
}

Gfx::Viewport ToDevice(const RenderViewport& viewport)
{
    return {viewport.mX, viewport.mY, viewport.mWidth, viewport.mHeight, viewport.mMinZ, viewport.mMaxZ};
}

} // namespace

uint32_t RenderDevice::PackColor(float r, float g, float b, float a)
{
    // Out-of-range values are not clamped: only the low 8 bits of each
    // product enter the word.
    auto channel = [](float value) { return uint32_t(int64_t(value * 255.0f)) & 0xFF; };
    return channel(a) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// ---- Scene and viewport -------------------------------------------------------------

bool RenderDevice::BeginScene()
{
    if (mbInScene || !spDevice)
        return false;
    spDevice->BeginScene();
    mbInScene = true;
    return true;
}

void RenderDevice::EndScene()
{
    if (!mbInScene)
        return;
    if (spDevice)
        spDevice->EndScene();
    mbInScene = false;
}

void RenderDevice::SetLetterboxViewport()
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    ComputeLetterboxRect(int32_t(mBackBufferWidth), int32_t(mBackBufferHeight), x, y, width, height);
    RenderViewport viewport;
    viewport.mX = uint32_t(x);
    viewport.mY = uint32_t(y);
    viewport.mWidth = uint32_t(width);
    viewport.mHeight = uint32_t(height);
    SetViewport(viewport);
}

bool RenderDevice::SetFrameViewport()
{
    if (!spDevice || mbFrameViewportSet)
        return false;
    if (mbForceAspectRatio)
        SetLetterboxViewport();
    mbFrameViewportSet = true;
    return true;
}

void RenderDevice::GetViewportRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    if (mbForceAspectRatio) {
        const RenderViewport viewport = GetViewport();
        left = int32_t(viewport.mX);
        top = int32_t(viewport.mY);
        right = int32_t(viewport.mX + viewport.mWidth);
        bottom = int32_t(viewport.mY + viewport.mHeight);
        return;
    }
    GameWindowClientRect(left, top, right, bottom);
}

RenderViewport RenderDevice::GetViewport()
{
    RenderViewport viewport;
    if (!spDevice)
        return viewport;
    const Gfx::Viewport device = spDevice->GetViewport();
    viewport.mX = device.mX;
    viewport.mY = device.mY;
    viewport.mWidth = device.mWidth;
    viewport.mHeight = device.mHeight;
    viewport.mMinZ = device.mMinZ;
    viewport.mMaxZ = device.mMaxZ;
    return viewport;
}

void RenderDevice::SetViewport(const RenderViewport& viewport)
{
    if (spDevice)
        spDevice->SetViewport(ToDevice(viewport));
}

// ---- Clears -----------------------------------------------------------------------

void RenderDevice::ClearWholeWindow(uint32_t flags)
{
    const uint32_t color = PackColor(mClearColor.r, mClearColor.g, mClearColor.b, mClearColor.a);
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    if (mbForceAspectRatio && GameWindowClientRect(left, top, right, bottom)) {
        const RenderViewport saved = GetViewport();
        RenderViewport whole;
        whole.mWidth = uint32_t(right - left);
        whole.mHeight = uint32_t(bottom - top);
        SetViewport(whole);
        spDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
        SetViewport(saved);
        return;
    }
    spDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
}

void RenderDevice::ClearBackBuffer()
{
    if (spDevice)
        ClearWholeWindow(Gfx::eClearTarget | Gfx::eClearZBuffer | Gfx::eClearStencil);
}

void RenderDevice::ClearDepthStencil()
{
    if (spDevice)
        ClearWholeWindow(Gfx::eClearZBuffer | Gfx::eClearStencil);
}

void RenderDevice::ClearCurrentDepthStencil()
{
    if (spDevice)
        spDevice->Clear(0, nullptr, Gfx::eClearZBuffer | Gfx::eClearStencil, 0, 1.0f, 0);
}

void RenderDevice::ClearDepthStencilRect(const RenderViewport& rect)
{
    if (!spDevice)
        return;
    const Gfx::Rect area{int32_t(rect.mX), int32_t(rect.mY), int32_t(rect.mX + rect.mWidth),
                         int32_t(rect.mY + rect.mHeight)};
    spDevice->Clear(1, &area, Gfx::eClearZBuffer | Gfx::eClearStencil, 0, 1.0f, 0);
}

void RenderDevice::ClearTarget(bool useClearColor, float r, float g, float b, float a)
{
    if (!spDevice)
        return;
    const uint32_t color = useClearColor ? PackColor(mClearColor.r, mClearColor.g, mClearColor.b, mClearColor.a)
                                         : PackColor(r, g, b, a);
    spDevice->Clear(0, nullptr, Gfx::eClearTarget, color, 1.0f, 0);
}

void RenderDevice::ClearTargetRect(const RenderViewport& rect, bool useClearColor, float r, float g, float b, float a)
{
    if (!spDevice)
        return;
    const uint32_t color = useClearColor ? PackColor(mClearColor.r, mClearColor.g, mClearColor.b, mClearColor.a)
                                         : PackColor(r, g, b, a);
    const Gfx::Rect area{int32_t(rect.mX), int32_t(rect.mY), int32_t(rect.mX + rect.mWidth),
                         int32_t(rect.mY + rect.mHeight)};
    spDevice->Clear(1, &area, Gfx::eClearTarget, color, 1.0f, 0);
}

// ---- Render targets -----------------------------------------------------------------

bool RenderDevice::SaveDefaultRenderTarget()
{
    mpDefaultRenderTarget.reset();
    if (spDevice)
        mpDefaultRenderTarget = spDevice->GetRenderTarget(0);
    return mpDefaultRenderTarget != nullptr;
}

void RenderDevice::PushDepthStencil()
{
    if (spDevice)
        mDepthStencilStack.push_back(spDevice->GetDepthStencilSurface());
}

void RenderDevice::PopDepthStencil()
{
    if (mDepthStencilStack.empty())
        return;
    Gfx::SurfacePtr surface = std::move(mDepthStencilStack.back());
    mDepthStencilStack.pop_back();
    if (surface && spDevice)
        spDevice->SetDepthStencilSurface(surface);
}

// ---- Drawing ------------------------------------------------------------------------

void RenderDevice::DrawIndexedPrimitive(Gfx::PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t primitiveCount)
{
    if (spDevice)
        spDevice->DrawIndexedPrimitive(type, 0, minIndex, vertexCount, startIndex, primitiveCount);
}

void RenderDevice::DrawPrimitive(Gfx::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    if (spDevice)
        spDevice->DrawPrimitive(type, startVertex, primitiveCount);
}

void RenderDevice::InvalidateRenderStateCache()
{
}
