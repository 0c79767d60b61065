#include "render/Z4Texture.h"

#include "render/RenderDevice.h"

namespace {

// Address U and V are sampler fields 0 and 1.
constexpr int32_t kSamplerAddressU = 0;
constexpr int32_t kSamplerAddressV = 1;

struct RenderTargetFormat {
    uint32_t mFormat;
    uint32_t mBytesPerTexel;
};

RenderTargetFormat RenderTargetFormatOf(int32_t kind)
{
    switch (kind) {
    case 0: return {Gfx::eFormatA8R8G8B8, 4};
    case 1: return {Gfx::eFormatX8R8G8B8, 4};
    case 2: return {Gfx::eFormatA16B16G16R16F, 8};
    case 3: return {Gfx::eFormatR32F, 4};
    case 4: return {Gfx::eFormatR16F, 2};
    default: return {Gfx::eFormatUnknown, 0};
    }
}

} // namespace

void Z4Texture::Clear()
{
    mpD3DTexture.reset();
    mpD3DSurface.reset();
}

bool Z4Texture::CreateRenderTarget(uint32_t width, uint32_t height, int32_t kind)
{
    Clear();
    mSamplerState.SetState(kSamplerAddressU, 0);
    mSamplerState.SetState(kSamplerAddressV, 0);
    const RenderTargetFormat format = RenderTargetFormatOf(kind);
    Gfx::Device* device = RenderDevice::GetDevice();
    const bool made = device != nullptr
                      && device->CreateTexture(width, height, 1, Gfx::eUsageRenderTarget, format.mFormat,
                                               Gfx::Pool::Default, mpD3DTexture) == Gfx::Result::Ok
                      && mpD3DTexture != nullptr;
    if (!made)
        mpD3DTexture.reset();
    mType = kTypeRenderTarget;
    UpdateDescription();
    if (!made)
        return false;
    const uint64_t bytes = uint64_t(width) * height * format.mBytesPerTexel;
    SetMemorySize(bytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(bytes));
    return true;
}

bool Z4Texture::SetToBackBuffer()
{
    Gfx::Device* device = RenderDevice::GetDevice();
    mpD3DSurface = device != nullptr ? device->GetRenderTarget(0) : nullptr;
    mType = kTypeRenderTarget;
    UpdateDescription();
    return mpD3DSurface != nullptr;
}

void Z4Texture::UpdateDescription()
{
    if (mpD3DTexture) {
        Gfx::SurfaceDesc desc;
        mpD3DTexture->GetLevelDesc(0, desc);
        mTextureDataFormats.Set(0x1);
        mbHasTextureData = true;
        mD3DFormat = int32_t(desc.mFormat);
        mWidth = desc.mWidth;
        mHeight = desc.mHeight;
        mNumMipLevels = mpD3DTexture->GetLevelCount();
        mbIsMipMapped = mNumMipLevels > 1;
        return;
    }
    mbHasTextureData = false;
    if (mpD3DSurface) {
        const Gfx::SurfaceDesc desc = mpD3DSurface->GetDesc();
        mD3DFormat = int32_t(desc.mFormat);
        mWidth = desc.mWidth;
        mHeight = desc.mHeight;
        mNumMipLevels = 1;
        mbIsMipMapped = false;
    }
}
