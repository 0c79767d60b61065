// Z4Texture: the texture resource (".d3dtx") and its two member records. Here
// so far: the stored fields, and the device texture or surface of render
// targets.
#pragma once

#include "core/Long32.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Flags.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderStateBlock.h"
#include "render/Z4RenderResource.h"

#include <cstdint>

// Whether the texture carries tool-side properties.
struct ToolProps {
    bool mbHasProps = false;
};

class Z4Texture : public Z4RenderResource {
public:
    enum AlphaMode : int32_t {
        eTxAlphaUnkown = -1,
        eTxNoAlpha = 0,
        eTxAlphaTest = 1,
        eTxAlphaBlend = 2,
    };
    enum ColorMode : int32_t {
        eTxColorUnknown = -1,
        eTxColorFull = 0,
        eTxColorGrayscale = 2,
        eTxColorGrayscaleAlpha = 3,
    };
    enum WiiTextureFormat : int32_t {
        eTxWiiFormatDefault = 0,
        eTxWiiFormatAlphaOnly = 1,
        eTxWiiFormatRGBA24 = 2,
    };

    // The value of "mType" for render targets and the back buffer.
    static constexpr int32_t kTypeRenderTarget = 4;

    Z4Texture() = default;
    Z4Texture(const Z4Texture&) = default;
    Z4Texture& operator=(const Z4Texture&) = default;
    ~Z4Texture() override { Clear(); }

    // Lets go of the device texture and surface.
    void Clear();
    // One level in the default pool, format by kind: 0 A8R8G8B8, 1 X8R8G8B8,
    // 2 A16B16G16R16F, 3 R32F, 4 R16F, others none. Address U and V become 0.
    // Memory is counted only when the device made it.
    bool CreateRenderTarget(uint32_t width, uint32_t height, int32_t kind);
    // Wraps the device's current render target 0; false without one.
    bool SetToBackBuffer();
    // The description members from the device object.
    void UpdateDescription();

    Gfx::TexturePtr mpD3DTexture;
    Gfx::SurfacePtr mpD3DSurface;

    Z4SamplerStateBlock mSamplerState;
    String mName;
    String mImportName;
    ToolProps mToolProps;
    bool mbHasTextureData = false;
    bool mbIsMipMapped = false;
    unsigned int mNumMipLevels = 0;
    int32_t mD3DFormat = 0;
    unsigned int mWidth = 0;
    unsigned int mHeight = 0;
    Flags mFlags;
    unsigned int mWiiForceWidth = 0;
    unsigned int mWiiForceHeight = 0;
    bool mbWiiForceUncompressed = false;
    int32_t mType = 0;
    Flags mTextureDataFormats;
    int32_t mTplTexutreDataSize = 0;
    int32_t mTplAlphaDataSize = 0;
    int32_t mJPEGTextureDataSize = 0;
    int32_t mAlphaMode = eTxAlphaUnkown;
    int32_t mExactAlphaMode = eTxAlphaUnkown;
    int32_t mColorMode = eTxColorUnknown;
    int32_t mWiiTextureFormat = eTxWiiFormatDefault;
    bool mbAlphaHDR = false;
    bool mbEncrypted = false;
    float mDetailMapBrightness = 0.0f;
    ULong32 mNormalMapFmt = 0;
    Vector2 mUVOffset;
    Vector2 mUVScale;
    bool mbForcePreviewRebuild = false;
};
