// Z4Texture: the texture resource (".d3dtx"), also made by code for render
// targets, lookup textures and pictures. It keeps its texels in memory (the
// image a file or a creating call gave it) and makes its device texture from
// them, so a device made later, or made again, gets the same texture; render
// targets and wrapped device textures have no kept image.
#pragma once

#include "core/Color.h"
#include "core/Long32.h"
#include "core/String.h"
#include "core/Vector.h"
#include "meta/Flags.h"
#include "meta/MetaOperation.h"
#include "platform/gfx/GfxDevice.h"
#include "render/BinaryBuffer.h"
#include "render/RenderStateBlock.h"
#include "render/TextureImage.h"
#include "render/Z4RenderResource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class HandleObjectInfo;
class MetaStream;

// Whether the texture carries tool-side properties; stored as "1" or "0",
// the properties (after "1") are read and dropped.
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

    // "mTextureDataFormats" bits: which payloads the file holds.
    enum DataFormat : uint32_t {
        kDataD3DTexture = 0x1,
        kDataTplTexture = 0x2,
        kDataJPEG = 0x4,
        kDataBumpMap = 0x8,
        kDataDetailMap = 0x10,
        kDataLookupTexture = 0x20,
        kDataNoPayload = 0x80,
        kDataTplAlpha = 0x100,
        kDataExtra1 = 0x200,
        kDataExtra2 = 0x400,
        kDataPixels = 0x800,
    };

    // "mType" values.
    static constexpr int32_t kTypeBumpMap = 2;
    static constexpr int32_t kTypeBumpLookup = 3;
    static constexpr int32_t kTypeRenderTarget = 4;

    // "mFlags" bits.
    static constexpr uint32_t kFlagQualityReduced = 0x1;
    static constexpr uint32_t kFlagNoQualityReduction = 0x2;

    Z4Texture() = default;
    // Nested textures are copied too: each texture owns its own.
    Z4Texture(const Z4Texture& other);
    Z4Texture& operator=(const Z4Texture& other);
    ~Z4Texture() override;

    // A texture with a kept image lets its device texture go before a reset
    // or the end of the device; GetD3DTexture makes it again from the image.
    void ReleaseDeviceObjects() override;

    // Lets go of the device texture, the kept image, the payloads and the
    // nested textures; the surface, pixel data and extra payloads stay.
    void Clear();
    void _ReleaseD3DTexture();
    // The description members from the device object (or the kept image).
    void UpdateDescription();

    // One level in the default pool, format by kind: 0 A8R8G8B8, 1 X8R8G8B8,
    // 2 A16B16G16R16F, 3 R32F, 4 R16F, others none. Address U and V become 0.
    // Memory is counted only when the device made it.
    bool CreateRenderTarget(uint32_t width, uint32_t height, int32_t kind);
    // Wraps the device's back buffer; false without one.
    bool SetToBackBuffer();
    // Adopts a device texture made elsewhere; it has no kept image.
    void SetD3DTexture(const Gfx::TexturePtr& texture);

    // Managed textures from code, zero-filled. A8R8G8B8 (or R8G8B8 without
    // alpha), a full chain when mipMapped.
    void Create(uint32_t width, uint32_t height, bool alpha, bool mipMapped);
    void CreateWithFormat(uint32_t width, uint32_t height, int32_t format);
    // One A8 level; the first byte's address and the pitch go to bits and
    // pitch when both are given.
    void CreateAlphaOnly(uint32_t width, uint32_t height, void** bits, int32_t* pitch);
    // A picture from 0xAARRGGBB pixels, rows top first (save pictures).
    bool CreateFromPixels(uint32_t width, uint32_t height, const uint32_t* pixels);
    void CreateSolidColor(const Color& color);
    void CreateColorRamp(uint32_t width, uint32_t height, const Color& from, const Color& to, uint32_t steps);
    // Level count and size of source in format (0: the source's), every
    // level converted.
    void CopyFrom(const Z4Texture& source, int32_t format);

    bool ConvertFormat(int32_t format);
    void CompressToDXT();
    void GenerateMipMaps();

    // Derived textures. The argument of SetupBumpMap is not used.
    bool SetupBumpLookup(uint32_t width, uint32_t height);
    void SetupBumpMap(float);
    void SetupDetailMap(float brightness);
    // Once per texture: every alpha of 8 or more becomes 127 (a glow mask).
    void SetupAlphaHDR();
    Z4Texture* GetBumpMap();
    Z4Texture* GetDetailMap(float brightness);

    // The level as B, G, R, A rows of width texels, scaled without
    // filtering; nothing when the size is smaller than the level's.
    void ReadLevelPixels(int32_t level, void* destination, int32_t width, int32_t height);
    // Level 0 into the device's current render target.
    void DrawToRenderTarget();
    // A 256 x 256 picture of the screen, cropped to 4:3 and DXT-compressed;
    // false without a device picture to take.
    bool CaptureScreen();

    // Sample points where both textures' pixel data is opaque, over the
    // intersection of their rectangles.
    static int32_t TestOverlap(const Z4Texture& a, const Vector2& positionA, const Vector2& sizeA, const Z4Texture& b,
                               const Vector2& positionB, const Vector2& sizeB);
    static int32_t TestOverlapScaled(const Z4Texture& a, const Z4Texture& b, const Vector2& offset, float scale);

    // The level's bytes to change (rows of *pitch bytes); null without a
    // texture. UnlockLevel hands the level to the device.
    void* LockLevel(int32_t* pitch, int32_t level);
    void UnlockLevel(int32_t level);
    bool IsCompressed() const;
    uint32_t GetLevelCount() const;
    void GetLevelSize(int32_t level, uint32_t* width, uint32_t* height) const;

    int32_t GetAlphaMode() const { return mAlphaMode; }
    int32_t GetExactAlphaMode() const { return mExactAlphaMode; }
    int32_t GetColorMode() const { return mColorMode; }
    int32_t GetQualityReduction() const;
    // Asks for the trunc(level + 1.5) largest mip levels (an infinite or
    // undefined level asks for none), less the levels already present; the
    // answer is how many levels were asked for and are now being loaded.
    int32_t RequestDetail(float level);
    // Levels that are not in the texture yet.
    int32_t GetMissingLevels() const;

    // The CPU pixel at (u, v) in 0..1, or 0 outside or without pixel data.
    uint32_t GetPixel(float u, float v) const;

    // The device texture; made from the kept image when there is none yet
    // and a device exists.
    const Gfx::TexturePtr& GetD3DTexture();
    const TextureImage& GetImage() const { return mImage; }

    // Meta operation 20: the members, then the payloads the members announce.
    static MetaOpResult MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription* type,
                                                          MetaMemberDescription* member, void* userData);

    Gfx::TexturePtr mpD3DTexture;
    Gfx::SurfacePtr mpD3DSurface;

    Z4SamplerStateBlock mSamplerState;
    String mName;
    String mImportName;
    ToolProps mToolProps;
    bool mbHasTextureData = false;
    bool mbIsMipMapped = true;
    unsigned int mNumMipLevels = 0;
    int32_t mD3DFormat = 0;
    unsigned int mWidth = 0;
    unsigned int mHeight = 0;
    Flags mFlags;
    unsigned int mWiiForceWidth = 0;
    unsigned int mWiiForceHeight = 0;
    bool mbWiiForceUncompressed = false;
    int32_t mType = 0;
    Flags mTextureDataFormats{1};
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
    ULong32 mNormalMapFmt = 1;
    Vector2 mUVOffset;
    Vector2 mUVScale{1.0f, 1.0f};
    bool mbForcePreviewRebuild = false;

    bool mbLocked = false;
    // The level count of the last detail request (INT32_MIN for none).
    int32_t mRequestedDetailLevels = INT32_MIN;
    uint32_t mLoadedWidth = 0;
    uint32_t mLoadedHeight = 0;
    std::vector<uint8_t> mTplTextureData;
    std::vector<uint8_t> mTplAlphaData;
    std::vector<uint8_t> mJPEGTextureData;
    std::vector<uint32_t> mPixels;
    uint32_t mPixelWidth = 0;
    uint32_t mPixelHeight = 0;
    BinaryBuffer mExtraData1;
    BinaryBuffer mExtraData2;
    std::unique_ptr<Z4Texture> mpLookupTexture;
    std::unique_ptr<Z4Texture> mpBumpMap;
    std::map<float, std::unique_ptr<Z4Texture>> mDetailMaps;
    HandleObjectInfo* mpHandleObjectInfo = nullptr;

private:
    // Takes image as the texture's own, makes the device texture from it and
    // refreshes the description; memoryBytes < 0 leaves the memory size.
    void AdoptImage(TextureImage image, int64_t memoryBytes);
    bool MakeDeviceTexture();
    void UploadLevel(uint32_t level);
    void CopyMembersFrom(const Z4Texture& other);

    void ReadTextureData(MetaStream& stream);
    void WriteTextureData(MetaStream& stream);

    TextureImage mImage;
};
