/*
 * Makes the surfaces that passes draw into and runs occlusion queries. A colour target turns its
 * kind into a texture format and sampler fields and leaves the allocation to its Z4Texture, while
 * a depth buffer asks the device itself. A query is made at Begin if it has none, and its result
 * is polled from the device.
 */
#include "render/Z4RenderTarget.h"

#include "meta/ObjCacheMgr.h"
#include "render/RenderDevice.h"

namespace {

// Sampler fields.
constexpr int32_t kAddressU = 0;
constexpr int32_t kAddressV = 1;
constexpr int32_t kFiltering = 2;
constexpr int32_t kBorderColor = 3;
constexpr int32_t kSRGB = 4;

} // namespace

// ---- Render targets ---------------------------------------------------------------

bool Z4RenderTarget::Create(int32_t width, int32_t height, int32_t kind)
{
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->ManageMemory();
    Z4SamplerStateBlock sampler;
    sampler.SetState(kAddressU, 0);
    sampler.SetState(kAddressV, 0);
    int32_t formatKind = 0;
    // The two numberings differ: kind 2 asks the texture for format 3, kind 5 for format 4, and
    // kinds 3, 4 and 6 for format 2.
    switch (kind) {
    case 1: sampler.SetState(kSRGB, 1); break;
    case 2:
        formatKind = 3;
        sampler.SetState(kBorderColor, 1);
        sampler.SetState(kFiltering, 0);
        break;
    case 3:
        formatKind = 2;
        sampler.SetState(kBorderColor, 1);
        break;
    case 4:
    case 6: formatKind = 2; break;
    case 5: formatKind = 4; break;
    default: break;
    }
    // Set before the texture is made: CreateRenderTarget touches just the two address fields, so
    // the border, filter and sRGB choices survive it.
    mTexture.mSamplerState = sampler;
    const bool made = width > 0 && height > 0 && mTexture.CreateRenderTarget(uint32_t(width), uint32_t(height),
                                                                             formatKind);
    mKind = kind;
    return made;
}

bool Z4RenderTarget::CreateFromBackBuffer()
{
    const bool made = mTexture.SetToBackBuffer();
    Z4SamplerStateBlock sampler;
    sampler.SetState(kAddressU, 0);
    sampler.SetState(kAddressV, 0);
    sampler.SetState(kSRGB, 1);
    mTexture.mSamplerState = sampler;
    mKind = 0;
    return made;
}

// ---- Depth buffers --------------------------------------------------------------

bool Z4ZBuffer::Create(int32_t width, int32_t height, bool multisample)
{
    mWidth = width;
    mHeight = height;
    mbMultisample = multisample;
    // Dropped before the checks, so a failed call leaves no surface of the old size behind.
    mpSurface.reset();
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr || width <= 0 || height <= 0)
        return false;
    uint32_t type = 0;
    uint32_t quality = 0;
    if (multisample) {
        const Gfx::PresentParams& params = device->GetPresentParams();
        type = params.mMultiSampleType;
        quality = params.mMultiSampleQuality;
    }
    const Gfx::Result result = device->CreateDepthStencilSurface(uint32_t(width), uint32_t(height),
                                                                 Gfx::eFormatD24S8, type, quality, false, mpSurface);
    if (result != Gfx::Result::Ok)
        mpSurface.reset();
    return mpSurface != nullptr;
}

// ---- Occlusion queries ----------------------------------------------------------

void Z4OcclusionQuery_D3D::Begin()
{
    if (!mpQuery) {
        Gfx::Device* device = RenderDevice::GetDevice();
        if (device == nullptr || device->CreateQuery(Gfx::QueryType::Occlusion, mpQuery) != Gfx::Result::Ok)
            mpQuery.reset();
    }
    if (mpQuery)
        mpQuery->Issue(Gfx::eIssueBegin);
}

void Z4OcclusionQuery_D3D::End()
{
    if (mpQuery)
        mpQuery->Issue(Gfx::eIssueEnd);
}

uint32_t Z4OcclusionQuery_D3D::GetResult()
{
    if (!mpQuery)
        return kNoResult;
    uint32_t pixels = 0;
    Gfx::Result result;
    // Polls without a pause until the device has an answer. A result other than Ok or NotReady
    // ends the loop and counts as 0 pixels.
    while ((result = mpQuery->GetData(pixels, true)) == Gfx::Result::NotReady) {
    }
    return result == Gfx::Result::Ok ? pixels : 0;
}

bool Z4OcclusionQuery_D3D::IsDone()
{
    uint32_t pixels = 0;
    // A query that was never made counts as done, so a caller waiting on it does not wait forever.
    return !mpQuery || mpQuery->GetData(pixels, false) == Gfx::Result::Ok;
}
