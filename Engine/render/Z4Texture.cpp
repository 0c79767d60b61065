/*
 * Holds a texture in two forms: mImage, a copy in system memory that can be locked, converted and
 * saved, and mpD3DTexture, the device texture built from it. AdoptImage is the usual way in: it
 * replaces both forms, uploads the levels and refreshes the description members. Render targets,
 * the back buffer and textures handed in from outside have no image, so the device object is all
 * they have. Serialization stores the image as DDS and calls itself for bump, lookup and detail
 * textures, with sNesting as the depth counter they share.
 */
#include "render/Z4Texture.h"

#include "core/Blowfish.h"
#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaStream.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Address U and V are sampler fields 0 and 1.
constexpr int32_t kSamplerAddressU = 0;
constexpr int32_t kSamplerAddressV = 1;
constexpr int32_t kSamplerFiltering = 2;

// How much of an enciphered DDS image is enciphered.
constexpr uint32_t kEncipheredPrefix = 2048;

// Nested textures (bump map, lookup, detail map) nest no deeper than this in
// a file; stored ones are one level deep.
constexpr int kMaxNesting = 4;
// 0 while the outermost texture is serialized, 1 inside its bump map, and so on.
int sNesting = 0;

// The device format of a render target, with the texel size that goes into its reported memory.
struct RenderTargetFormat {
    uint32_t mFormat;
    uint32_t mBytesPerTexel;
};

// Takes the format number that Z4RenderTarget::Create works out, not that class's own kind. An
// unknown number gives 0 bytes a texel and an unknown format, which goes to the device as it is.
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

// Holds larger sizes at INT32_MAX: a 32768 by 32768 image of 4 bytes a texel is 4294967296 bytes
// and counts as 2147483647.
int32_t ClampedBytes(uint64_t bytes) { return bytes > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(bytes); }

// The enciphered prefix of an n-byte image: whole cipher blocks only.
uint32_t EncipheredBytes(uint32_t n) { return std::min(kEncipheredPrefix, n - n % 8); }

// A deep copy: the new owner gets its own nested texture, and that copy goes on into whatever the
// nested one holds. Null stays null.
std::unique_ptr<Z4Texture> CopyOf(const std::unique_ptr<Z4Texture>& texture)
{
    return texture != nullptr ? std::make_unique<Z4Texture>(*texture) : nullptr;
}

// A u32 count (or size) read back; beyond the bytes left it fails the stream.
bool ReadCount(MetaStream& stream, uint64_t count, const char* what, const String& name)
{
    // A count of 0 passes even at the end of the stream, and a negative BytesLeft is taken as 0.
    if (!stream.IsFailed() && count <= uint64_t(std::max<int64_t>(0, stream.BytesLeft())))
        return true;
    // A stream that had failed before gets no second message.
    if (!stream.IsFailed())
        ConsoleLog(0, "Render") << "Z4Texture::MetaOperation_Serialize: \"" << name << "\": " << what
                                << " runs past the end of the file\n";
    stream.SetFailed();
    return false;
}

// A payload whose size its member gives (kept equal to the buffer's when
// writing).
void SerializeSizedPayload(MetaStream& stream, int32_t& size, std::vector<uint8_t>& bytes, const char* what,
                           const String& name)
{
    // An empty payload takes no bytes in the stream, so both directions leave here.
    if (size <= 0)
        return;
    if (stream.GetMode() == eMetaStream_Write) {
        stream.WriteBytes(bytes.data(), size);
        return;
    }
    // The size comes from the file, so it is held against the bytes left before the buffer grows
    // to it.
    if (!ReadCount(stream, uint64_t(size), what, name)) {
        bytes.clear();
        size = 0;
        return;
    }
    bytes.resize(size_t(size));
    // After a short read the payload is dropped and its size zeroed, so that member and buffer
    // still agree.
    if (stream.ReadBytes(bytes.data(), size) != size) {
        bytes.clear();
        size = 0;
        stream.MarkDataChanged();
    }
}

// Unlike a sized payload, this one carries its own u32 length in front, and an empty buffer still
// writes those four bytes.
void SerializeBinaryBuffer(MetaStream& stream, BinaryBuffer& buffer, const char* what, const String& name)
{
    uint32_t n = uint32_t(buffer.GetSize());
    if (stream.GetMode() == eMetaStream_Write) {
        stream.WriteBytes(&n, 4);
        if (n > 0)
            stream.WriteBytes(buffer.GetData(), int(n));
        return;
    }
    // The order matters: n means something only after a full read, ReadCount then bounds it, and
    // SetData must have made room before the bytes are read into mpData.
    if (stream.ReadBytes(&n, 4) != 4 || !ReadCount(stream, n, what, name) || !buffer.SetData(nullptr, int32_t(n))) {
        buffer.Clear();
        return;
    }
    if (n > 0)
        stream.ReadBytes(buffer.mpData, int(n));
}

// A nested texture body; one that is announced but missing is written empty.
void SerializeNested(MetaStream& stream, std::unique_ptr<Z4Texture>& texture, int32_t type,
                     MetaClassDescription* description)
{
    // Reading starts from a fresh texture, so nothing of a nested one held before shows through.
    if (stream.GetMode() == eMetaStream_Read)
        texture = std::make_unique<Z4Texture>();
    else if (texture == nullptr) {
        // The flag that announces this body is already in the stream and a reader will expect one,
        // so an empty texture of the right type is written in its place.
        Z4Texture empty;
        empty.mType = type;
        Z4Texture::MetaOperation_Serialize(&empty, description, nullptr, &stream);
        return;
    }
    // Type 0 means leave the type alone, which is how detail maps are passed.
    if (type != 0)
        texture->mType = type;
    Z4Texture::MetaOperation_Serialize(texture.get(), description, nullptr, &stream);
}

} // namespace

// ---- Life ---------------------------------------------------------------------------

Z4Texture::Z4Texture(const Z4Texture& other) : Z4RenderResource(other)
{
    // The base constructor has already made a new list entry and counted the memory again; what
    // remains is the members.
    CopyMembersFrom(other);
}

Z4Texture& Z4Texture::operator=(const Z4Texture& other)
{
    // Self-assignment has to stop here, because CopyMembersFrom clears mDetailMaps before it reads
    // the source's.
    if (this != &other) {
        Z4RenderResource::operator=(other);
        CopyMembersFrom(other);
    }
    return *this;
}

Z4Texture::~Z4Texture()
{
    Clear();
}

// Lets go of a device texture that can be rebuilt: GetD3DTexture makes it again from mImage at the
// next use.
void Z4Texture::ReleaseDeviceObjects()
{
    if (!mImage.IsEmpty())
        mpD3DTexture.reset();
}

void Z4Texture::CopyMembersFrom(const Z4Texture& other)
{
    // The device texture is shared between the two, while the image, the payloads and the nested
    // textures are copied. An upload through one of them therefore shows in the other until its
    // device texture is replaced.
    mpD3DTexture = other.mpD3DTexture;
    mpD3DSurface = other.mpD3DSurface;
    mSamplerState = other.mSamplerState;
    mName = other.mName;
    mImportName = other.mImportName;
    mToolProps = other.mToolProps;
    mbHasTextureData = other.mbHasTextureData;
    mbIsMipMapped = other.mbIsMipMapped;
    mNumMipLevels = other.mNumMipLevels;
    mD3DFormat = other.mD3DFormat;
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mFlags = other.mFlags;
    mWiiForceWidth = other.mWiiForceWidth;
    mWiiForceHeight = other.mWiiForceHeight;
    mbWiiForceUncompressed = other.mbWiiForceUncompressed;
    mType = other.mType;
    mTextureDataFormats = other.mTextureDataFormats;
    mTplTexutreDataSize = other.mTplTexutreDataSize;
    mTplAlphaDataSize = other.mTplAlphaDataSize;
    mJPEGTextureDataSize = other.mJPEGTextureDataSize;
    mAlphaMode = other.mAlphaMode;
    mExactAlphaMode = other.mExactAlphaMode;
    mColorMode = other.mColorMode;
    mWiiTextureFormat = other.mWiiTextureFormat;
    mbAlphaHDR = other.mbAlphaHDR;
    mbEncrypted = other.mbEncrypted;
    mDetailMapBrightness = other.mDetailMapBrightness;
    mNormalMapFmt = other.mNormalMapFmt;
    mUVOffset = other.mUVOffset;
    mUVScale = other.mUVScale;
    mbForcePreviewRebuild = other.mbForcePreviewRebuild;
    // A lock belongs to the object it was taken on, so the copy starts unlocked.
    mbLocked = false;
    mLoadedWidth = other.mLoadedWidth;
    mLoadedHeight = other.mLoadedHeight;
    mTplTextureData = other.mTplTextureData;
    mTplAlphaData = other.mTplAlphaData;
    mJPEGTextureData = other.mJPEGTextureData;
    mPixels = other.mPixels;
    mPixelWidth = other.mPixelWidth;
    mPixelHeight = other.mPixelHeight;
    mExtraData1 = other.mExtraData1;
    mExtraData2 = other.mExtraData2;
    mpLookupTexture = CopyOf(other.mpLookupTexture);
    mpBumpMap = CopyOf(other.mpBumpMap);
    // The map owns its textures through unique pointers and cannot be assigned whole, so the
    // entries are cloned one by one.
    mDetailMaps.clear();
    for (const auto& [brightness, texture] : other.mDetailMaps)
        mDetailMaps[brightness] = CopyOf(texture);
    mpHandleObjectInfo = other.mpHandleObjectInfo;
    mImage = other.mImage;
}

// Drops the texels, the payloads and the nested textures and resets the description. The name and
// the sampler state stay, and Z4RenderTarget::Create relies on that when it sets the sampler
// before making the texture. mType goes back to 0, so creators set it after this call.
void Z4Texture::Clear()
{
    _ReleaseD3DTexture();
    // A wrapped back buffer is held with a reference here, and a held back
    // buffer stops the device's reset.
    mpD3DSurface.reset();
    mImage = TextureImage();
    mbLocked = false;
    mTplTextureData.clear();
    mTplAlphaData.clear();
    mJPEGTextureData.clear();
    mTplTexutreDataSize = 0;
    mTplAlphaDataSize = 0;
    mJPEGTextureDataSize = 0;
    mpBumpMap.reset();
    mpLookupTexture.reset();
    mDetailMaps.clear();
    mbHasTextureData = false;
    mTextureDataFormats = Flags();
    mD3DFormat = 0;
    mWidth = 0;
    mHeight = 0;
    mNumMipLevels = 0;
    mType = 0;
    mbAlphaHDR = false;
    mFlags.Clear(kFlagQualityReduced);
}

void Z4Texture::_ReleaseD3DTexture()
{
    if (mpD3DTexture == nullptr)
        return;
    // With a copy still holding the texture the count is 2 or more; letting go then frees nothing,
    // and nothing is logged.
    if (mpD3DTexture.use_count() == 1)
        ConsoleLog(2, "Render") << "Z4Texture::_ReleaseD3DTexture: Released \"" << mName << "\"\n";
    mpD3DTexture.reset();
}

// Makes format, size and level count follow what is held now: the device texture first, then the
// kept image, then a wrapped surface. With none of them the old values stay and just
// mbHasTextureData is cleared, so sizes read from a file outlive an image that was refused.
void Z4Texture::UpdateDescription()
{
    if (mpD3DTexture != nullptr || !mImage.IsEmpty()) {
        mTextureDataFormats.Set(kDataD3DTexture);
        mbHasTextureData = true;
        if (mpD3DTexture != nullptr) {
            Gfx::SurfaceDesc desc;
            mpD3DTexture->GetLevelDesc(0, desc);
            mD3DFormat = int32_t(desc.mFormat);
            mWidth = desc.mWidth;
            mHeight = desc.mHeight;
            mNumMipLevels = mpD3DTexture->GetLevelCount();
        } else {
            mD3DFormat = int32_t(mImage.mFormat);
            mWidth = mImage.mWidth;
            mHeight = mImage.mHeight;
            mNumMipLevels = mImage.GetLevelCount();
        }
        mbIsMipMapped = mNumMipLevels > 1;
        return;
    }
    mbHasTextureData = false;
    // A wrapped surface counts as having no texture data, so the serializer writes no image for
    // it, but its size and format are still reported.
    if (mpD3DSurface) {
        const Gfx::SurfaceDesc desc = mpD3DSurface->GetDesc();
        mD3DFormat = int32_t(desc.mFormat);
        mWidth = desc.mWidth;
        mHeight = desc.mHeight;
        mNumMipLevels = 1;
        mbIsMipMapped = false;
    }
}

// ---- Device texture -------------------------------------------------------------------

const Gfx::TexturePtr& Z4Texture::GetD3DTexture()
{
    // Covers a texture whose device copy was released, and one created while there was no device.
    // The result can still be null, as the attempt may fail again.
    if (mpD3DTexture == nullptr && !mImage.IsEmpty())
        MakeDeviceTexture();
    return mpD3DTexture;
}

bool Z4Texture::MakeDeviceTexture()
{
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr || mImage.IsEmpty())
        return false;
    Gfx::TexturePtr texture;
    // Created into a local, so a failure leaves mpD3DTexture untouched.
    if (device->CreateTexture(mImage.mWidth, mImage.mHeight, mImage.GetLevelCount(), Gfx::eUsageNone,
                              mImage.mFormat, Gfx::Pool::Managed, texture) != Gfx::Result::Ok ||
        texture == nullptr)
        return false;
    // Must be set before the loop, since UploadLevel writes to the member.
    mpD3DTexture = texture;
    for (uint32_t level = 0; level < mImage.GetLevelCount(); ++level)
        UploadLevel(level);
    return true;
}

void Z4Texture::UploadLevel(uint32_t level)
{
    if (mpD3DTexture == nullptr || level >= mImage.GetLevelCount())
        return;
    Gfx::LockedRect locked;
    if (mpD3DTexture->LockLevel(level, locked, nullptr, Gfx::eLockNone) != Gfx::Result::Ok)
        return;
    // Pitch and row count come from the format because a compressed level is stored in rows of
    // blocks, not rows of texels.
    const uint32_t pitch = Gfx::FormatPitch(mImage.mFormat, mImage.GetLevelWidth(level));
    const uint32_t rows = Gfx::FormatRows(mImage.mFormat, mImage.GetLevelHeight(level));
    const uint8_t* from = mImage.mLevels[level].data();
    // Copied row by row: the device chooses its own pitch, which may be longer than that of the
    // kept level.
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.mpBits) + size_t(row) * uint32_t(locked.mPitch),
                    from + size_t(row) * pitch, pitch);
    mpD3DTexture->UnlockLevel(level);
}

// A failed device texture is no error here: the image is kept, and GetD3DTexture tries again
// later. A negative memoryBytes leaves the reported size as it was, which the conversions use.
void Z4Texture::AdoptImage(TextureImage image, int64_t memoryBytes)
{
    // The old device texture has to go first. If the new one could not be made, the old one would
    // otherwise be drawn and described in place of the new image.
    _ReleaseD3DTexture();
    mImage = std::move(image);
    MakeDeviceTexture();
    UpdateDescription();
    if (memoryBytes >= 0)
        SetMemorySize(ClampedBytes(uint64_t(memoryBytes)));
}

// ---- Creation ---------------------------------------------------------------------------

bool Z4Texture::CreateRenderTarget(uint32_t width, uint32_t height, int32_t kind)
{
    // Comes first because it resets mType and drops the old texture and image; a kept image would
    // be preferred by LockLevel and GetLevelCount.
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
    // Runs after a failure too: nothing is held then, so this clears mbHasTextureData.
    UpdateDescription();
    if (!made)
        return false;
    // The cast widens the product to 64 bits before it is clamped. A 1024 by 1024 target at 8
    // bytes a texel reports 8388608.
    SetMemorySize(ClampedBytes(uint64_t(width) * height * format.mBytesPerTexel));
    return true;
}

bool Z4Texture::SetToBackBuffer()
{
    Gfx::Device* device = RenderDevice::GetDevice();
    // The back buffer itself, not whatever target is bound when first asked.
    mpD3DSurface = device != nullptr ? device->GetBackBuffer(0) : nullptr;
    mType = kTypeRenderTarget;
    UpdateDescription();
    return mpD3DSurface != nullptr;
}

// The texture handed in comes without a kept image, so LockLevel goes to the device, and
// ReleaseDeviceObjects leaves it held.
void Z4Texture::SetD3DTexture(const Gfx::TexturePtr& texture)
{
    Clear();
    mpD3DTexture = texture;
    mType = 0;
    UpdateDescription();
}

void Z4Texture::Create(uint32_t width, uint32_t height, bool alpha, bool mipMapped)
{
    Clear();
    TextureImage image;
    const uint32_t format = alpha ? Gfx::eFormatA8R8G8B8 : Gfx::eFormatR8G8B8;
    image.Allocate(format, width, height, mipMapped ? TextureImage::FullChainLevels(width, height) : 1);
    mType = 0;
    // Reported as four bytes a texel of the top level, whatever the format or mip chain: 256 by
    // 256 gives 262144.
    AdoptImage(std::move(image), int64_t(width) * height * 4);
}

void Z4Texture::CreateWithFormat(uint32_t width, uint32_t height, int32_t format)
{
    Clear();
    TextureImage image;
    image.Allocate(uint32_t(format), width, height, 1);
    mType = 0;
    AdoptImage(std::move(image), int64_t(width) * height * 4);
}

void Z4Texture::CreateAlphaOnly(uint32_t width, uint32_t height, void** bits, int32_t* pitch)
{
    Clear();
    TextureImage image;
    image.Allocate(Gfx::eFormatA8, width, height, 1);
    mSamplerState.SetState(kSamplerAddressU, 0);
    mSamplerState.SetState(kSamplerAddressV, 0);
    mSamplerState.SetState(kSamplerFiltering, 1);
    mType = 0;
    AdoptImage(std::move(image), int64_t(width) * height * 4);
    if (bits != nullptr && pitch != nullptr) {
        // The kept level stays where it is: writers lock and unlock it to
        // hand their texels to the device.
        *bits = LockLevel(pitch, 0);
        // This uploads the level and ends the lock, but the pointer handed out stays good until
        // mImage is replaced or cleared, as a format conversion does.
        UnlockLevel(0);
    }
}

bool Z4Texture::CreateFromPixels(uint32_t width, uint32_t height, const uint32_t* pixels)
{
    CreateWithFormat(width, height, Gfx::eFormatA8R8G8B8);
    // With null pixels the texture exists at the asked size, yet the answer is false because
    // nothing was copied into it.
    if (mImage.IsEmpty() || pixels == nullptr)
        return false;
    // 0xAARRGGBB little-endian is the level's B, G, R, A bytes.
    std::vector<uint8_t>& level = mImage.mLevels[0];
    // Byte c is bits 8c to 8c + 7, so 0x80FF4020 is stored as 20, 40, FF, 80.
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        for (int c = 0; c < 4; ++c)
            level[i * 4 + size_t(c)] = uint8_t(pixels[i] >> (8 * c));
    // CreateWithFormat uploaded the level before it was filled, so it has to be sent again.
    UploadLevel(0);
    return true;
}

void Z4Texture::CreateSolidColor(const Color& color)
{
    Clear();
    TextureImage image;
    image.Allocate(Gfx::eFormatR8G8B8, 4, 4, 1);
    // 254, not 255: kept as the lookups that sample it expect.
    const uint8_t bgr[3] = {uint8_t(int32_t(color.b * 254.0f)), uint8_t(int32_t(color.g * 254.0f)),
                            uint8_t(int32_t(color.r * 254.0f))};
    // Three bytes for each of the 16 texels, in one run. A channel of 1.0 is stored as 254 and one
    // of 0.5 as 127.
    for (size_t i = 0; i < 16; ++i)
        std::memcpy(&image.mLevels[0][i * 3], bgr, 3);
    mType = 0;
    // 64 is 4 by 4 texels at four bytes, the same way of counting as in Create.
    AdoptImage(std::move(image), 64);
}

void Z4Texture::CreateColorRamp(uint32_t width, uint32_t height, const Color& from, const Color& to, uint32_t steps)
{
    // A ramp needs from 1 to width steps, since a step is at least one texel wide.
    if (steps == 0 || steps > width) {
        // No texture, not the one held before: the device copy would be
        // remade from the kept image.
        _ReleaseD3DTexture();
        mImage = TextureImage();
        return;
    }
    TextureImage image;
    if (!image.Allocate(Gfx::eFormatA8R8G8B8, width, height, 1)) {
        Clear();
        return;
    }
    // N steps have N - 1 gaps between them: from 0 to 1 in 5 steps each adds 0.25. One step
    // divides by 1 instead of 0, and its increment comes after the last texel of the row, so the
    // row stays at the first colour.
    const float divisions = steps > 1 ? float(steps - 1) : 1.0f;
    const float increment[3] = {(to.r - from.r) / divisions, (to.g - from.g) / divisions, (to.b - from.b) / divisions};
    // The number of texels a colour lasts, rounded up so that there are never more bands than
    // steps. Width 10 with 4 steps gives 3, so the bands are 3, 3, 3 and 1 texels wide.
    const uint32_t band = std::max(1u, uint32_t(std::ceil(float(width) / float(steps))));
    uint8_t* texels = image.mLevels[0].data();
    for (uint32_t y = 0; y < height; ++y) {
        // Starts again on each row, so the ramp runs along x and the rows are alike.
        float rgb[3] = {from.r, from.g, from.b};
        // Counts from 1 so that x % band is 0 on the last texel of a band, which still gets the
        // old colour; the texel's own index is x - 1.
        for (uint32_t x = 1; x <= width; ++x) {
            uint8_t* texel = texels + (size_t(y) * width + x - 1) * 4;
            texel[0] = uint8_t(int32_t(rgb[2] * 255.0f));
            texel[1] = uint8_t(int32_t(rgb[1] * 255.0f));
            texel[2] = uint8_t(int32_t(rgb[0] * 255.0f));
            texel[3] = 0xFF;
            if (x % band == 0)
                for (int c = 0; c < 3; ++c)
                    rgb[c] += increment[c];
        }
    }
    // The description members are left as they were.
    _ReleaseD3DTexture();
    mImage = std::move(image);
    MakeDeviceTexture();
    SetMemorySize(ClampedBytes(uint64_t(width) * height * 4));
}

void Z4Texture::CopyFrom(const Z4Texture& source, int32_t format)
{
    Clear();
    TextureImage image = source.mImage;
    // A source without a kept image, such as a render target, leaves this texture empty.
    if (image.IsEmpty())
        return;
    // Format 0 keeps the source's format. A failed conversion also leaves this texture empty, as
    // Clear has already run.
    if (format != 0 && uint32_t(format) != image.mFormat &&
        !TextureImageConvert::ConvertImage(source.mImage, uint32_t(format), image))
        return;
    AdoptImage(std::move(image), source.GetMemorySize());
    // Set after AdoptImage, which touches neither of the two; Clear had put the type back to 0.
    mType = source.mType;
    mSamplerState = source.mSamplerState;
}

// ---- Conversions ------------------------------------------------------------------------

bool Z4Texture::ConvertFormat(int32_t format)
{
    if (mImage.IsEmpty())
        return false;
    // Already in the wanted format: a success without a new upload.
    if (mImage.mFormat == uint32_t(format))
        return true;
    // Converted into a separate image, so a failure leaves the texture as it was.
    TextureImage converted;
    if (!TextureImageConvert::ConvertImage(mImage, uint32_t(format), converted)) {
        ConsoleLog(0, "Render") << "Z4Texture::ConvertFormat: \"" << mName << "\": cannot convert "
                                << Gfx::FormatName(mImage.mFormat) << " to " << Gfx::FormatName(uint32_t(format))
                                << "\n";
        return false;
    }
    AdoptImage(std::move(converted), -1);
    return true;
}

void Z4Texture::CompressToDXT()
{
    if (mImage.IsEmpty())
        return;
    uint32_t target = 0;
    // Colour without alpha goes to DXT1 and colour with alpha to DXT5. For the one- and
    // two-channel formats mAlphaMode decides. Other formats, among them those already compressed,
    // are left alone.
    switch (mImage.mFormat) {
    case Gfx::eFormatR8G8B8:
    case Gfx::eFormatX8R8G8B8:
    case Gfx::eFormatX8B8G8R8: target = Gfx::eFormatDXT1; break;
    case Gfx::eFormatA8R8G8B8:
    case Gfx::eFormatA8B8G8R8: target = Gfx::eFormatDXT5; break;
    case Gfx::eFormatA8:
    case Gfx::eFormatL8:
    case Gfx::eFormatA8L8: target = mAlphaMode != eTxNoAlpha ? Gfx::eFormatDXT5 : Gfx::eFormatDXT1; break;
    default: return;
    }
    ConvertFormat(int32_t(target));
}

void Z4Texture::GenerateMipMaps()
{
    if (mImage.IsEmpty())
        return;
    // Works on a copy, so a failed filter changes nothing.
    TextureImage image = mImage;
    // A chain that is already there keeps its levels and is filtered again. A single level needs a
    // full chain, so its texels are moved out before Allocate sets up new levels and are put back
    // as the top one.
    if (image.GetLevelCount() == 1) {
        std::vector<uint8_t> top = std::move(image.mLevels[0]);
        image.Allocate(image.mFormat, image.mWidth, image.mHeight,
                       TextureImage::FullChainLevels(image.mWidth, image.mHeight));
        image.mLevels[0] = std::move(top);
    }
    if (!TextureImageConvert::FilterMipChain(image, RenderDevice::mbSRGBWrite))
        return;
    AdoptImage(std::move(image), -1);
}

// ---- Levels -----------------------------------------------------------------------------

void* Z4Texture::LockLevel(int32_t* pitch, int32_t level)
{
    if (level < 0)
        return nullptr;
    // With a kept image the lock is just a pointer into it; the device sees the texels when
    // UnlockLevel uploads the level.
    if (!mImage.IsEmpty()) {
        if (uint32_t(level) >= mImage.GetLevelCount())
            return nullptr;
        mbLocked = true;
        if (pitch != nullptr)
            *pitch = int32_t(Gfx::FormatPitch(mImage.mFormat, mImage.GetLevelWidth(uint32_t(level))));
        return mImage.mLevels[size_t(level)].data();
    }
    Gfx::LockedRect locked;
    // Without an image the device's own level is locked, and it stays locked until UnlockLevel is
    // called for the same level.
    if (mpD3DTexture == nullptr ||
        mpD3DTexture->LockLevel(uint32_t(level), locked, nullptr, Gfx::eLockNone) != Gfx::Result::Ok)
        return nullptr;
    mbLocked = true;
    if (pitch != nullptr)
        *pitch = locked.mPitch;
    return locked.mpBits;
}

void Z4Texture::UnlockLevel(int32_t level)
{
    // One flag serves the whole texture, so levels are to be locked and unlocked one at a time:
    // the first unlock clears it, and a second one for another level is ignored.
    if (!mbLocked || level < 0)
        return;
    if (!mImage.IsEmpty())
        UploadLevel(uint32_t(level));
    else if (mpD3DTexture != nullptr)
        mpD3DTexture->UnlockLevel(uint32_t(level));
    mbLocked = false;
}

bool Z4Texture::IsCompressed() const
{
    // Goes by the description member, so it has an answer even while no image or device texture is
    // held.
    const uint32_t format = uint32_t(mD3DFormat);
    return format == Gfx::eFormatDXT1 || format == Gfx::eFormatDXT2 || format == Gfx::eFormatDXT3 ||
           format == Gfx::eFormatDXT4 || format == Gfx::eFormatDXT5;
}

uint32_t Z4Texture::GetLevelCount() const
{
    if (!mImage.IsEmpty())
        return mImage.GetLevelCount();
    return mpD3DTexture != nullptr ? mpD3DTexture->GetLevelCount() : 0;
}

void Z4Texture::GetLevelSize(int32_t level, uint32_t* width, uint32_t* height) const
{
    uint32_t w = 0;
    uint32_t h = 0;
    // A level out of range reports 0 by 0. Either output pointer may be null.
    if (level >= 0 && uint32_t(level) < GetLevelCount()) {
        if (!mImage.IsEmpty()) {
            w = mImage.GetLevelWidth(uint32_t(level));
            h = mImage.GetLevelHeight(uint32_t(level));
        } else {
            Gfx::SurfaceDesc desc;
            // mpD3DTexture cannot be null here: with an empty image, a level count above 0 can
            // come from nowhere else.
            mpD3DTexture->GetLevelDesc(uint32_t(level), desc);
            w = desc.mWidth;
            h = desc.mHeight;
        }
    }
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
}

int32_t Z4Texture::GetQualityReduction() const
{
    if (mFlags.Has(kFlagNoQualityReduction))
        return 0;
    // A negative setting counts as no reduction.
    return std::max(0, RenderDevice::mTextureQuality);
}

int32_t Z4Texture::GetMissingLevels() const
{
    const uint32_t present = mImage.IsEmpty() ? GetLevelCount() : mImage.GetLevelCount();
    // Compared before subtracting because both are unsigned. A description of 10 levels with 7
    // held gives 3; with nothing held, all 10 are missing.
    return mNumMipLevels > present ? int32_t(mNumMipLevels - present) : 0;
}

int32_t Z4Texture::RequestDetail(float level)
{
    // Out of range, like an infinite or undefined level, converts to the
    // most negative count.
    const float wanted = level + 1.5f;
    int32_t count = INT32_MIN;
    // The range is tested before the cast, and a NaN fails both comparisons. For a level of 2.0,
    // wanted is 3.5 and the count is 3.
    if (wanted > -2147483648.0f && wanted < 2147483648.0f)
        count = int32_t(wanted);
    // The request is stored as asked, even if negative; just the answer is limited to the missing
    // levels.
    mRequestedDetailLevels = count;
    if (count <= 0)
        return 0;
    // Every level a texture has is read with it, so only levels it lacks
    // could still be asked for.
    return std::min(count, GetMissingLevels());
}

uint32_t Z4Texture::GetPixel(float u, float v) const
{
    if (mPixelWidth == 0 || mPixelHeight == 0)
        return 0;
    const float fx = float(mPixelWidth) * u;
    const float fy = float(mPixelHeight) * v;
    // Coordinates truncate toward zero: just below 0 still reads texel 0.
    if (!(fx > -1.0f && fx < float(mPixelWidth)) || !(fy > -1.0f && fy < float(mPixelHeight)))
        return 0;
    // For u 0.5 and v 0.25 in an 8 by 4 array, fx is 4 and fy is 1, so the index is 4 + 8 * 1 =
    // 12.
    const size_t at = size_t(int64_t(fx)) + size_t(mPixelWidth) * size_t(int64_t(fy));
    return at < mPixels.size() ? mPixels[at] : 0;
}

// ---- The "d3dtx" resource ------------------------------------------------------------------

void Z4Texture::ReadTextureData(MetaStream& stream)
{
    uint32_t n = 0;
    stream.ReadBytes(&n, 4);
    // Keeps the size the file's members gave, before UpdateDescription can change it.
    mLoadedWidth = mWidth;
    mLoadedHeight = mHeight;
    // Just records that a reduction is in force; the levels are read in full either way.
    if (GetQualityReduction() > 0)
        mFlags.Set(kFlagQualityReduced);
    else
        mFlags.Clear(kFlagQualityReduced);
    // A size of 0 stands for a texture saved without an image, and the description from the file
    // then stays.
    if (n > 0 && ReadCount(stream, n, "the DDS image", mName)) {
        std::vector<uint8_t> dds(n);
        stream.ReadBytes(dds.data(), int(n));
        if (mbEncrypted) {
            Blowfish cipher;
            cipher.InitWithBuiltInKey();
            // Just the front of the image is enciphered: the first 2048 bytes of a 5000-byte
            // image, or 96 bytes of a 100-byte one, where the last 4 do not fill a cipher block.
            cipher.Decrypt(dds.data(), EncipheredBytes(n));
        }
        // The image must be the one the members describe: its levels are
        // copied by the members' sizes.
        TextureImage image;
        String error;
        // The first check that fails names the reason, and an empty error means accepted. A stored
        // level count of 0 accepts whatever count the image has.
        if (!TextureImageDds::Read(dds.data(), dds.size(), image, error)) {
        } else if (image.mWidth != mWidth || image.mHeight != mHeight) {
            error = "its size does not match the texture's";
        } else if (image.mFormat != uint32_t(mD3DFormat)) {
            error = "its format does not match the texture's";
        } else if (mNumMipLevels != 0 && image.GetLevelCount() != mNumMipLevels) {
            error = "its level count does not match the texture's";
        }
        if (error.empty()) {
            // Taken before the move, which hands the image's contents on.
            const int64_t bytes = int64_t(image.GetByteCount());
            AdoptImage(std::move(image), bytes);
        }
        else
            ConsoleLog(0, "Render") << "Z4Texture::ReadTextureData: \"" << mName << "\": DDS image refused: "
                                    << error << "\n";
    }
    // After a refused image this clears mbHasTextureData. The stream has not failed: the image's n
    // bytes are already consumed, so the payloads behind it still line up.
    UpdateDescription();
}

void Z4Texture::WriteTextureData(MetaStream& stream)
{
    // The reader expects a size whenever mbHasTextureData is set, so a texture with no image to
    // save, such as a render target, writes a 0.
    if (!mTextureDataFormats.Has(kDataD3DTexture) || mImage.IsEmpty()) {
        const uint32_t zero = 0;
        stream.WriteBytes(&zero, 4);
        return;
    }
    std::vector<uint8_t> dds = TextureImageDds::Write(mImage);
    const uint32_t n = uint32_t(dds.size());
    // The bytes are enciphered in the temporary DDS copy, so mImage stays plain. Whole blocks are
    // replaced in place, so n still holds.
    if (mbEncrypted) {
        Blowfish cipher;
        cipher.InitWithBuiltInKey();
        cipher.Encrypt(dds.data(), EncipheredBytes(n));
    }
    stream.WriteBytes(&n, 4);
    stream.WriteBytes(dds.data(), int(n));
}

// One body for both directions. The stream holds the described members, the DDS image, the sized
// payloads, the extra data, the nested textures and the pixels, in that order. Nothing in between
// marks which parts are there, so changing the order breaks files already written.
MetaOpResult Z4Texture::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                MetaMemberDescription* member, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    Z4Texture& texture = *static_cast<Z4Texture*>(object);
    const bool writing = stream->GetMode() == eMetaStream_Write;
    // The outermost texture arrives with 0 and nested ones with 1, 2 and 3; the next level down is
    // refused.
    if (sNesting >= kMaxNesting) {
        ConsoleLog(0, "Render") << "Z4Texture::MetaOperation_Serialize: \"" << ShownPath(stream->GetFullName())
                                << "\": textures nested too deep\n";
        stream->SetFailed();
        return eMetaOpFail;
    }
    if (writing) {
        // The stored sizes are those of the payloads written after them.
        texture.mTplTexutreDataSize = int32_t(texture.mTplTextureData.size());
        texture.mTplAlphaDataSize = int32_t(texture.mTplAlphaData.size());
        texture.mJPEGTextureDataSize = int32_t(texture.mJPEGTextureData.size());
    }
    // Has to come first: the flags, sizes, format and encryption mark it handles decide what is
    // read or written below.
    Meta::MetaOperation_Serialize(object, type, member, userData);
    if (stream->IsFailed())
        return eMetaOpFail;

    if (texture.mbHasTextureData) {
        if (writing) {
            texture.WriteTextureData(*stream);
        } else {
            // The old texels go before the read, so a refused image leaves the texture empty, not
            // showing its former picture.
            texture._ReleaseD3DTexture();
            texture.mImage = TextureImage();
            texture.ReadTextureData(*stream);
        }
    }
    const Flags formats = texture.mTextureDataFormats;
    if (formats.Has(kDataTplTexture))
        SerializeSizedPayload(*stream, texture.mTplTexutreDataSize, texture.mTplTextureData, "the TPL texture",
                              texture.mName);
    if (formats.Has(kDataTplAlpha))
        SerializeSizedPayload(*stream, texture.mTplAlphaDataSize, texture.mTplAlphaData, "the TPL alpha",
                              texture.mName);
    if (formats.Has(kDataJPEG))
        SerializeSizedPayload(*stream, texture.mJPEGTextureDataSize, texture.mJPEGTextureData, "the JPEG image",
                              texture.mName);
    if (formats.Has(kDataExtra1))
        SerializeBinaryBuffer(*stream, texture.mExtraData1, "extra data", texture.mName);
    if (formats.Has(kDataExtra2))
        SerializeBinaryBuffer(*stream, texture.mExtraData2, "extra data", texture.mName);

    // No return may be added before the matching decrement, or later textures would start too deep
    // and be refused.
    ++sNesting;
    if (formats.Has(kDataBumpMap) && !stream->IsFailed())
        SerializeNested(*stream, texture.mpBumpMap, kTypeBumpMap, type);
    if (formats.Has(kDataLookupTexture) && !stream->IsFailed())
        SerializeNested(*stream, texture.mpLookupTexture, kTypeBumpLookup, type);
    if (formats.Has(kDataDetailMap) && !stream->IsFailed()) {
        if (writing) {
            // One detail map is stored, the one for the current brightness. If there is none, the
            // null pointer makes SerializeNested write an empty body.
            auto found = texture.mDetailMaps.find(texture.mDetailMapBrightness);
            std::unique_ptr<Z4Texture> none;
            SerializeNested(*stream, found != texture.mDetailMaps.end() ? found->second : none, 0, type);
        } else {
            // The brightness came in with the members above, so the map is filed under the key it
            // was saved with.
            SerializeNested(*stream, texture.mDetailMaps[texture.mDetailMapBrightness], 0, type);
        }
    }
    --sNesting;

    if (formats.Has(kDataPixels) && !stream->IsFailed()) {
        uint32_t size[2] = {texture.mPixelWidth, texture.mPixelHeight};
        if (writing) {
            // Brings the array to width times height, so the bytes written match the sizes in
            // front of them; added texels are 0.
            texture.mPixels.resize(size_t(size[0]) * size[1]);
            stream->WriteBytes(size, 8);
            stream->WriteBytes(texture.mPixels.data(), int(texture.mPixels.size() * 4));
        } else if (stream->ReadBytes(size, 8) == 8 &&
                   ReadCount(*stream, uint64_t(size[0]) * size[1], "the pixel data", texture.mName) &&
                   ReadCount(*stream, uint64_t(size[0]) * size[1] * 4, "the pixel data", texture.mName)) {
            // Both checks above are needed: the first bounds width times height, so the second's
            // product with 4 cannot wrap. Two sizes of 0x80000000 multiply to 2^62, and four times
            // that would be 0 in 64 bits. If either check fails, the old pixels and sizes stay.
            texture.mPixelWidth = size[0];
            texture.mPixelHeight = size[1];
            texture.mPixels.resize(size_t(size[0]) * size[1]);
            stream->ReadBytes(texture.mPixels.data(), int(texture.mPixels.size() * 4));
        }
    }
    return stream->IsFailed() ? eMetaOpFail : eMetaOpSuccess;
}

MetaOpResult Z4Texture::MetaOperation_SetHandleObjectInfo(void* object, MetaClassDescription*,
                                                          MetaMemberDescription*, void* userData)
{
    Z4Texture& texture = *static_cast<Z4Texture*>(object);
    texture.mpHandleObjectInfo = static_cast<HandleObjectInfo*>(userData);
    // A null userData detaches the texture from its handle info, and there is nothing to report
    // to.
    if (texture.mpHandleObjectInfo != nullptr) {
        texture.mpHandleObjectInfo->SetHeapSizeKB(sizeof(Z4Texture));
        // The figure is the one held at this moment. A negative size is taken as 0, since the cast
        // to unsigned would make it huge.
        texture.mpHandleObjectInfo->SetVramSizeKB(uint64_t(std::max<int64_t>(0, texture.GetMemorySize())));
    }
    return eMetaOpSuccess;
}
