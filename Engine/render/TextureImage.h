// TextureImage: the texels of a texture kept in memory, level by level, in
// a stored format (the format codes of the device layer); with the DDS file
// form the "d3dtx" resources carry, the format conversions between stored
// formats and the box filter of mip chains. DXT blocks are made and read by
// libsquish.
//
// No device here: textures keep their image so that a device texture can be
// made again from it, and tools and tests read and write images without one.
#pragma once

#include "core/String.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct TextureImage {
    uint32_t mFormat = 0;
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    // One entry per level, largest first; rows packed (FormatPitch bytes).
    std::vector<std::vector<uint8_t>> mLevels;

    bool IsEmpty() const { return mLevels.empty(); }
    uint32_t GetLevelCount() const { return uint32_t(mLevels.size()); }
    uint32_t GetLevelWidth(uint32_t level) const;
    uint32_t GetLevelHeight(uint32_t level) const;
    // The bytes of one level of the given format and size; 0 for a format
    // without a byte size.
    static uint64_t LevelBytes(uint32_t format, uint32_t width, uint32_t height);
    // Levels of a full chain down to 1 x 1.
    static uint32_t FullChainLevels(uint32_t width, uint32_t height);
    // Bytes of all levels.
    uint64_t GetByteCount() const;

    // Zero-filled levels; false (and the image left empty) for a format with
    // no byte size, a zero size or more levels than a full chain.
    bool Allocate(uint32_t format, uint32_t width, uint32_t height, uint32_t levels);
};

namespace TextureImageDds {

// A whole DDS file (magic, header, every level) into image. Only plain 2D
// textures are taken: cube maps, volumes, unknown pixel formats and files
// shorter than their levels are refused with a reason in error.
bool Read(const uint8_t* data, size_t size, TextureImage& image, String& error);
// The DDS file of the image.
std::vector<uint8_t> Write(const TextureImage& image);

} // namespace TextureImageDds

namespace TextureImageConvert {

// Whether the conversions below can read and write the format.
bool IsSupported(uint32_t format);
// One level as 8-bit B, G, R, A texels (the memory order of A8R8G8B8).
bool DecodeLevel(const TextureImage& image, uint32_t level, std::vector<uint8_t>& bgra);
// B, G, R, A texels of width x height into one level of format.
bool EncodeLevel(const uint8_t* bgra, uint32_t width, uint32_t height, uint32_t format, std::vector<uint8_t>& out);
// Every level of source in format, levels and size kept. False for formats
// the conversions do not know.
bool ConvertImage(const TextureImage& source, uint32_t format, TextureImage& out);
// Levels 1 and on made again from level 0 with a 2 x 2 box filter; in sRGB
// when srgb (averaged as linear light).
bool FilterMipChain(TextureImage& image, bool srgb);

} // namespace TextureImageConvert
