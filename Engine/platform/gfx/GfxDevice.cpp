/*
 * Answers questions of size and naming about the device layer's plain values, without a device.
 * The format functions all read one table through Find, and the pitch and row counts build on its
 * byte sizes and compressed flag. The rest are self-contained: a bounds check for rectangles,
 * vertex counts for draws and byte sizes for vertex elements. Nothing here reports an error; a
 * value that is not recognised gets a neutral answer such as 0, false or a fixed name.
 */
#include "platform/gfx/GfxDevice.h"

namespace Gfx {

const char* ResultName(Result result)
{
    switch (result) {
    case Result::Ok: return "Ok";
    case Result::NotReady: return "NotReady";
    case Result::DeviceLost: return "DeviceLost";
    case Result::DeviceNotReset: return "DeviceNotReset";
    case Result::OutOfVideoMemory: return "OutOfVideoMemory";
    case Result::NotAvailable: return "NotAvailable";
    case Result::InvalidCall: return "InvalidCall";
    case Result::Failed: return "Failed";
    }
    // Reached only by a number cast to Result that matches no enumerator.
    return "Failed";
}

namespace {

struct FormatInfo {
    uint32_t mFormat;
    const char* mpName;
    uint32_t mBytes; // per texel, or per 4x4 block when compressed
    bool mbCompressed;
    bool mbDepth;
};

// A format missing here is unknown to every query below: named "UNKNOWN", 0 bytes, neither
// compressed nor depth. The index formats have rows too, so FormatBytes also gives the size of one
// index. INTZ and DF24 have FourCC codes like the DXT formats but are sized per texel, so the
// flag, not the kind of code, decides what is compressed.
const FormatInfo kFormats[] = {
    {eFormatR8G8B8, "R8G8B8", 3, false, false},
    {eFormatA8R8G8B8, "A8R8G8B8", 4, false, false},
    {eFormatX8R8G8B8, "X8R8G8B8", 4, false, false},
    {eFormatR5G6B5, "R5G6B5", 2, false, false},
    {eFormatX1R5G5B5, "X1R5G5B5", 2, false, false},
    {eFormatA1R5G5B5, "A1R5G5B5", 2, false, false},
    {eFormatA4R4G4B4, "A4R4G4B4", 2, false, false},
    {eFormatA8, "A8", 1, false, false},
    {eFormatA2B10G10R10, "A2B10G10R10", 4, false, false},
    {eFormatA8B8G8R8, "A8B8G8R8", 4, false, false},
    {eFormatX8B8G8R8, "X8B8G8R8", 4, false, false},
    {eFormatG16R16, "G16R16", 4, false, false},
    {eFormatA2R10G10B10, "A2R10G10B10", 4, false, false},
    {eFormatA16B16G16R16, "A16B16G16R16", 8, false, false},
    {eFormatL8, "L8", 1, false, false},
    {eFormatA8L8, "A8L8", 2, false, false},
    {eFormatV8U8, "V8U8", 2, false, false},
    {eFormatL6V5U5, "L6V5U5", 2, false, false},
    {eFormatX8L8V8U8, "X8L8V8U8", 4, false, false},
    {eFormatQ8W8V8U8, "Q8W8V8U8", 4, false, false},
    {eFormatV16U16, "V16U16", 4, false, false},
    {eFormatD32, "D32", 4, false, true},
    {eFormatD24S8, "D24S8", 4, false, true},
    {eFormatD24X8, "D24X8", 4, false, true},
    {eFormatD16, "D16", 2, false, true},
    {eFormatL16, "L16", 2, false, false},
    {eFormatIndex16, "INDEX16", 2, false, false},
    {eFormatIndex32, "INDEX32", 4, false, false},
    {eFormatR16F, "R16F", 2, false, false},
    {eFormatG16R16F, "G16R16F", 4, false, false},
    {eFormatA16B16G16R16F, "A16B16G16R16F", 8, false, false},
    {eFormatR32F, "R32F", 4, false, false},
    {eFormatG32R32F, "G32R32F", 8, false, false},
    {eFormatA32B32G32R32F, "A32B32G32R32F", 16, false, false},
    {eFormatDXT1, "DXT1", 8, true, false},
    {eFormatDXT2, "DXT2", 16, true, false},
    {eFormatDXT3, "DXT3", 16, true, false},
    {eFormatDXT4, "DXT4", 16, true, false},
    {eFormatDXT5, "DXT5", 16, true, false},
    {eFormatINTZ, "INTZ", 4, false, true},
    {eFormatDF24, "DF24", 4, false, true},
};

const FormatInfo* Find(uint32_t format)
{
    for (const FormatInfo& info : kFormats) {
        if (info.mFormat == format)
            return &info;
    }
    return nullptr;
}

} // namespace

const char* FormatName(uint32_t format)
{
    const FormatInfo* info = Find(format);
    return info != nullptr ? info->mpName : "UNKNOWN";
}

bool IsCompressedFormat(uint32_t format)
{
    const FormatInfo* info = Find(format);
    return info != nullptr && info->mbCompressed;
}

bool IsDepthFormat(uint32_t format)
{
    const FormatInfo* info = Find(format);
    return info != nullptr && info->mbDepth;
}

uint32_t FormatBytes(uint32_t format)
{
    const FormatInfo* info = Find(format);
    return info != nullptr ? info->mBytes : 0;
}

uint32_t FormatPitch(uint32_t format, uint32_t width)
{
    // A partly covered block still takes a whole one, hence the rounding up: a DXT1 row 5 texels
    // wide is (5 + 3) / 4 = 2 blocks, 16 bytes. Other rows are packed without padding, so 5 texels
    // of R8G8B8 take 15 bytes. An unknown format gives 0.
    if (IsCompressedFormat(format))
        return (width + 3) / 4 * FormatBytes(format);
    return width * FormatBytes(format);
}

uint32_t FormatRows(uint32_t format, uint32_t height)
{
    // Must round as FormatPitch does, since pitch times rows is the size of a level: 5 rows of
    // DXT1 texels are 2 rows of blocks. An unknown format counts as uncompressed and returns the
    // height.
    return IsCompressedFormat(format) ? (height + 3) / 4 : height;
}

bool RectWithin(const Rect& rect, uint32_t width, uint32_t height)
{
    // Left and top are tested as not negative and not past right and bottom first, so the casts to
    // unsigned never see a negative number. Right and bottom may equal the size: 0, 0, 640, 480
    // fits a 640 x 480 surface.
    return rect.mLeft >= 0 && rect.mTop >= 0 && rect.mLeft <= rect.mRight && rect.mTop <= rect.mBottom &&
           uint32_t(rect.mRight) <= width && uint32_t(rect.mBottom) <= height;
}

uint32_t PrimitiveVertexCount(PrimitiveType type, uint32_t primitiveCount)
{
    // Without this, a strip or fan of no primitives would count 1 or 2 vertices.
    if (primitiveCount == 0)
        return 0;
    switch (type) {
    case PrimitiveType::PointList: return primitiveCount;
    case PrimitiveType::LineList: return primitiveCount * 2;
    case PrimitiveType::LineStrip: return primitiveCount + 1;
    case PrimitiveType::TriangleList: return primitiveCount * 3;
    // After the first triangle each further one adds a single vertex: 10 triangles take 12
    // vertices here and 30 as a list.
    case PrimitiveType::TriangleStrip:
    case PrimitiveType::TriangleFan: return primitiveCount + 2;
    }
    return 0;
}

uint32_t DeclTypeBytes(DeclType type)
{
    switch (type) {
    case DeclType::Float1: return 4;
    case DeclType::Float2: return 8;
    case DeclType::Float3: return 12;
    case DeclType::Float4: return 16;
    case DeclType::Color:
    case DeclType::UByte4:
    case DeclType::UByte4N:
    case DeclType::Short2:
    case DeclType::Short2N:
    case DeclType::UShort2N:
    case DeclType::UDec3:
    case DeclType::Dec3N:
    // Everything in this group packs into 4 bytes, whether as four bytes, two 16-bit numbers or
    // three 10-bit ones.
    case DeclType::Float16_2: return 4;
    case DeclType::Short4:
    case DeclType::Short4N:
    case DeclType::UShort4N:
    case DeclType::Float16_4: return 8;
    // The type of kDeclEnd, so the end marker adds nothing to a vertex's size.
    case DeclType::Unused: return 0;
    }
    return 0;
}

} // namespace Gfx
