// Z4Texture: the texture resource (".d3dtx") and its two member records. Here
// so far: the stored fields.
#pragma once

#include "core/Long32.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Flags.h"
#include "render/RenderStateBlock.h"

#include <cstdint>

// Whether the texture carries tool-side properties.
struct ToolProps {
    bool mbHasProps = false;
};

class Z4Texture {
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

    Z4Texture() = default;
    Z4Texture(const Z4Texture&) = default;
    Z4Texture& operator=(const Z4Texture&) = default;
    virtual ~Z4Texture() = default;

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
