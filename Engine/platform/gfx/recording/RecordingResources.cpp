/*
 * Keeps a recording device's surfaces, textures, buffers and queries as plain bytes and flags in
 * memory and writes calls on them to the shared trace, refused ones included. A texture is a chain
 * of surfaces that trace under the texture's number, and its level calls pass through to them.
 * Colours travel as 0xAARRGGBB and are encoded on writing. Fills of a whole surface are only noted
 * as one texel, and the bytes are produced when Row is next asked for them, so writing code must
 * reach the bytes through Row. Locks are a single flag per surface or buffer, and Lock and Unlock
 * must alternate.
 */
#include "platform/gfx/recording/RecordingResources.h"

#include "platform/gfx/recording/RecordingTrace.h"
#include "platform/os/OsWarnings.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Gfx {
namespace {

// Widens a channel of the given bits to 0..255 so that its largest value becomes 255: with 5 bits,
// 31 gives 255 and 16 gives 131. Zero bits are answered first, as the divisor would be 0.
uint32_t Expand(uint32_t value, uint32_t bits)
{
    return bits == 0 ? 0 : value * 255 / ((1u << bits) - 1);
}

// Takes the 8-bit channel at the shift and keeps its top bits, without rounding: 0x80 in 5 bits
// becomes 16. The bits must be 1 to 8.
uint32_t Pack(uint32_t color, uint32_t shift, uint32_t bits)
{
    return ((color >> shift) & 0xFF) >> (8 - bits);
}

// Alpha and green stay in place, so 0x11223344 becomes 0x11443322. The swap undoes itself, which
// lets encoding and reading share it.
uint32_t SwapRedBlue(uint32_t color)
{
    return (color & 0xFF00FF00) | (color >> 16 & 0xFF) | (color & 0xFF) << 16;
}

// Repeats the first `unit` bytes of `bytes` over its first `length` bytes in
// doubling copies.
void Replicate(uint8_t* bytes, size_t unit, size_t length)
{
    // A unit of 4 and a length of 28 copies 4, 8 and then 12 bytes. The count never exceeds what
    // is filled, so source and target do not overlap. The unit must not be 0, or the loop would
    // not advance.
    for (size_t filled = unit; filled < length;) {
        const size_t count = std::min(filled, length - filled);
        std::memcpy(bytes + filled, bytes, count);
        filled += count;
    }
}

std::string RectText(const Rect* rect)
{
    if (rect == nullptr)
        return "all";
    return std::to_string(rect->mLeft) + "," + std::to_string(rect->mTop) + "," + std::to_string(rect->mRight) + ","
           + std::to_string(rect->mBottom);
}

} // namespace

// ---- Surfaces -------------------------------------------------------------------

RecordingSurface::RecordingSurface(uint32_t id, const SurfaceDesc& desc, TraceRef trace)
    : mId(id), mDesc(desc), mpTrace(std::move(trace))
{
    mPitch = FormatPitch(desc.mFormat, desc.mWidth);
    if (mPitch == 0)
        mPitch = desc.mWidth * 4; // an unknown format is kept as four bytes a texel
    // The bytes start as zeros, and at least one row is allotted whatever FormatRows gives.
    mBits.assign(size_t(mPitch) * std::max(1u, FormatRows(desc.mFormat, desc.mHeight)), 0);
}

// A nonzero texture number switches Lock, Unlock and TraceName to the level wording; 0 means a
// surface of its own, traced by mId.
void RecordingSurface::SetTraceName(uint32_t textureId, uint32_t level)
{
    mTextureId = textureId;
    mLevel = level;
}

std::string RecordingSurface::TraceName() const
{
    // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
    GCC_WRONG_WARNING_BEGIN("-Wrestrict")
    if (mTextureId != 0)
        return "#" + std::to_string(mTextureId) + "." + std::to_string(mLevel);
    return "#" + std::to_string(mId);
    GCC_WRONG_WARNING_END
}

// A refused lock leaves the caller's LockedRect untouched but is still traced with its result.
Result RecordingSurface::Lock(LockedRect& locked, const Rect* rect, uint32_t flags)
{
    Result result = Result::Ok;
    Rect area{0, 0, int32_t(mDesc.mWidth), int32_t(mDesc.mHeight)};
    if (rect != nullptr)
        area = *rect;
    const bool blocks = IsCompressedFormat(mDesc.mFormat);
    // Empty, reversed or overhanging rectangles are refused, as are a second lock and a
    // multisampled surface. The signed edges are tested for being negative before they are
    // compared as unsigned. In a compressed format the left and top edges must fall on a 4x4
    // block.
    if (mbLocked || mDesc.mMultiSampleType != 0 || area.mLeft < 0 || area.mTop < 0 || area.mLeft >= area.mRight
        || area.mTop >= area.mBottom || uint32_t(area.mRight) > mDesc.mWidth || uint32_t(area.mBottom) > mDesc.mHeight
        || (blocks && (area.mLeft % 4 != 0 || area.mTop % 4 != 0))) {
        result = Result::InvalidCall;
    } else {
        // For compressed formats the offset counts blocks, not texels: left 8 and top 4 lead to
        // block column 2 of block row 1.
        const uint32_t bytes = FormatBytes(mDesc.mFormat) != 0 ? FormatBytes(mDesc.mFormat) : 4;
        const uint32_t column = blocks ? uint32_t(area.mLeft) / 4 : uint32_t(area.mLeft);
        const uint32_t row = blocks ? uint32_t(area.mTop) / 4 : uint32_t(area.mTop);
        locked.mPitch = int32_t(mPitch);
        // Row also writes out a pending fill, so the caller sees the filled bytes.
        locked.mpBits = Row(row) + size_t(column) * bytes;
        mbLocked = true;
    }
    if (mTextureId != 0)
        mpTrace->Addf("LockLevel #%u level=%u rect=%s flags=0x%x -> %s", mTextureId, mLevel, RectText(rect).c_str(),
                      flags, ResultName(result));
    else
        mpTrace->Addf("LockSurface #%u rect=%s flags=0x%x -> %s", mId, RectText(rect).c_str(), flags,
                      ResultName(result));
    return result;
}

// Unlocking what is not locked gives InvalidCall and changes nothing.
Result RecordingSurface::Unlock()
{
    const Result result = mbLocked ? Result::Ok : Result::InvalidCall;
    mbLocked = false;
    if (mTextureId != 0)
        mpTrace->Addf("UnlockLevel #%u level=%u -> %s", mTextureId, mLevel, ResultName(result));
    else
        mpTrace->Addf("UnlockSurface #%u -> %s", mId, ResultName(result));
    return result;
}

// The position is not checked, so it must lie inside the surface. At most four bytes are copied,
// the low bytes of the value on a little-endian machine.
void RecordingSurface::WriteColor(uint32_t x, uint32_t y, uint32_t color)
{
    uint8_t* texel = Row(y) + size_t(x) * FormatBytes(mDesc.mFormat);
    const uint32_t value = EncodeColor(color);
    std::memcpy(texel, &value, std::min(4u, FormatBytes(mDesc.mFormat)));
}

// Turns 0xAARRGGBB into the format's own bits. For R5G6B5, 0xFF8040C0 gives red 16, green 16 and
// blue 24, packed as 0x8218.
uint32_t RecordingSurface::EncodeColor(uint32_t color) const
{
    uint32_t value = color;
    switch (mDesc.mFormat) {
    case eFormatA8R8G8B8:
    case eFormatX8R8G8B8: break;
    case eFormatA8B8G8R8:
    case eFormatX8B8G8R8: value = SwapRedBlue(color); break;
    case eFormatR5G6B5: value = Pack(color, 16, 5) << 11 | Pack(color, 8, 6) << 5 | Pack(color, 0, 5); break;
    case eFormatA1R5G5B5:
    case eFormatX1R5G5B5:
        value = Pack(color, 24, 1) << 15 | Pack(color, 16, 5) << 10 | Pack(color, 8, 5) << 5 | Pack(color, 0, 5);
        break;
    case eFormatA4R4G4B4:
        value = Pack(color, 24, 4) << 12 | Pack(color, 16, 4) << 8 | Pack(color, 8, 4) << 4 | Pack(color, 0, 4);
        break;
    case eFormatA8: value = color >> 24; break;
    // Luminance is taken from red alone, not from a weighted sum.
    case eFormatL8: value = color >> 16 & 0xFF; break;
    // Red is scaled to 0..1 and the float's bits are carried in the integer, so WriteColor can
    // copy them like any other texel.
    case eFormatR32F: {
        const float red = float(color >> 16 & 0xFF) / 255.0f;
        std::memcpy(&value, &red, 4);
        break;
    }
    default: break;
    }
    return value;
}

// Narrow channels are widened again, so precision lost in encoding stays lost: 0x8218 in R5G6B5
// reads as 0xFF8340C5.
uint32_t RecordingSurface::ReadColor(uint32_t x, uint32_t y) const
{
    const uint32_t bytes = FormatBytes(mDesc.mFormat);
    uint32_t value = 0;
    // The noted texel answers for every position, so reading does not force the fill to be written
    // out.
    if (mbFillPending)
        value = mPendingTexel;
    else
        std::memcpy(&value, mBits.data() + size_t(y) * mPitch + size_t(x) * bytes, std::min(4u, bytes));
    switch (mDesc.mFormat) {
    case eFormatA8B8G8R8:
    case eFormatX8B8G8R8: return SwapRedBlue(value);
    case eFormatR5G6B5:
        return 0xFF000000 | Expand(value >> 11 & 31, 5) << 16 | Expand(value >> 5 & 63, 6) << 8
               | Expand(value & 31, 5);
    // Only alpha is stored; the colour channels read as 0.
    case eFormatA8: return value << 24;
    default: return value;
    }
}

void RecordingSurface::FillColor(const Rect& rect, uint32_t color)
{
    if (IsCompressedFormat(mDesc.mFormat) || IsDepthFormat(mDesc.mFormat) || FormatBytes(mDesc.mFormat) == 0)
        return;
    // Negative edges become 0 before the conversion to unsigned, which would otherwise make them
    // huge. On a surface 40 wide, -10 to 50 is cut to 0 to 40.
    const uint32_t left = uint32_t(std::max(rect.mLeft, 0));
    const uint32_t top = uint32_t(std::max(rect.mTop, 0));
    const uint32_t right = std::min<uint32_t>(std::max(rect.mRight, 0), mDesc.mWidth);
    const uint32_t bottom = std::min<uint32_t>(std::max(rect.mBottom, 0), mDesc.mHeight);
    if (left >= right || top >= bottom)
        return;
    // One texel encoded, then copied: every texel of the rect is the same.
    if (FormatBytes(mDesc.mFormat) <= 4 && FillsWhole(left, top, right, bottom)) {
        FillWhole(EncodeColor(color));
        return;
    }
    // WriteColor goes through Row, so an earlier whole fill reaches the bytes before this part is
    // drawn over it.
    WriteColor(left, top, color);
    FillFromFirstTexel(left, top, right, bottom);
}

// Besides covering the surface, the rows must have no padding and the buffer no extra bytes, since
// ApplyPendingFill repeats the texel over the whole buffer.
bool RecordingSurface::FillsWhole(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom) const
{
    return left == 0 && top == 0 && right == mDesc.mWidth && bottom == mDesc.mHeight
           && mPitch == mDesc.mWidth * FormatBytes(mDesc.mFormat) && size_t(mPitch) * mDesc.mHeight == mBits.size();
}

// A fill still pending is simply replaced, as none of its texels would survive. The texel must
// already be encoded and fit in four bytes.
void RecordingSurface::FillWhole(uint32_t texel)
{
    mPendingTexel = texel;
    mbFillPending = true;
}

// Works on mBits directly, because Row is what calls it.
void RecordingSurface::ApplyPendingFill()
{
    mbFillPending = false;
    std::memcpy(mBits.data(), &mPendingTexel, FormatBytes(mDesc.mFormat));
    Replicate(mBits.data(), FormatBytes(mDesc.mFormat), mBits.size());
}

// The first texel must already hold the encoded value. The pitch is not used within the row, only
// between rows.
void RecordingSurface::FillFromFirstTexel(uint32_t left, uint32_t top, uint32_t right, uint32_t bottom)
{
    const uint32_t bytes = FormatBytes(mDesc.mFormat);
    uint8_t* first = Row(top) + size_t(left) * bytes;
    const size_t span = size_t(right - left) * bytes;
    Replicate(first, bytes, span);
    FillFromFirstRow(first, span, top, bottom);
}

// Only the span is copied, so bytes left and right of the rectangle keep their values.
void RecordingSurface::FillFromFirstRow(uint8_t* first, size_t span, uint32_t top, uint32_t bottom)
{
    for (uint32_t y = top + 1; y < bottom; ++y)
        std::memcpy(first + size_t(y - top) * mPitch, first, span);
}

// The clipping is that of FillColor; formats whose texel is not 2 or 4 bytes are left alone.
void RecordingSurface::FillDepthStencil(const Rect& rect, bool depth, float z, bool stencil, uint32_t value)
{
    const uint32_t bytes = FormatBytes(mDesc.mFormat);
    const uint32_t left = uint32_t(std::max(rect.mLeft, 0));
    const uint32_t top = uint32_t(std::max(rect.mTop, 0));
    const uint32_t right = std::min<uint32_t>(std::max(rect.mRight, 0), mDesc.mWidth);
    const uint32_t bottom = std::min<uint32_t>(std::max(rect.mBottom, 0), mDesc.mHeight);
    if (left >= right || top >= bottom || (bytes != 2 && bytes != 4))
        return;
    const float clamped = std::clamp(z, 0.0f, 1.0f);
    const bool hasStencil = mDesc.mFormat == eFormatD24S8;
    // 24 bits of depth above 8 bits of stencil, except D16 and D32.
    auto texelValue = [&](uint32_t old) -> uint32_t {
        if (mDesc.mFormat == eFormatD16)
            return depth ? uint32_t(clamped * 65535.0f) : old;
        // The scaling is done in double because a float rounds 4294967295 up to 2^32, which does
        // not fit the integer.
        if (mDesc.mFormat == eFormatD32)
            return depth ? uint32_t(double(clamped) * 4294967295.0) : old;
        uint32_t packed = old;
        // Depth replaces the upper 24 bits and keeps the low byte: z 0.5 over an old 0x00000005
        // gives 0x7FFFFF05.
        if (depth)
            packed = (packed & 0xFF) | uint32_t(clamped * 16777215.0f) << 8;
        if (stencil && hasStencil)
            packed = (packed & 0xFFFFFF00) | (value & 0xFF);
        return packed;
    };
    // When depth and stencil are both written (or the format has only
    // depth), one texel fills the rect.
    if (depth && (stencil || mDesc.mFormat == eFormatD16 || mDesc.mFormat == eFormatD32)) {
        // No old bits need keeping here, so the texel is built from 0.
        const uint32_t packed = texelValue(0);
        if (FillsWhole(left, top, right, bottom)) {
            FillWhole(packed);
            return;
        }
        std::memcpy(Row(top) + size_t(left) * bytes, &packed, bytes);
        FillFromFirstTexel(left, top, right, bottom);
        return;
    }
    // Otherwise each texel keeps its other bits; a depth format without
    // stencil keeps the unused low bits of the rect's first row.
    const bool whole = depth && !hasStencil;
    // Depth alone on D24S8, or stencil alone, visits all rows, because the kept bits may differ
    // from texel to texel.
    for (uint32_t y = top; y < (whole ? top + 1 : bottom); ++y) {
        uint8_t* texel = Row(y) + size_t(left) * bytes;
        for (uint32_t x = left; x < right; ++x, texel += bytes) {
            uint32_t old = 0;
            std::memcpy(&old, texel, bytes);
            const uint32_t packed = texelValue(old);
            std::memcpy(texel, &packed, bytes);
        }
    }
    if (whole)
        FillFromFirstRow(Row(top) + size_t(left) * bytes, size_t(right - left) * bytes, top, bottom);
}

// ---- Textures -------------------------------------------------------------------

RecordingTexture::RecordingTexture(uint32_t id, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                   uint32_t format, Pool pool, TraceRef trace)
    : mId(id), mPool(pool), mpTrace(std::move(trace))
{
    // The full chain halves the larger side down to 1: 256x64 has 9 levels. A request for 0 levels
    // takes them all, and one for 20 is cut to 9.
    uint32_t count = 1;
    for (uint32_t size = std::max(width, height); size > 1; size /= 2)
        ++count;
    if (levels != 0)
        count = std::min(count, levels);
    for (uint32_t level = 0; level < count; ++level) {
        SurfaceDesc desc;
        desc.mFormat = format;
        desc.mUsage = usage;
        desc.mPool = pool;
        // The shorter side stops at 1, so level 7 of 256x64 is 2x1.
        desc.mWidth = std::max(1u, width >> level);
        desc.mHeight = std::max(1u, height >> level);
        mLevels.push_back(std::make_unique<RecordingSurface>(0, desc, mpTrace));
        mLevels.back()->SetTraceName(id, level);
    }
}

Result RecordingTexture::GetLevelDesc(uint32_t level, SurfaceDesc& desc) const
{
    if (level >= mLevels.size())
        return Result::InvalidCall;
    desc = mLevels[level]->GetDesc();
    return Result::Ok;
}

// A level that does not exist has no surface to trace the call, so the refusal is traced here.
Result RecordingTexture::LockLevel(uint32_t level, LockedRect& locked, const Rect* rect, uint32_t flags)
{
    if (level >= mLevels.size()) {
        mpTrace->Addf("LockLevel #%u level=%u -> InvalidCall", mId, level);
        return Result::InvalidCall;
    }
    return mLevels[level]->Lock(locked, rect, flags);
}

Result RecordingTexture::UnlockLevel(uint32_t level)
{
    if (level >= mLevels.size()) {
        mpTrace->Addf("UnlockLevel #%u level=%u -> InvalidCall", mId, level);
        return Result::InvalidCall;
    }
    return mLevels[level]->Unlock();
}

// The texture must be held by a shared pointer, which shared_from_this needs.
SurfacePtr RecordingTexture::GetSurfaceLevel(uint32_t level)
{
    mpTrace->Addf("GetSurfaceLevel #%u level=%u%s", mId, level, level < mLevels.size() ? "" : " -> none");
    if (level >= mLevels.size())
        return nullptr;
    // The level keeps its texture alive, as the texture owns its storage.
    return SurfacePtr(shared_from_this(), mLevels[level].get());
}

// Only the call is recorded; the lower levels keep their bytes.
void RecordingTexture::GenerateMipSubLevels()
{
    mpTrace->Addf("GenerateMipSubLevels #%u", mId);
}

// ---- Buffers --------------------------------------------------------------------

template <class Base>
RecordingBuffer<Base>::RecordingBuffer(uint32_t id, const BufferDesc& desc, TraceRef trace, const char* kind)
    : mId(id), mDesc(desc), mpTrace(std::move(trace)), mpKind(kind), mBytes(desc.mSize, 0)
{
}

template <class Base>
Result RecordingBuffer<Base>::Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags)
{
    // Size 0 means the rest of the buffer: offset 40 of 100 bytes locks 60.
    const uint32_t length = size == 0 && offset <= mDesc.mSize ? mDesc.mSize - offset : size;
    Result result = Result::Ok;
    // The offset is tested first, so the subtraction cannot wrap, and no sum of offset and size is
    // formed that could overflow.
    if (data == nullptr || mbLocked || offset > mDesc.mSize || length > mDesc.mSize - offset) {
        result = Result::InvalidCall;
    } else {
        *data = mBytes.data() + offset;
        mbLocked = true;
    }
    mpTrace->Addf("Lock%s #%u offset=%u size=%u flags=0x%x -> %s", mpKind, mId, offset, size, flags,
                  ResultName(result));
    return result;
}

template <class Base>
Result RecordingBuffer<Base>::Unlock()
{
    const Result result = mbLocked ? Result::Ok : Result::InvalidCall;
    mbLocked = false;
    mpTrace->Addf("Unlock%s #%u -> %s", mpKind, mId, ResultName(result));
    return result;
}

// The template bodies are in this source file, so these two instantiations are what other files
// link to.
template class RecordingBuffer<VertexBuffer>;
template class RecordingBuffer<IndexBuffer>;

// ---- Queries --------------------------------------------------------------------

Result RecordingQuery::Issue(uint32_t issueFlags)
{
    // Begin withdraws an earlier end, so GetData fails until the next one. With both flags in one
    // call the query is left ended.
    if (issueFlags & eIssueBegin) {
        mbBegun = true;
        mbEnded = false;
    }
    if (issueFlags & eIssueEnd)
        mbEnded = true;
    mpTrace->Addf("IssueQuery #%u%s%s", mId, issueFlags & eIssueBegin ? " begin" : "",
                  issueFlags & eIssueEnd ? " end" : "");
    return Result::Ok;
}

Result RecordingQuery::GetData(uint32_t& visiblePixels, bool flush)
{
    const Result result = mbEnded ? Result::Ok : Result::InvalidCall;
    // The caller's count is left as it was when the query has not ended.
    if (mbEnded)
        visiblePixels = 0;
    mpTrace->Addf("GetQueryData #%u%s -> %s", mId, flush ? " flush" : "", ResultName(result));
    return result;
}

// ---- Shaders --------------------------------------------------------------------

uint32_t ShaderStreamVersion(const uint32_t* tokens, size_t count, bool pixel)
{
    // The shortest stream accepted is a version token followed by the end token; the tokens
    // between are not examined.
    if (tokens == nullptr || count < 2 || tokens[count - 1] != 0x0000FFFF)
        return 0;
    const uint32_t kind = tokens[0] >> 16;
    if (kind != (pixel ? 0xFFFFu : 0xFFFEu))
        return 0;
    // 0xFFFF0104 is pixel shader 1.4, with the major number in bits 8 to 15 and the minor in the
    // low byte. Minor numbers are bounded only for major 1.
    const uint32_t major = tokens[0] >> 8 & 0xFF;
    const uint32_t minor = tokens[0] & 0xFF;
    if (major < 1 || major > 3 || (major == 1 && minor > 4))
        return 0;
    return ShaderVersion(major, minor);
}

} // namespace Gfx
