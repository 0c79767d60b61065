// Z4Texture: textures derived from a texture (bump map, bump lookup, detail
// map, glow mask), level read-back and screen capture, and the overlap tests
// on the CPU pixel data.
#include "render/Z4Texture.h"

#include "core/Console.h"
#include "render/RenderDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The pixel at (x, y) of pixel data of the given row length, or 0 (clear)
// outside what the data holds.
uint32_t PixelAt(const std::vector<uint32_t>& pixels, uint32_t rowLength, int64_t x, int64_t y)
{
    // The row check on x matters most: without it, an x equal to the row length would quietly read
    // the first pixel of the next row.
    if (x < 0 || y < 0 || x >= int64_t(rowLength))
        return 0;
    // There is no separate check on y, because a row past the end gives an index past the vector.
    // With rows of 4 and 8 pixels held, (0, 2) gives index 8 and so reads as 0.
    const uint64_t at = uint64_t(y) * rowLength + uint64_t(x);
    return at < pixels.size() ? pixels[size_t(at)] : 0;
}

// Alpha is the top byte, and even an alpha of 1 counts as opaque.
bool Opaque(uint32_t pixel) { return (pixel >> 24) != 0; }

} // namespace

// ---- Derived textures --------------------------------------------------------------------

bool Z4Texture::SetupBumpLookup(uint32_t width, uint32_t height)
{
    if (mType == kTypeBumpLookup)
        return false;
    _ReleaseD3DTexture();
    mType = kTypeBumpLookup;
    mWidth = width;
    mHeight = height;
    TextureImage image;
    if (!image.Allocate(Gfx::eFormatA8R8G8B8, width, height, 1)) {
        // The members already carry the new size, so the old image is dropped rather than left to
        // disagree with them.
        mImage = TextureImage();
        return false;
    }
    // The row covers a quarter turn divided by 1.15, so it ends short of 90 degrees. For a width
    // of 256 the step is about 0.00534 and the last texel sits at about 1.36 radians, or 78
    // degrees.
    const float step = 1.5707964f / (float(width) * 1.15f);
    for (uint32_t y = 0; y < height; ++y) {
        float angle = 0.0f;
        for (uint32_t x = 0; x < width; ++x) {
            // Angles below roughly 45 degrees are held at that value, so at a width of 256 about
            // the first 148 texels of a row are identical.
            const float a = std::max(angle, 0.7853f);
            uint8_t* texel = &image.mLevels[0][(size_t(y) * width + x) * 4];
            // Sine and cosine move from -1..1 to 0..254. At the held angle both bytes are 216; at
            // 1.36 radians they are 251 and 153. Blue takes the sine and green the cosine, as
            // A8R8G8B8 is stored with blue first.
            texel[0] = uint8_t(int32_t((std::sin(a) + 1.0f) * 127.0f));
            texel[1] = uint8_t(int32_t((std::cos(a) + 1.0f) * 127.0f));
            texel[2] = 127;
            texel[3] = 255;
            angle += step;
        }
    }
    AdoptImage(std::move(image), -1);
    ConsoleLog(2, "Render") << "Setup Bumpmap Lookup: \"" << mName << "\"\n";
    return true;
}

// Treats luminance as a height and stores its slope along each axis as a signed value. It works on
// this texture's own image, which is why GetBumpMap calls it on a copy.
void Z4Texture::SetupBumpMap(float)
{
    if (mType == kTypeBumpMap || mImage.IsEmpty())
        return;
    mType = kTypeBumpMap;
    // In A8L8 each texel is two bytes, luminance then alpha, which is the layout the index
    // arithmetic below relies on.
    if (!ConvertFormat(Gfx::eFormatA8L8))
        return;
    const uint32_t format = RenderDevice::mBumpMapFormat;
    const uint32_t width = mImage.mWidth;
    const uint32_t height = mImage.mHeight;
    TextureImage bump;
    if (!bump.Allocate(format, width, height, TextureImage::FullChainLevels(width, height)))
        return;
    // This refers into the kept image, so it is valid only until AdoptImage replaces that image.
    // The result goes to a separate image because each texel still needs its neighbours' unchanged
    // luminance.
    const std::vector<uint8_t>& source = mImage.mLevels[0];
    auto luminance = [&](uint32_t x, uint32_t y) { return int32_t(source[(size_t(y) * width + x) * 2]); };
    uint8_t* out = bump.mLevels[0].data();
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Neighbours wrap around the edges.
            const uint32_t left = x == 0 ? width - 1 : x - 1;
            const uint32_t right = x + 1 == width ? 0 : x + 1;
            const uint32_t up = y == 0 ? height - 1 : y - 1;
            const uint32_t down = y + 1 == height ? 0 : y + 1;
            // Halving brings the difference from -255..255 to -127..127, which fits a signed byte.
            // A left of 100 and a right of 200 give -50, stored as 206.
            const int32_t du = (luminance(left, y) - luminance(right, y)) / 2;
            // The sign is turned around relative to du: with 100 above and 200 below, dv is +50.
            const int32_t dv = -((luminance(x, up) - luminance(x, down)) / 2);
            const int32_t alpha = source[(size_t(y) * width + x) * 2 + 1];
            switch (format) {
            case Gfx::eFormatV8U8:
                out[0] = uint8_t(du);
                out[1] = uint8_t(dv);
                out += 2;
                break;
            case Gfx::eFormatL6V5U5: {
                // Alpha keeps its top 6 bits and each slope its top 5 as two's complement. For du
                // 50, dv -50 and alpha 255 the fields are 6, 25 and 63, making the word 0xFF26,
                // written low byte first.
                const uint32_t word = uint32_t(alpha >> 2) << 10 | uint32_t((dv >> 3) & 0x1F) << 5 | uint32_t((du >> 3) & 0x1F);
                out[0] = uint8_t(word);
                out[1] = uint8_t(word >> 8);
                out += 2;
                break;
            }
            // The luminance byte of this format carries the source's alpha, at full precision.
            case Gfx::eFormatX8L8V8U8:
                out[0] = uint8_t(du);
                out[1] = uint8_t(dv);
                out[2] = uint8_t(alpha);
                out[3] = 0;
                out += 4;
                break;
            default:
                // X8R8G8B8 (no bump format on the device) stays zero.
                out += Gfx::FormatBytes(format);
                break;
            }
        }
    }
    AdoptImage(std::move(bump), -1);
    // This has to follow AdoptImage, since until then the kept image is still the A8L8 source.
    if (mbIsMipMapped)
        GenerateMipMaps();
    ConsoleLog(2, "Render") << "Setup Bumpmap: \"" << mName << "\"\n";
}

// Doubles the colour channels, caps them at 255 and stretches the result so that the darkest
// channel value lands on a floor set by brightness. Alpha is left alone. The texture's own texels
// are overwritten, so GetDetailMap runs this on a copy.
void Z4Texture::SetupDetailMap(float brightness)
{
    if (mImage.IsEmpty() || !ConvertFormat(Gfx::eFormatA8R8G8B8))
        return;
    std::vector<uint8_t>& texels = mImage.mLevels[0];
    // A doubled channel is at most 510, so any texel brings this start value down.
    int32_t lowest = 512;
    for (size_t i = 0; i < texels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            lowest = std::min(lowest, 2 * int32_t(texels[i + c]));
    // Brightness is the share of the byte range that the result may use: 0.25 gives a floor of
    // 191.25 and a range of 63.75, while 1 gives 0 and 255.
    const float lo = (1.0f - brightness) * 255.0f;
    const float range = 255.0f - lo;
    // A texture whose every channel is 255 or more when doubled has no span
    // to stretch: it stays as it is rather than divide by zero.
    if (lowest < 255) {
        for (size_t i = 0; i < texels.size(); i += 4)
            for (size_t c = 0; c < 3; ++c) {
                // With a lowest of 100 and a brightness of 0.25, a channel of 50 becomes 191, one
                // of 80 doubles to 160 and becomes 215, and one of 200 is capped and becomes 255.
                // The cap keeps the quotient at 1 or less.
                const int32_t doubled = std::min(2 * int32_t(texels[i + c]), 255);
                texels[i + c] = uint8_t(int32_t(lo + range * float(doubled - lowest) / float(255 - lowest)));
            }
    }
    mDetailMapBrightness = brightness;
    UploadLevel(0);
    ConsoleLog(2, "Render") << "Setup Detailmap: \"" << mName << "\"\n";
}

void Z4Texture::SetupAlphaHDR()
{
    if (mbAlphaHDR)
        return;
    mbAlphaHDR = true;
    if (mImage.IsEmpty() || !ConvertFormat(Gfx::eFormatA8R8G8B8))
        return;
    int32_t pitch = 0;
    auto* texels = static_cast<uint8_t*>(LockLevel(&pitch, 0));
    if (texels == nullptr)
        return;
    // Starts at the first alpha byte and steps a whole texel. An alpha of 7 stays 7, while 8 and
    // 255 both become 127. The pitch is not used, so the rows must lie packed without padding.
    for (size_t i = 3; i < mImage.mLevels[0].size(); i += 4)
        if (texels[i] >= 8)
            texels[i] = 127;
    UnlockLevel(0);
}

Z4Texture* Z4Texture::GetBumpMap()
{
    // A nested bump map that fails this check on its format bits is discarded, and the block below
    // derives a new one.
    if (mpBumpMap != nullptr && !mpBumpMap->mTextureDataFormats.Has(kDataD3DTexture | kDataNoPayload))
        mpBumpMap.reset();
    if (mpBumpMap == nullptr) {
        mpBumpMap = std::make_unique<Z4Texture>();
        // A format of 0 keeps the source's format; the conversion to A8L8 then happens in the
        // copy, leaving this texture's texels as they were.
        mpBumpMap->CopyFrom(*this, 0);
        mpBumpMap->SetupBumpMap(1.0f);
        mTextureDataFormats.Set(kDataBumpMap);
    }
    // The texture keeps ownership, so callers must not delete the result or hold it after the
    // nested map is reset.
    return mpBumpMap.get();
}

Z4Texture* Z4Texture::GetDetailMap(float brightness)
{
    // The key is the exact float, so two brightnesses that differ only slightly each get their own
    // map. An entry holding null counts as absent and is filled again below.
    auto found = mDetailMaps.find(brightness);
    if (found != mDetailMaps.end() && found->second != nullptr)
        return found->second.get();
    mDetailMapBrightness = brightness;
    auto detail = std::make_unique<Z4Texture>();
    detail->CopyFrom(*this, 0);
    detail->SetupDetailMap(brightness);
    // Taken before the move, which leaves the local pointer empty.
    Z4Texture* made = detail.get();
    mDetailMaps[brightness] = std::move(detail);
    mTextureDataFormats.Set(kDataDetailMap);
    return made;
}

// ---- Level read-back ----------------------------------------------------------------------

void Z4Texture::ReadLevelPixels(int32_t level, void* destination, int32_t width, int32_t height)
{
    if (destination == nullptr || level < 0 || uint32_t(level) >= mImage.GetLevelCount())
        return;
    const uint32_t levelWidth = mImage.GetLevelWidth(uint32_t(level));
    const uint32_t levelHeight = mImage.GetLevelHeight(uint32_t(level));
    // Also turns away negative sizes, before they are cast to unsigned below. The destination is
    // then left untouched; otherwise it must have room for width * height * 4 bytes.
    if (width < int32_t(levelWidth) || height < int32_t(levelHeight))
        return;
    std::vector<uint8_t> bgra;
    if (!TextureImageConvert::DecodeLevel(mImage, uint32_t(level), bgra))
        return;
    // Scaled without filtering: each texel of the destination takes its
    // nearest source texel.
    auto* out = static_cast<uint8_t*>(destination);
    for (int32_t y = 0; y < height; ++y) {
        // The product is taken in 64 bits so that it cannot overflow. Four source rows spread over
        // eight give 0, 0, 1, 1, 2, 2, 3, 3, and the result stays below the level's height.
        const uint32_t sy = uint32_t(uint64_t(y) * levelHeight / uint32_t(height));
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t sx = uint32_t(uint64_t(x) * levelWidth / uint32_t(width));
            std::memcpy(out + (size_t(y) * uint32_t(width) + uint32_t(x)) * 4, &bgra[(size_t(sy) * levelWidth + sx) * 4], 4);
        }
    }
}

void Z4Texture::DrawToRenderTarget()
{
    Gfx::Device* device = RenderDevice::GetDevice();
    // This call may create the device texture from the kept image, so the null test has to come
    // after it.
    const Gfx::TexturePtr& texture = GetD3DTexture();
    if (device == nullptr || texture == nullptr)
        return;
    // Null rectangles stand for the whole of both surfaces, so the level fills the target whatever
    // its size.
    device->StretchRect(texture->GetSurfaceLevel(0), nullptr, device->GetRenderTarget(0), nullptr,
                        Gfx::eFilterNone);
}

bool Z4Texture::CaptureScreen()
{
    // The back buffer holds what the front buffer shows once presented; the
    // layer reads render targets only.
    Gfx::Device* device = RenderDevice::GetDevice();
    if (device == nullptr)
        return false;
    Gfx::SurfacePtr back = device->GetBackBuffer(0);
    if (back == nullptr)
        return false;
    const Gfx::SurfaceDesc desc = back->GetDesc();
    Gfx::SurfacePtr memory;
    // GetRenderTargetData needs a system-memory surface of the same size and format as its source,
    // hence the values taken from the description.
    if (device->CreateOffscreenPlainSurface(desc.mWidth, desc.mHeight, desc.mFormat, Gfx::Pool::SystemMem, memory) !=
            Gfx::Result::Ok ||
        memory == nullptr || device->GetRenderTargetData(back, memory) != Gfx::Result::Ok)
        return false;
    TextureImage screen;
    Gfx::LockedRect locked;
    // Allocation comes first, so a failure there returns before anything is locked.
    if (!screen.Allocate(desc.mFormat, desc.mWidth, desc.mHeight, 1) ||
        memory->Lock(locked, nullptr, Gfx::eLockReadOnly) != Gfx::Result::Ok)
        return false;
    const uint32_t pitch = Gfx::FormatPitch(desc.mFormat, desc.mWidth);
    // The locked surface may pad its rows, while the image's rows are packed, so each row is
    // copied on its own.
    for (uint32_t y = 0; y < desc.mHeight; ++y)
        std::memcpy(&screen.mLevels[0][size_t(y) * pitch], static_cast<uint8_t*>(locked.mpBits) + size_t(y) * uint32_t(locked.mPitch),
                    pitch);
    memory->Unlock();
    std::vector<uint8_t> bgra;
    if (!TextureImageConvert::DecodeLevel(screen, 0, bgra))
        return false;

    // This texture's old contents are replaced only here, once the screen has been read and
    // decoded; the earlier failures leave them in place.
    CreateWithFormat(256, 256, Gfx::eFormatX8R8G8B8);
    if (mImage.IsEmpty())
        return false;
    // Cropped to 4:3 about the centre.
    int32_t left = 0, top = 0, right = int32_t(desc.mWidth), bottom = int32_t(desc.mHeight);
    // Positive when the screen is wider than 4:3. For 1920 x 1080 d is 1440, so 240 columns go
    // from each side and 1440 x 1080 remain.
    const int32_t d = 3 * (right - left) - 4 * (bottom - top);
    if (d > 0) {
        left += d / 3 / 2;
        right -= d / 3 / 2;
    } else if (d < 0) {
        // For 1280 x 1024 d is -256, so 32 rows go from the top and the bottom and 1280 x 960
        // remain.
        top += -d / 4 / 2;
        bottom -= -d / 4 / 2;
    }
    // Linear filtering: each texel samples the crop at its centre.
    const float sx = float(right - left) / 256.0f;
    const float sy = float(bottom - top) / 256.0f;
    std::vector<uint8_t> picture(256 * 256 * 4);
    for (uint32_t y = 0; y < 256; ++y) {
        // The half-texel terms line up texel centres. A screen under 256 rows can give a negative
        // position at the top, such as -0.25 for 128 rows, so the clamp must come before the
        // unsigned cast.
        const float fy = std::clamp(float(top) + (float(y) + 0.5f) * sy - 0.5f, 0.0f, float(desc.mHeight - 1));
        const uint32_t y0 = uint32_t(fy), y1 = std::min(y0 + 1, desc.mHeight - 1);
        const float wy = fy - float(y0);
        for (uint32_t x = 0; x < 256; ++x) {
            // For the 1920 x 1080 crop sx is 5.625, so column 0 samples at 242.3125: columns 242
            // and 243, with a weight of 0.3125 on the second.
            const float fx = std::clamp(float(left) + (float(x) + 0.5f) * sx - 0.5f, 0.0f, float(desc.mWidth - 1));
            const uint32_t x0 = uint32_t(fx), x1 = std::min(x0 + 1, desc.mWidth - 1);
            const float wx = fx - float(x0);
            for (size_t c = 0; c < 4; ++c) {
                auto at = [&](uint32_t px, uint32_t py) { return float(bgra[(size_t(py) * desc.mWidth + px) * 4 + c]); };
                const float top_ = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * wx;
                const float bottom_ = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * wx;
                // Adding 0.5 rounds to the nearest value; the blend cannot exceed 255, so the cast
                // stays in range.
                picture[(size_t(y) * 256 + x) * 4 + c] = uint8_t(top_ + (bottom_ - top_) * wy + 0.5f);
            }
        }
    }
    TextureImageConvert::EncodeLevel(picture.data(), 256, 256, Gfx::eFormatX8R8G8B8, mImage.mLevels[0]);
    UploadLevel(0);
    UpdateDescription();
    // Compression comes last because the steps above write the level as X8R8G8B8.
    CompressToDXT();
    return true;
}

// ---- Overlap tests on the pixel data -----------------------------------------------------

int32_t Z4Texture::TestOverlap(const Z4Texture& a, const Vector2& positionA, const Vector2& sizeA, const Z4Texture& b,
                               const Vector2& positionB, const Vector2& sizeB)
{
    // The sizes are divisors below, so zero and negative ones are turned away here together with
    // missing pixel data.
    if (a.mPixels.empty() || b.mPixels.empty() || sizeA.x <= 0.0f || sizeA.y <= 0.0f || sizeB.x <= 0.0f ||
        sizeB.y <= 0.0f)
        return 0;
    const Vector2 endA(positionA.x + sizeA.x, positionA.y + sizeA.y);
    const Vector2 endB(positionB.x + sizeB.x, positionB.y + sizeB.y);
    // The comparisons are strict, so rectangles that merely touch go on to be sampled along their
    // shared edge.
    if (positionA.x > endB.x || positionB.x > endA.x || positionA.y > endB.y || positionB.y > endA.y)
        return 0;
    const Vector2 low(std::max(positionA.x, positionB.x), std::max(positionA.y, positionB.y));
    const Vector2 high(std::min(endA.x, endB.x), std::min(endA.y, endB.y));
    const float densityA[2] = {float(a.mPixelWidth) / sizeA.x, float(a.mPixelHeight) / sizeA.y};
    const float densityB[2] = {float(b.mPixelWidth) / sizeB.x, float(b.mPixelHeight) / sizeB.y};
    // Fixed point with 10 fraction bits; per axis the denser texture steps
    // a quarter texel and the other in proportion.
    int64_t stepA[2], stepB[2], startA[2], startB[2], endAFixed[2];
    const float lows[2] = {low.x, low.y}, highs[2] = {high.x, high.y};
    const float posA[2] = {positionA.x, positionA.y}, posB[2] = {positionB.x, positionB.y};
    for (int axis = 0; axis < 2; ++axis) {
        if (densityB[axis] < densityA[axis]) {
            stepA[axis] = 256;
            stepB[axis] = int64_t(densityB[axis] / densityA[axis] * 1024.0f);
        } else {
            stepA[axis] = int64_t(densityA[axis] / densityB[axis] * 1024.0f);
            stepB[axis] = 256;
        }
        // The distance from the rectangle's own corner to the intersection, in 1/1024 texel. With
        // 2 texels per unit and an offset of 6 units it is 12288, which is texel 12.
        startA[axis] = int64_t(1024.0f * densityA[axis] * (lows[axis] - posA[axis]));
        startB[axis] = int64_t(1024.0f * densityB[axis] * (lows[axis] - posB[axis]));
        endAFixed[axis] = int64_t(1024.0f * densityA[axis] * (highs[axis] - posA[axis]));
        // A step of 0 would never reach the end.
        stepA[axis] = std::max<int64_t>(stepA[axis], 1);
    }
    // Coordinates stop at the last texel, so a shared edge samples it.
    const int64_t maxAx = (int64_t(a.mPixelWidth) - 1) * 1024;
    const int64_t maxAy = (int64_t(a.mPixelHeight) - 1) * 1024;
    const int64_t maxBx = (int64_t(b.mPixelWidth) - 1) * 1024;
    const int64_t maxBy = (int64_t(b.mPixelHeight) - 1) * 1024;
    int32_t count = 0;
    for (int64_t ay = startA[1], by = startB[1]; ay <= endAFixed[1]; ay += stepA[1], by += stepB[1]) {
        for (int64_t ax = startA[0], bx = startB[0]; ax <= endAFixed[0]; ax += stepA[0], bx += stepB[0]) {
            const uint32_t pixelA = PixelAt(a.mPixels, a.mPixelWidth, std::min(ax, maxAx) >> 10, std::min(ay, maxAy) >> 10);
            const uint32_t pixelB = PixelAt(b.mPixels, b.mPixelWidth, std::min(bx, maxBx) >> 10, std::min(by, maxBy) >> 10);
            if (Opaque(pixelA) && Opaque(pixelB))
                ++count;
        }
    }
    return count;
}

// Visits each texel of b once and looks up the texel of a that it lands on, so the result counts
// texels of b. At a scale of 0.5, neighbouring texels of b can hit the same texel of a and still
// count separately.
int32_t Z4Texture::TestOverlapScaled(const Z4Texture& a, const Z4Texture& b, const Vector2& offset, float scale)
{
    int32_t count = 0;
    for (uint32_t i = 0; i < b.mHeight; ++i) {
        const int64_t ay = int64_t(float(i) * scale) + int64_t(offset.y);
        if (ay < 0 || ay >= int64_t(a.mHeight))
            continue;
        for (uint32_t j = 0; j < b.mWidth; ++j) {
            // Column 10 with a scale of 0.5 and an offset of 3 lands on column 8 of a.
            const int64_t ax = int64_t(float(j) * scale + offset.x);
            if (ax < 0 || ax >= int64_t(a.mWidth))
                continue;
            // Pixel data smaller than the textures' sizes reads as clear.
            if (Opaque(PixelAt(a.mPixels, a.mPixelWidth, ax, ay)) && Opaque(PixelAt(b.mPixels, b.mPixelWidth, j, i)))
                ++count;
        }
    }
    return count;
}
