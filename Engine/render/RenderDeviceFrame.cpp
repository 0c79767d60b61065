// The render device's per-frame operations: scene begin and end, the frame
// viewport and its letterbox, clears, render targets and draws.
#include "render/RenderDevice.h"

#include "render/RenderEngine.h"
#include "render/RenderStateBlock.h"
#include "render/Z4RenderTarget.h"

#include <iterator>

namespace {

// The edges are zeroed first, so without a callback the caller gets an empty rectangle along with
// false.
bool GameWindowClientRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom)
{
    left = top = right = bottom = 0;
    auto get = RenderEngine::Get().mpGetGameWindowClientRect;
    return get != nullptr && get(left, top, right, bottom);
}

Gfx::Viewport ToDevice(const RenderViewport& viewport)
{
    // The device's viewport lists position before size, the reverse of RenderViewport, so the
    // fields are named one by one.
    return {viewport.mX, viewport.mY, viewport.mWidth, viewport.mHeight, viewport.mMinZ, viewport.mMaxZ};
}

// Turns origin and size into edges: x 10 with width 100 becomes left 10, right 110.
Gfx::Rect ToDeviceRect(const RenderViewport& rect)
{
    return {int32_t(rect.mX), int32_t(rect.mY), int32_t(rect.mX + rect.mWidth), int32_t(rect.mY + rect.mHeight)};
}

// The clear colour, or the given one.
uint32_t TargetColor(bool useClearColor, float r, float g, float b, float a)
{
    const Color& clear = RenderDevice::mClearColor;
    return useClearColor ? RenderDevice::PackColor(clear.r, clear.g, clear.b, clear.a) : RenderDevice::PackColor(r, g, b, a);
}

} // namespace

// 0.7 becomes 178 (0xB2), cut from 178.5, and 1.5 becomes 382, of which 0x7E remains. The step
// through a signed 64-bit integer keeps negative input defined, as converting a negative float
// straight to unsigned is not.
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
    // Scenes do not nest. A caller that gets false did not open the scene and must not end it, or
    // it would close the one opened by someone else.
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
    // Cleared even if the device went away during the scene; otherwise BeginScene would refuse
    // every later frame.
    mbInScene = false;
}

// Works from the back buffer's size, not from that of the bound target. At the default 800 × 450
// and 16/9 the picture comes out as 800 × 449 at y 0.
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

// Takes effect once until ResetFrameViewport, so later calls in the frame cannot undo a viewport
// that a pass has set since.
bool RenderDevice::SetFrameViewport()
{
    if (!spDevice || mbFrameViewportSet)
        return false;
    if (mbForceAspectRatio)
        SetLetterboxViewport();
    // Set even when no ratio is forced. True then means the frame's turn was taken, not that a
    // viewport was sent.
    mbFrameViewportSet = true;
    return true;
}

// The source depends on the switch: the device's current viewport while a ratio is forced, else
// the game window's client area. Without a device the first gives all zeros, and without a window
// callback so does the second.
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
    // Without a device the result has zero size, so callers that divide by width or height must
    // check.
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

void RenderDevice::SetScissor(const Gfx::Rect* rect)
{
    if (!spDevice)
        return;
    // The test goes on only if the device accepted the rectangle. After a refusal it is turned
    // off, so draws are not cut by a rectangle left from before.
    const bool on = rect != nullptr && spDevice->SetScissorRect(*rect) == Gfx::Result::Ok;
    spDevice->SetRenderState(Gfx::RenderState::ScissorTestEnable, on ? 1 : 0);
}

// ---- Clears -----------------------------------------------------------------------

void RenderDevice::ClearWholeWindow(uint32_t flags)
{
    // Callers check the device first, as it is used below without a test. The colour matters only
    // when the flags include the target.
    const uint32_t color = TargetColor(true, 0.0f, 0.0f, 0.0f, 0.0f);
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    if (mbForceAspectRatio && GameWindowClientRect(left, top, right, bottom)) {
        // A clear without rectangles stops at the viewport, which is normally the letterboxed
        // picture while a ratio is forced. It is widened to the client area so that the bars are
        // cleared too, then restored for the draws that follow.
        const RenderViewport saved = GetViewport();
        RenderViewport whole;
        whole.mWidth = uint32_t(right - left);
        whole.mHeight = uint32_t(bottom - top);
        SetViewport(whole);
        spDevice->Clear(0, nullptr, flags, color, 1.0f, 0);
        SetViewport(saved);
        return;
    }
    // Reached when no ratio is forced or the window's size is unknown; the clear then covers just
    // the current viewport.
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

// Leaves the viewport as it is, unlike ClearDepthStencil, which may widen it to the window. That
// suits a depth buffer just bound by SetDepthStencilTarget.
void RenderDevice::ClearCurrentDepthStencil()
{
    if (spDevice)
        spDevice->Clear(0, nullptr, Gfx::eClearZBuffer | Gfx::eClearStencil, 0, 1.0f, 0);
}

void RenderDevice::ClearDepthStencilRect(const RenderViewport& rect)
{
    if (!spDevice)
        return;
    const Gfx::Rect area = ToDeviceRect(rect);
    spDevice->Clear(1, &area, Gfx::eClearZBuffer | Gfx::eClearStencil, 0, 1.0f, 0);
}

void RenderDevice::ClearTarget(bool useClearColor, float r, float g, float b, float a)
{
    if (!spDevice)
        return;
    // The depth and stencil values are placeholders, since the flags name the colour target alone.
    spDevice->Clear(0, nullptr, Gfx::eClearTarget, TargetColor(useClearColor, r, g, b, a), 1.0f, 0);
}

void RenderDevice::ClearTargetRect(const RenderViewport& rect, bool useClearColor, float r, float g, float b, float a)
{
    if (!spDevice)
        return;
    const Gfx::Rect area = ToDeviceRect(rect);
    spDevice->Clear(1, &area, Gfx::eClearTarget, TargetColor(useClearColor, r, g, b, a), 1.0f, 0);
}

// ---- Render targets -----------------------------------------------------------------

bool RenderDevice::SaveDefaultRenderTarget()
{
    // Emptied first, so that without a device no surface from an earlier save remains. The surface
    // saved is whatever is bound at index 0 now, so this must run before a pass binds its own
    // target.
    mpDefaultRenderTarget.reset();
    if (spDevice)
        mpDefaultRenderTarget = spDevice->GetRenderTarget(0);
    return mpDefaultRenderTarget != nullptr;
}

namespace {

// A target that holds a surface of its own gives that one; otherwise the top level of its texture
// is used. Null when it has neither, which callers must test.
Gfx::SurfacePtr TargetSurface(Z4RenderTarget& target)
{
    if (target.mTexture.mpD3DSurface)
        return target.mTexture.mpD3DSurface;
    const Gfx::TexturePtr& texture = target.mTexture.GetD3DTexture();
    return texture ? texture->GetSurfaceLevel(0) : nullptr;
}

} // namespace

bool RenderDevice::SetRenderTarget(Z4RenderTarget* target, bool detachDepth, bool clear, float r, float g, float b,
                                   float a, uint32_t index)
{
    if (!spDevice || target == nullptr)
        return false;
    const Gfx::SurfacePtr surface = TargetSurface(*target);
    // Binding comes before every other change, so a failure returns with the sRGB state and the
    // depth surface as they were.
    if (surface == nullptr || !Gfx::Succeeded(spDevice->SetRenderTarget(index, surface)))
        return false;
    // Gamma-correct writes go only to targets read back as sRGB (the back
    // buffer); the after-effect targets hold linear values.
    const bool srgb = mbSRGBWrite && target->mTexture.mSamplerState.GetState(4) != 0;
    // Sent on every successful bind, because the state belongs to the device and would otherwise
    // carry over from the previous target.
    spDevice->SetRenderState(Gfx::RenderState::SRGBWriteEnable, srgb ? 1 : 0);
    if (detachDepth)
        spDevice->SetDepthStencilSurface(nullptr);
    // Comes after the bind so that the fill reaches the new target. The depth value is unused, as
    // only the colour is cleared.
    if (clear)
        spDevice->Clear(0, nullptr, Gfx::eClearTarget, TargetColor(false, r, g, b, a), 0.0f, 0);
    return true;
}

// True means a depth buffer was given, not that its surface was bound: without a device or a
// surface the binding stays as it was. The clear comes last because it acts on whichever surface
// is bound.
bool RenderDevice::SetDepthStencilTarget(Z4ZBuffer* depthBuffer, bool clear)
{
    if (depthBuffer == nullptr)
        return false;
    if (spDevice && depthBuffer->mpSurface)
        spDevice->SetDepthStencilSurface(depthBuffer->mpSurface);
    if (clear)
        ClearCurrentDepthStencil();
    return true;
}

void RenderDevice::CopyBackBufferToTarget(Z4RenderTarget* target)
{
    if (!spDevice || target == nullptr)
        return;
    const Gfx::SurfacePtr back = spDevice->GetBackBuffer(0);
    const Gfx::SurfacePtr surface = TargetSurface(*target);
    // A target can be the back buffer itself, and then there is nothing to copy.
    if (!back || !surface || back == surface)
        return;
    // A target of another size takes the back buffer's top-left part.
    const Gfx::SurfaceDesc backDesc = back->GetDesc();
    const uint32_t width = target->mTexture.mWidth;
    const uint32_t height = target->mTexture.mHeight;
    if (backDesc.mWidth == width && backDesc.mHeight == height) {
        spDevice->StretchRect(back, nullptr, surface, nullptr, Gfx::eFilterNone);
        return;
    }
    // The source rectangle has the target's own size, so pixels are copied one to one, not scaled.
    // With a 1280 × 720 back buffer, a 640 × 360 target takes the top-left quarter.
    const Gfx::Rect source{0, 0, int32_t(width), int32_t(height)};
    spDevice->StretchRect(back, &source, surface, nullptr, Gfx::eFilterNone);
}

// The entry may be null when no depth surface is bound. Pushes and pops must pair up, or a later
// pop brings back the wrong surface.
void RenderDevice::PushDepthStencil()
{
    if (spDevice)
        mDepthStencilStack.push_back(spDevice->GetDepthStencilSurface());
}

void RenderDevice::PopDepthStencil()
{
    if (mDepthStencilStack.empty())
        return;
    // Moved out before the pop, which destroys the element. A null entry is removed too, but the
    // current depth surface then stays bound.
    Gfx::SurfacePtr surface = std::move(mDepthStencilStack.back());
    mDepthStencilStack.pop_back();
    if (surface && spDevice)
        spDevice->SetDepthStencilSurface(surface);
}

// ---- Drawing ------------------------------------------------------------------------

void RenderDevice::DrawIndexedPrimitive(Gfx::PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                        uint32_t startIndex, uint32_t primitiveCount)
{
    // The 0 is the base vertex: nothing is added to the indices, so they count from the start of
    // the bound vertices.
    if (spDevice)
        spDevice->DrawIndexedPrimitive(type, 0, minIndex, vertexCount, startIndex, primitiveCount);
}

void RenderDevice::DrawPrimitive(Gfx::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    if (spDevice)
        spDevice->DrawPrimitive(type, startVertex, primitiveCount);
}

// ---- Render states --------------------------------------------------------------------

namespace {

// The block last applied; every bit set is the invalid value, which no block
// the renderer builds can equal.
Z4RenderStateBlock sRenderStateCache(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);

// How a stored field becomes the device's value: unchanged, or raised by one for enumerations that
// start at 1 on the device and at 0 in the block.
enum class Send { AsStored, PlusOne };

// One row ties a field number of the block, as GetState takes it, to the device state it drives.
struct StateEntry {
    int32_t mField;
    Gfx::RenderState mState;
    Send mSend;
};

// In the order they are sent. The cull mode (fields 5 and 6) goes between
// the colour write mask and the alpha test.
constexpr int32_t kCullField = 5;
constexpr int32_t kCullSwapField = 6;
constexpr int32_t kColourWriteField = 14;
const StateEntry kStatesBeforeCull[] = {
    {2, Gfx::RenderState::ZEnable, Send::AsStored},
    {4, Gfx::RenderState::ZFunc, Send::AsStored},
    {3, Gfx::RenderState::ZWriteEnable, Send::AsStored},
    {10, Gfx::RenderState::AlphaBlendEnable, Send::AsStored},
    {11, Gfx::RenderState::BlendOp, Send::AsStored},
    {12, Gfx::RenderState::SrcBlend, Send::AsStored},
    {13, Gfx::RenderState::DestBlend, Send::AsStored},
    {14, Gfx::RenderState::ColorWriteEnable, Send::AsStored},
};
// The cull fields are in neither table, because two of them together decide a single device state.
const StateEntry kStatesAfterCull[] = {
    {7, Gfx::RenderState::AlphaTestEnable, Send::AsStored},
    {8, Gfx::RenderState::AlphaFunc, Send::AsStored},
    {9, Gfx::RenderState::AlphaRef, Send::AsStored},
    {15, Gfx::RenderState::SeparateAlphaBlendEnable, Send::AsStored},
    {16, Gfx::RenderState::BlendOpAlpha, Send::AsStored},
    {17, Gfx::RenderState::SrcBlendAlpha, Send::AsStored},
    {18, Gfx::RenderState::DestBlendAlpha, Send::AsStored},
    {19, Gfx::RenderState::StencilEnable, Send::AsStored},
    // The block keeps stencil operations and the stencil function zero-based.
    {20, Gfx::RenderState::StencilFail, Send::PlusOne},
    {21, Gfx::RenderState::StencilZFail, Send::PlusOne},
    {22, Gfx::RenderState::StencilPass, Send::PlusOne},
    {23, Gfx::RenderState::StencilFunc, Send::PlusOne},
    {24, Gfx::RenderState::StencilRef, Send::AsStored},
    {25, Gfx::RenderState::StencilMask, Send::AsStored},
    {26, Gfx::RenderState::StencilWriteMask, Send::AsStored},
};

// A null previous block sends the whole range; otherwise a field equal to its previous value is
// skipped. The comparison uses stored values, before one is added. The end pointer is one past the
// last entry.
void SendStates(Gfx::Device& device, const Z4RenderStateBlock& block, const Z4RenderStateBlock* previous,
                const StateEntry* begin, const StateEntry* end)
{
    for (const StateEntry* entry = begin; entry != end; ++entry) {
        const uint32_t value = block.GetState(entry->mField);
        if (previous != nullptr && previous->GetState(entry->mField) == value)
            continue;
        // A stored stencil function of 0 goes out as 1, the first comparison function in Direct3D
        // numbering.
        device.SetRenderState(entry->mState, entry->mSend == Send::PlusOne ? value + 1 : value);
    }
}

} // namespace

void RenderDevice::SetRenderStateBlock(const Z4RenderStateBlock& given)
{
    if (!spDevice)
        return;
    // The mask is changed on a copy, and that copy is what gets cached. Once the switch is off
    // again, the next block with a nonzero mask differs in that field, so its mask is sent.
    Z4RenderStateBlock block = given;
    if (mbColourWritesOff)
        block.SetState(kColourWriteField, 0);
    const bool invalid = sRenderStateCache == Z4RenderStateBlock(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    if (!invalid && block == sRenderStateCache)
        return;
    // An invalid cache must not serve for comparison: a field whose bits are all set would match
    // it and be skipped, though the device may hold something else.
    const Z4RenderStateBlock* previous = invalid ? nullptr : &sRenderStateCache;
    Gfx::Device& device = *spDevice;
    SendStates(device, block, previous, std::begin(kStatesBeforeCull), std::end(kStatesBeforeCull));
    const uint32_t cull = block.GetState(kCullField);
    const uint32_t swap = block.GetState(kCullSwapField);
    // Both fields are compared, since a change of the swap alone also changes the mode to send.
    if (previous == nullptr || previous->GetState(kCullField) != cull || previous->GetState(kCullSwapField) != swap) {
        // The swap exchanges clockwise and counter-clockwise culling; a block that asks for
        // clockwise with the swap set sends counter-clockwise. Other modes pass through unchanged.
        uint32_t sent = cull;
        if (swap != 0 && cull == Gfx::eCullCW)
            sent = Gfx::eCullCCW;
        else if (swap != 0 && cull == Gfx::eCullCCW)
            sent = Gfx::eCullCW;
        device.SetRenderState(Gfx::RenderState::CullMode, sent);
    }
    SendStates(device, block, previous, std::begin(kStatesAfterCull), std::end(kStatesAfterCull));
    // Updated only after every state has gone out, as the sends above still compare against the
    // old block.
    sRenderStateCache = block;
}

// Sends nothing itself. It is needed whenever device states may have changed other than through
// SetRenderStateBlock, since the cache cannot notice that and would skip states it believes are
// already set.
void RenderDevice::InvalidateRenderStateCache()
{
    sRenderStateCache = Z4RenderStateBlock(0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
}
