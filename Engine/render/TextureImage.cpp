/*
 * Keeps a texture's levels in memory, moves them to and from DDS file bytes and converts them
 * between stored formats. Reading resolves the pixel format through a FourCC or a table of channel
 * masks, and allocates only once the data is known to hold every level. Conversions pass through
 * one middle form, 8-bit B, G, R, A texels: DecodeLevel makes it, EncodeLevel consumes it, and
 * ConvertImage and FilterMipChain are built from the two. libsquish works in R, G, B, A order, so
 * red and blue are swapped around the block calls. Reader, allocator and decoder all size levels
 * with LevelBytes and must keep agreeing on it.
 */
#include "render/TextureImage.h"

#include "platform/gfx/GfxDevice.h"

#include <squish.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// ---- DDS layout ------------------------------------------------------------------

constexpr uint32_t kDdsMagic = Gfx::FourCC('D', 'D', 'S', ' ');
constexpr uint32_t kHeaderSize = 124;
constexpr uint32_t kPixelFormatSize = 32;
// The header's own size does not count the magic, so level 0 starts at byte 4 + 124 = 128.
constexpr size_t kFileHeaderBytes = 4 + kHeaderSize;
// Larger than any texture the devices take; keeps every size sum in range.
constexpr uint32_t kMaxSize = 16384;

// Header flags.
constexpr uint32_t kDdsdCaps = 0x1;
constexpr uint32_t kDdsdHeight = 0x2;
constexpr uint32_t kDdsdWidth = 0x4;
constexpr uint32_t kDdsdPitch = 0x8;
constexpr uint32_t kDdsdPixelFormat = 0x1000;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdsdLinearSize = 0x80000;
// Pixel-format flags.
constexpr uint32_t kPfAlphaPixels = 0x1;
constexpr uint32_t kPfAlpha = 0x2;
constexpr uint32_t kPfFourCC = 0x4;
constexpr uint32_t kPfRgb = 0x40;
constexpr uint32_t kPfLuminance = 0x20000;
constexpr uint32_t kPfBumpDuDv = 0x80000;
// Caps.
constexpr uint32_t kCapsComplex = 0x8;
constexpr uint32_t kCapsTexture = 0x1000;
constexpr uint32_t kCapsMipMap = 0x400000;
constexpr uint32_t kCaps2CubeMap = 0x200;
constexpr uint32_t kCaps2Volume = 0x200000;

// Byte offsets in the file.
constexpr size_t kOffFlags = 8;
// These offsets count from the start of the file, magic included, so each is 4 more than the
// field's place inside the header.
constexpr size_t kOffHeight = 12;
constexpr size_t kOffWidth = 16;
constexpr size_t kOffPitch = 20;
constexpr size_t kOffDepth = 24;
constexpr size_t kOffMipCount = 28;
// The pixel-format record fills bytes 76 to 107, and the caps follow directly at 108.
constexpr size_t kOffPixelFormat = 76;
constexpr size_t kOffCaps = 108;
constexpr size_t kOffCaps2 = 112;

// A pixel format given by channel masks.
struct MaskFormat {
    uint32_t mFormat;
    uint32_t mFlags; // kPfRgb, kPfLuminance, kPfAlpha or kPfBumpDuDv, plus kPfAlphaPixels
    uint32_t mBits;
    uint32_t mMasks[4]; // red (or luminance, u), green (v), blue, alpha
};

// Shared by reading and writing, so a format written by its masks is found again by the same row.
// Some rows have equal bits and masks and differ only in kind, such as G16R16 and V16U16, or
// A8B8G8R8 and Q8W8V8U8; a new row must differ from the others in kind, bits or masks, because the
// search stops at the first match.
const MaskFormat kMaskFormats[] = {
    {Gfx::eFormatA8R8G8B8, kPfRgb | kPfAlphaPixels, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}},
    {Gfx::eFormatX8R8G8B8, kPfRgb, 32, {0xFF0000, 0xFF00, 0xFF, 0}},
    {Gfx::eFormatA8B8G8R8, kPfRgb | kPfAlphaPixels, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
    {Gfx::eFormatX8B8G8R8, kPfRgb, 32, {0xFF, 0xFF00, 0xFF0000, 0}},
    {Gfx::eFormatR8G8B8, kPfRgb, 24, {0xFF0000, 0xFF00, 0xFF, 0}},
    {Gfx::eFormatR5G6B5, kPfRgb, 16, {0xF800, 0x7E0, 0x1F, 0}},
    {Gfx::eFormatA1R5G5B5, kPfRgb | kPfAlphaPixels, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}},
    {Gfx::eFormatX1R5G5B5, kPfRgb, 16, {0x7C00, 0x3E0, 0x1F, 0}},
    {Gfx::eFormatA4R4G4B4, kPfRgb | kPfAlphaPixels, 16, {0xF00, 0xF0, 0xF, 0xF000}},
    {Gfx::eFormatA2B10G10R10, kPfRgb | kPfAlphaPixels, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}},
    {Gfx::eFormatA2R10G10B10, kPfRgb | kPfAlphaPixels, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
    {Gfx::eFormatG16R16, kPfRgb, 32, {0xFFFF, 0xFFFF0000, 0, 0}},
    {Gfx::eFormatL8, kPfLuminance, 8, {0xFF, 0, 0, 0}},
    {Gfx::eFormatA8L8, kPfLuminance | kPfAlphaPixels, 16, {0xFF, 0, 0, 0xFF00}},
    {Gfx::eFormatL16, kPfLuminance, 16, {0xFFFF, 0, 0, 0}},
    {Gfx::eFormatA8, kPfAlpha, 8, {0, 0, 0, 0xFF}},
    {Gfx::eFormatV8U8, kPfBumpDuDv, 16, {0xFF, 0xFF00, 0, 0}},
    {Gfx::eFormatV16U16, kPfBumpDuDv, 32, {0xFFFF, 0xFFFF0000, 0, 0}},
    {Gfx::eFormatQ8W8V8U8, kPfBumpDuDv | kPfAlphaPixels, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}},
};

// The pixel-format kinds by which a file names a mask format.
constexpr uint32_t kPfKinds = kPfRgb | kPfLuminance | kPfAlpha | kPfBumpDuDv;

// Built byte by byte, low byte first, so it works at any alignment and gives the same value
// whatever the byte order of the machine.
uint32_t GetU32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The inverse of GetU32: 0x20534444 is stored as the bytes 44 53 44 20.
void PutU32(uint8_t* p, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(value >> (8 * i));
}

// The format of a pixel-format record, or 0.
uint32_t FormatOfPixelFormat(const uint8_t* pf)
{
    // Inside the record the flags are at 4, the FourCC at 8, the bit count at 12 and the four
    // masks from 16 to 31. A FourCC flag wins over any masks.
    const uint32_t flags = GetU32(pf + 4);
    if ((flags & kPfFourCC) != 0) {
        const uint32_t fourCC = GetU32(pf + 8);
        // Formats without a FourCC of their own are stored under their code.
        return Gfx::FormatBytes(fourCC) != 0 && !Gfx::IsDepthFormat(fourCC) ? fourCC : 0;
    }
    const uint32_t bits = GetU32(pf + 12);
    // Without an alpha flag the stored alpha mask is taken as 0, whatever the file holds there. A
    // 32-bit RGB file with alpha mask 0xFF000000 but no alpha flag thus becomes X8R8G8B8, not
    // A8R8G8B8.
    const bool hasAlpha = (flags & (kPfAlphaPixels | kPfAlpha)) != 0;
    uint32_t masks[4] = {GetU32(pf + 16), GetU32(pf + 20), GetU32(pf + 24), hasAlpha ? GetU32(pf + 28) : 0};
    for (const MaskFormat& entry : kMaskFormats) {
        // One shared kind bit is enough. The alpha-pixels flag is left out of kPfKinds, since it
        // would otherwise let an RGB row match a luminance file; alpha is compared through the
        // masks instead.
        if ((entry.mFlags & kPfKinds & flags) == 0 || entry.mBits != bits)
            continue;
        if (std::equal(masks, masks + 4, entry.mMasks))
            return entry.mFormat;
    }
    return 0;
}

// Fills the 32-byte record. Only the fields that apply are written, so the caller must pass zeroed
// bytes, as Write does with its fresh header.
void WritePixelFormat(uint32_t format, uint8_t* pf)
{
    PutU32(pf, kPixelFormatSize);
    for (const MaskFormat& entry : kMaskFormats) {
        if (entry.mFormat != format)
            continue;
        PutU32(pf + 4, entry.mFlags);
        PutU32(pf + 12, entry.mBits);
        for (int i = 0; i < 4; ++i)
            PutU32(pf + 16 + 4 * i, entry.mMasks[i]);
        return;
    }
    // A format without a row in the mask table goes out as a FourCC holding its own code, which
    // FormatOfPixelFormat takes back as it stands.
    PutU32(pf + 4, kPfFourCC);
    PutU32(pf + 8, format);
}

// ---- Texel packing ---------------------------------------------------------------

int SquishFlags(uint32_t format)
{
    // DXT2 and DXT3 share a block layout, as do DXT4 and DXT5; the pairs differ only in whether
    // colour is premultiplied by alpha. 0 means the format is not block-compressed, and the
    // callers use it as that test.
    switch (format) {
    case Gfx::eFormatDXT1: return squish::kDxt1;
    case Gfx::eFormatDXT2:
    case Gfx::eFormatDXT3: return squish::kDxt3;
    case Gfx::eFormatDXT4:
    case Gfx::eFormatDXT5: return squish::kDxt5;
    default: return 0;
    }
}

// DXT blocks one at a time: the library's whole-image calls start a thread
// team per call, which costs far more than the blocks of a texture.
void CompressBlocks(const uint8_t* rgba, uint32_t width, uint32_t height, uint8_t* blocks, int flags)
{
    // A DXT1 block is 8 bytes, the others 16. The flags may carry a fit option as well, so the bit
    // is tested rather than the whole value compared.
    const size_t blockBytes = (flags & squish::kDxt1) != 0 ? 8 : 16;
    for (uint32_t by = 0; by < height; by += 4) {
        for (uint32_t bx = 0; bx < width; bx += 4) {
            uint8_t block[64] = {};
            // One bit per texel of the block, set where the texel lies inside the image, so that
            // padding does not influence the chosen colours. In an image 6 wide, the second block
            // of a full row has only its columns 0 and 1 inside and gets the mask 0x3333.
            int mask = 0;
            for (uint32_t t = 0; t < 16; ++t) {
                const uint32_t x = bx + t % 4;
                const uint32_t y = by + t / 4;
                if (x < width && y < height) {
                    std::memcpy(&block[t * 4], &rgba[(size_t(y) * width + x) * 4], 4);
                    mask |= 1 << t;
                }
            }
            squish::CompressMasked(block, mask, blocks, flags);
            blocks += blockBytes;
        }
    }
}

// Mirrors CompressBlocks in block order, left to right and then down. The library always yields 16
// texels, and those beyond the right or bottom edge are dropped, since rgba has room for width x
// height texels only.
void DecompressBlocks(uint8_t* rgba, uint32_t width, uint32_t height, const uint8_t* blocks, int flags)
{
    const size_t blockBytes = (flags & squish::kDxt1) != 0 ? 8 : 16;
    for (uint32_t by = 0; by < height; by += 4) {
        for (uint32_t bx = 0; bx < width; bx += 4) {
            uint8_t block[64];
            squish::Decompress(block, blocks, flags);
            for (uint32_t t = 0; t < 16; ++t) {
                const uint32_t x = bx + t % 4;
                const uint32_t y = by + t / 4;
                if (x < width && y < height)
                    std::memcpy(&rgba[(size_t(y) * width + x) * 4], &block[t * 4], 4);
            }
            blocks += blockBytes;
        }
    }
}

// n-bit channel to 8 bits, as the device expands it.
uint8_t Expand(uint32_t value, uint32_t bits)
{
    // Scales to the full 0 to 255 range with rounding, so the largest code becomes exactly 255.
    // For 5 bits, 16 gives (16 * 255 + 15) / 31 = 132.
    const uint32_t max = (1u << bits) - 1;
    return uint8_t((value * 255 + max / 2) / max);
}

// The inverse of Expand, rounded to nearest: 132 to 5 bits is (132 * 31 + 127) / 255 = 16. For the
// 4, 5 and 6 bit channels used here every code survives Expand and then Reduce unchanged, so
// repeated conversion does not drift.
uint32_t Reduce(uint8_t value, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return (uint32_t(value) * max + 127) / 255;
}

// One texel of an uncompressed format into B, G, R, A.
void UnpackTexel(uint32_t format, const uint8_t* p, uint8_t* out)
{
    uint32_t v = 0;
    // The 16-bit cases assemble the value low byte first, then take blue from the low bits and red
    // from the high ones. Formats without alpha give 255, and A8 gives black with its alpha. The
    // cases must cover the uncompressed formats of IsSupported, since the default yields
    // transparent black without reporting anything.
    switch (format) {
    case Gfx::eFormatA8R8G8B8: std::memcpy(out, p, 4); return;
    case Gfx::eFormatX8R8G8B8: std::memcpy(out, p, 3); out[3] = 255; return;
    case Gfx::eFormatA8B8G8R8: out[0] = p[2]; out[1] = p[1]; out[2] = p[0]; out[3] = p[3]; return;
    case Gfx::eFormatX8B8G8R8: out[0] = p[2]; out[1] = p[1]; out[2] = p[0]; out[3] = 255; return;
    case Gfx::eFormatR8G8B8: std::memcpy(out, p, 3); out[3] = 255; return;
    case Gfx::eFormatR5G6B5:
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        out[0] = Expand(v & 0x1F, 5); out[1] = Expand(v >> 5 & 0x3F, 6); out[2] = Expand(v >> 11, 5); out[3] = 255;
        return;
    case Gfx::eFormatX1R5G5B5:
    case Gfx::eFormatA1R5G5B5:
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        out[0] = Expand(v & 0x1F, 5); out[1] = Expand(v >> 5 & 0x1F, 5); out[2] = Expand(v >> 10 & 0x1F, 5);
        // A single alpha bit has only two results, opaque or clear. The X form ignores the bit and
        // is opaque.
        out[3] = format == Gfx::eFormatX1R5G5B5 || (v & 0x8000) != 0 ? 255 : 0;
        return;
    case Gfx::eFormatA4R4G4B4:
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
        out[0] = Expand(v & 0xF, 4); out[1] = Expand(v >> 4 & 0xF, 4); out[2] = Expand(v >> 8 & 0xF, 4);
        out[3] = Expand(v >> 12, 4);
        return;
    case Gfx::eFormatA8: out[0] = out[1] = out[2] = 0; out[3] = p[0]; return;
    case Gfx::eFormatL8: out[0] = out[1] = out[2] = p[0]; out[3] = 255; return;
    case Gfx::eFormatA8L8: out[0] = out[1] = out[2] = p[0]; out[3] = p[1]; return;
    default: std::memset(out, 0, 4); return;
    }
}

uint8_t Luminance(const uint8_t* bgra)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so a grey texel keeps its value
    // exactly: 200, 200, 200 gives 200500 / 1000 = 200. Pure green gives 150185 / 1000 = 150.
    return uint8_t((uint32_t(bgra[2]) * 299 + uint32_t(bgra[1]) * 587 + uint32_t(bgra[0]) * 114 + 500) / 1000);
}

void PackTexel(uint32_t format, const uint8_t* in, uint8_t* p)
{
    uint32_t v = 0;
    // The cases that return early write their own bytes; those that break leave a 16-bit value for
    // the two stores at the end. A one-byte format must not reach those stores, because the second
    // would hit the next texel or pass the end of the level.
    switch (format) {
    case Gfx::eFormatA8R8G8B8: std::memcpy(p, in, 4); return;
    case Gfx::eFormatX8R8G8B8: std::memcpy(p, in, 3); p[3] = 255; return;
    case Gfx::eFormatA8B8G8R8: p[0] = in[2]; p[1] = in[1]; p[2] = in[0]; p[3] = in[3]; return;
    case Gfx::eFormatX8B8G8R8: p[0] = in[2]; p[1] = in[1]; p[2] = in[0]; p[3] = 255; return;
    case Gfx::eFormatR8G8B8: std::memcpy(p, in, 3); return;
    case Gfx::eFormatR5G6B5: v = Reduce(in[0], 5) | Reduce(in[1], 6) << 5 | Reduce(in[2], 5) << 11; break;
    // The unused top bit is set, as the 32-bit X formats get 255 in their unused byte, so the
    // texel is also opaque when read as A1R5G5B5.
    case Gfx::eFormatX1R5G5B5: v = Reduce(in[0], 5) | Reduce(in[1], 5) << 5 | Reduce(in[2], 5) << 10 | 0x8000; break;
    case Gfx::eFormatA1R5G5B5:
        // One alpha bit: 127 and below become clear, 128 and above opaque.
        v = Reduce(in[0], 5) | Reduce(in[1], 5) << 5 | Reduce(in[2], 5) << 10 | (in[3] >= 128 ? 0x8000 : 0);
        break;
    case Gfx::eFormatA4R4G4B4:
        v = Reduce(in[0], 4) | Reduce(in[1], 4) << 4 | Reduce(in[2], 4) << 8 | Reduce(in[3], 4) << 12;
        break;
    case Gfx::eFormatA8: p[0] = in[3]; return;
    case Gfx::eFormatL8: p[0] = Luminance(in); return;
    case Gfx::eFormatA8L8: p[0] = Luminance(in); p[1] = in[3]; return;
    default: return;
    }
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// ---- sRGB ------------------------------------------------------------------------

float ToLinear(uint8_t value)
{
    const float c = float(value) / 255.0f;
    // The sRGB curve is a straight line near black and a power above it; FromLinear has the
    // matching inverse with its own threshold.
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

uint8_t FromLinear(float value)
{
    const float c = value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
    // Adding 0.5 before the cast rounds to nearest. The clamp is needed because 1.0 gives 255.5
    // and rounding errors may pass the range, and converting an out-of-range float to uint8_t is
    // undefined.
    return uint8_t(std::clamp(c * 255.0f + 0.5f, 0.0f, 255.0f));
}

// One level down: each texel the mean of (up to) 2 x 2 texels above it.
std::vector<uint8_t> BoxHalf(const std::vector<uint8_t>& bgra, uint32_t width, uint32_t height, bool srgb)
{
    // Halved the same way as GetLevelWidth and GetLevelHeight, so the result has exactly the size
    // of the next level.
    const uint32_t w = std::max(1u, width / 2);
    const uint32_t h = std::max(1u, height / 2);
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            // The clamp acts only when a side is 1 texel long: both taps then fall on the same
            // texel and the mean runs along the other side alone. For an odd size the last column
            // or row has no part: a width of 5 gives 2 texels, made from columns 0 to 3.
            const uint32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
            const uint32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
            const uint8_t* taps[4] = {&bgra[(size_t(y0) * width + x0) * 4], &bgra[(size_t(y0) * width + x1) * 4],
                                      &bgra[(size_t(y1) * width + x0) * 4], &bgra[(size_t(y1) * width + x1) * 4]};
            uint8_t* o = &out[(size_t(y) * w + x) * 4];
            for (int c = 0; c < 4; ++c) {
                // Colour is averaged as light, while alpha is a plain fraction and is averaged as
                // stored. Two taps of 0 and two of 255 give 188 through the sRGB path and 128
                // through the plain one.
                if (srgb && c < 3) {
                    float sum = 0.0f;
                    for (const uint8_t* t : taps)
                        sum += ToLinear(t[c]);
                    o[c] = FromLinear(sum / 4.0f);
                } else {
                    uint32_t sum = 0;
                    for (const uint8_t* t : taps)
                        sum += t[c];
                    o[c] = uint8_t((sum + 2) / 4);
                }
            }
        }
    }
    return out;
}

} // namespace

// ---- TextureImage ------------------------------------------------------------------

uint32_t TextureImage::GetLevelWidth(uint32_t level) const { return std::max(1u, mWidth >> std::min(level, 31u)); }
// The shift is capped at 31 because shifting a 32-bit value by 32 or more is undefined. Sides stop
// at 1, so a 256 x 64 image has a level 7 of 2 x 1 and a level 8 of 1 x 1.
uint32_t TextureImage::GetLevelHeight(uint32_t level) const { return std::max(1u, mHeight >> std::min(level, 31u)); }

// Counts rows of the format rather than texel rows, and multiplies in 64 bits so that the product
// does not wrap.
uint64_t TextureImage::LevelBytes(uint32_t format, uint32_t width, uint32_t height)
{
    return uint64_t(Gfx::FormatPitch(format, width)) * Gfx::FormatRows(format, height);
}

// Counts halvings of the longer side, rounding down: 256 x 64 takes 8 halvings and has 9 levels,
// and 5 x 3 goes 5, 2, 1 and has 3.
uint32_t TextureImage::FullChainLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t size = std::max(width, height); size > 1; size >>= 1)
        ++levels;
    return levels;
}

uint64_t TextureImage::GetByteCount() const
{
    uint64_t bytes = 0;
    for (const std::vector<uint8_t>& level : mLevels)
        bytes += level.size();
    return bytes;
}

// The old levels go before the checks, so a refused call leaves IsEmpty true even for an image
// that held texels; format and size then keep their former values. The size limit also bounds a
// chain to 15 levels.
bool TextureImage::Allocate(uint32_t format, uint32_t width, uint32_t height, uint32_t levels)
{
    mLevels.clear();
    if (Gfx::FormatBytes(format) == 0 || width == 0 || height == 0 || width > kMaxSize || height > kMaxSize ||
        levels == 0 ||
        levels > FullChainLevels(width, height))
        return false;
    mFormat = format;
    mWidth = width;
    mHeight = height;
    mLevels.resize(levels);
    for (uint32_t level = 0; level < levels; ++level)
        mLevels[level].assign(size_t(LevelBytes(format, GetLevelWidth(level), GetLevelHeight(level))), 0);
    return true;
}

// ---- DDS ---------------------------------------------------------------------------

bool TextureImageDds::Read(const uint8_t* data, size_t size, TextureImage& image, String& error)
{
    // Reset first, so each refusal below hands back an empty image and never the caller's earlier
    // one.
    image = TextureImage();
    // The size test must come before the reads: it covers every header field fetched later and
    // keeps the subtraction of kFileHeaderBytes from wrapping.
    if (data == nullptr || size < kFileHeaderBytes || GetU32(data) != kDdsMagic || GetU32(data + 4) != kHeaderSize) {
        error = "not a DDS image";
        return false;
    }
    const uint32_t flags = GetU32(data + kOffFlags);
    const uint32_t caps2 = GetU32(data + kOffCaps2);
    // A depth of 0 or 1 is accepted, as both describe a flat texture.
    if ((caps2 & (kCaps2CubeMap | kCaps2Volume)) != 0 || GetU32(data + kOffDepth) > 1) {
        error = "cube and volume textures are not taken";
        return false;
    }
    const uint32_t format = FormatOfPixelFormat(data + kOffPixelFormat);
    if (format == 0) {
        error = "unknown pixel format";
        return false;
    }
    const uint32_t width = GetU32(data + kOffWidth);
    const uint32_t height = GetU32(data + kOffHeight);
    uint32_t levels = 1;
    // Either the header flag or the mip-map cap makes the count valid. A count of 0 is taken as
    // the single level that is there, and without either mark the field is ignored.
    if ((flags & kDdsdMipMapCount) != 0 || (GetU32(data + kOffCaps) & kCapsMipMap) != 0)
        levels = std::max(1u, GetU32(data + kOffMipCount));
    // Must stand before the loop below, which shifts by the level number and would otherwise trust
    // a count from the file.
    if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize ||
        levels > TextureImage::FullChainLevels(width, height)) {
        error = "bad size or level count";
        return false;
    }
    // The levels must all be there before anything is allocated for them.
    uint64_t needed = 0;
    for (uint32_t level = 0; level < levels; ++level)
        needed += TextureImage::LevelBytes(format, std::max(1u, width >> level), std::max(1u, height >> level));
    // Only too few bytes are refused; data after the last level is ignored.
    if (needed > size - kFileHeaderBytes) {
        error = "shorter than its levels";
        return false;
    }
    // Size and level count have passed the same limits Allocate applies, and its level sizes are
    // those summed above, so the copies stay inside data.
    image.Allocate(format, width, height, levels);
    const uint8_t* at = data + kFileHeaderBytes;
    for (std::vector<uint8_t>& level : image.mLevels) {
        std::memcpy(level.data(), at, level.size());
        at += level.size();
    }
    return true;
}

std::vector<uint8_t> TextureImageDds::Write(const TextureImage& image)
{
    // Zero-filled, because the fields not set below, reserved ones and depth among them, must be 0
    // in the file.
    std::vector<uint8_t> file(kFileHeaderBytes, 0);
    uint8_t* h = file.data();
    const bool compressed = Gfx::IsCompressedFormat(image.mFormat);
    const bool mipped = image.GetLevelCount() > 1;
    PutU32(h, kDdsMagic);
    PutU32(h + 4, kHeaderSize);
    PutU32(h + kOffFlags, kDdsdCaps | kDdsdHeight | kDdsdWidth | kDdsdPixelFormat |
                              (compressed ? kDdsdLinearSize : kDdsdPitch) | (mipped ? kDdsdMipMapCount : 0));
    PutU32(h + kOffHeight, image.mHeight);
    PutU32(h + kOffWidth, image.mWidth);
    // The same field has two meanings, told apart by the flag written above: the bytes of the
    // whole first level for compressed formats, the bytes of one row for the others.
    PutU32(h + kOffPitch, compressed ? uint32_t(image.mLevels.empty() ? 0 : image.mLevels[0].size())
                                     : Gfx::FormatPitch(image.mFormat, image.mWidth));
    PutU32(h + kOffMipCount, image.GetLevelCount());
    WritePixelFormat(image.mFormat, h + kOffPixelFormat);
    PutU32(h + kOffCaps, kCapsTexture | (mipped ? kCapsComplex | kCapsMipMap : 0));
    for (const std::vector<uint8_t>& level : image.mLevels)
        file.insert(file.end(), level.begin(), level.end());
    return file;
}

// ---- Conversions -------------------------------------------------------------------

bool TextureImageConvert::IsSupported(uint32_t format)
{
    // Must list exactly what SquishFlags, UnpackTexel and PackTexel handle between them. Formats
    // such as L16 or V8U8 can be read from and written to DDS but not converted.
    switch (format) {
    case Gfx::eFormatA8R8G8B8: case Gfx::eFormatX8R8G8B8: case Gfx::eFormatA8B8G8R8: case Gfx::eFormatX8B8G8R8:
    case Gfx::eFormatR8G8B8: case Gfx::eFormatR5G6B5: case Gfx::eFormatX1R5G5B5: case Gfx::eFormatA1R5G5B5:
    case Gfx::eFormatA4R4G4B4: case Gfx::eFormatA8: case Gfx::eFormatL8: case Gfx::eFormatA8L8:
    case Gfx::eFormatDXT1: case Gfx::eFormatDXT2: case Gfx::eFormatDXT3: case Gfx::eFormatDXT4:
    case Gfx::eFormatDXT5:
        return true;
    default:
        return false;
    }
}

// Fails for a level that does not exist, a format outside IsSupported, or a level whose byte count
// does not fit its size; bgra is then left as it was.
bool TextureImageConvert::DecodeLevel(const TextureImage& image, uint32_t level, std::vector<uint8_t>& bgra)
{
    if (level >= image.GetLevelCount() || !IsSupported(image.mFormat))
        return false;
    const uint32_t width = image.GetLevelWidth(level);
    const uint32_t height = image.GetLevelHeight(level);
    const std::vector<uint8_t>& bytes = image.mLevels[level];
    // mLevels is open to anyone, so its size is checked here before the unpacking indexes into it.
    if (bytes.size() != TextureImage::LevelBytes(image.mFormat, width, height))
        return false;
    bgra.assign(size_t(width) * height * 4, 0);
    // The block decoder delivers red first, so bytes 0 and 2 of each texel change places to give
    // B, G, R, A.
    if (const int flags = SquishFlags(image.mFormat)) {
        DecompressBlocks(bgra.data(), width, height, bytes.data(), flags);
        for (size_t i = 0; i < bgra.size(); i += 4)
            std::swap(bgra[i], bgra[i + 2]);
        return true;
    }
    const uint32_t texel = Gfx::FormatBytes(image.mFormat);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        UnpackTexel(image.mFormat, &bytes[i * texel], &bgra[i * 4]);
    return true;
}

// The pointer carries no length: bgra must hold width x height x 4 bytes. out is resized here to
// one whole level.
bool TextureImageConvert::EncodeLevel(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t format,
                                      std::vector<uint8_t>& out)
{
    if (!IsSupported(format) || width == 0 || height == 0)
        return false;
    out.assign(size_t(TextureImage::LevelBytes(format, width, height)), 0);
    if (const int flags = SquishFlags(format)) {
        // A copy is swapped to red first for the library, since the caller's texels are const and
        // FilterMipChain still needs them for the next level.
        std::vector<uint8_t> rgba(bgra, bgra + size_t(width) * height * 4);
        for (size_t i = 0; i < rgba.size(); i += 4)
            std::swap(rgba[i], rgba[i + 2]);
        CompressBlocks(rgba.data(), width, height, out.data(), flags | squish::kColourClusterFit);
        return true;
    }
    const uint32_t texel = Gfx::FormatBytes(format);
    for (size_t i = 0, n = size_t(width) * height; i < n; ++i)
        PackTexel(format, &bgra[i * 4], &out[i * texel]);
    return true;
}

bool TextureImageConvert::ConvertImage(const TextureImage& source, uint32_t format, TextureImage& out)
{
    if (source.IsEmpty() || !IsSupported(source.mFormat) || !IsSupported(format))
        return false;
    // Built aside and moved into out only when every level is done. A failure leaves out
    // untouched, and source and out may be the same image.
    TextureImage converted;
    if (!converted.Allocate(format, source.mWidth, source.mHeight, source.GetLevelCount()))
        return false;
    std::vector<uint8_t> bgra;
    for (uint32_t level = 0; level < source.GetLevelCount(); ++level) {
        if (!DecodeLevel(source, level, bgra) || !EncodeLevel(bgra.data(), source.GetLevelWidth(level),
                                                              source.GetLevelHeight(level), format,
                                                              converted.mLevels[level]))
            return false;
    }
    out = std::move(converted);
    return true;
}

// The number of levels stays as allocated: an image with one level gets none added, and level 0 is
// never rewritten.
bool TextureImageConvert::FilterMipChain(TextureImage& image, bool srgb)
{
    std::vector<uint8_t> bgra;
    if (!DecodeLevel(image, 0, bgra))
        return false;
    for (uint32_t level = 1; level < image.GetLevelCount(); ++level) {
        // Each level comes from the texels of the one above before they were encoded, not from its
        // stored form, so losses from DXT or 16-bit packing do not add up down the chain. Rounding
        // to 8 bits is the only loss carried on.
        bgra = BoxHalf(bgra, image.GetLevelWidth(level - 1), image.GetLevelHeight(level - 1), srgb);
        if (!EncodeLevel(bgra.data(), image.GetLevelWidth(level), image.GetLevelHeight(level), image.mFormat,
                         image.mLevels[level]))
            return false;
    }
    return true;
}
