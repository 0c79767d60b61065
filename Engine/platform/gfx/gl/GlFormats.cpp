/*
 * Translates the device layer's format codes, render states and viewports into the values OpenGL
 * takes. Formats go through one constant table searched by FindGlFormat, and a texture keeps the
 * row it finds for its later uploads and read-backs. State values go through plain switches that
 * hold no state and make no GL call, so they can run in any order. An unknown format gives null,
 * while a state value without a case of its own falls back to a fixed result and reports nothing.
 */
#include "platform/gfx/gl/GlFormats.h"

#include "platform/gfx/gl/GlHeaders.h"

namespace Gfx::GL {

namespace {


// Packed types ending in _REV put the first channel in the lowest bits: GL_BGRA with
// GL_UNSIGNED_INT_8_8_8_8_REV takes 0xAARRGGBB as B in bits 0-7 up to A in bits 24-31. The X
// colour formats have an internal format without alpha, so they sample with alpha 1 whatever the
// spare bits hold. A8 is stored as red and swizzled into alpha; L8 is stored as red and spread
// over r, g and b. A new row must keep pixel format and type in step with the stored bytes,
// because locks copy them unconverted.
const GlFormat kFormats[] = {
    {eFormatA8R8G8B8, GL_RGBA8, GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {}},
    {eFormatX8R8G8B8, GL_RGB8, GL_SRGB8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {}},
    {eFormatA8B8G8R8, GL_RGBA8, GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, {}},
    {eFormatX8B8G8R8, GL_RGB8, GL_SRGB8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8_REV, {}},
    {eFormatR8G8B8, GL_RGB8, GL_SRGB8, GL_BGR, GL_UNSIGNED_BYTE, {}},
    {eFormatR5G6B5, GL_RGB565, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {}},
    {eFormatX1R5G5B5, GL_RGB5, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {}},
    {eFormatA1R5G5B5, GL_RGB5_A1, 0, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV, {}},
    {eFormatA4R4G4B4, GL_RGBA4, 0, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, {}},
    {eFormatA2R10G10B10, GL_RGB10_A2, 0, GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, {}},
    {eFormatA2B10G10R10, GL_RGB10_A2, 0, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, {}},
    {eFormatG16R16, GL_RG16, 0, GL_RG, GL_UNSIGNED_SHORT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {eFormatA16B16G16R16, GL_RGBA16, 0, GL_RGBA, GL_UNSIGNED_SHORT, {}},
    {eFormatA8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}},
    {eFormatL8, GL_R8, 0, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {eFormatA8L8, GL_RG8, 0, GL_RG, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_GREEN}},
    {eFormatL16, GL_R16, 0, GL_RED, GL_UNSIGNED_SHORT, {GL_RED, GL_RED, GL_RED, GL_ONE}},
    {eFormatR16F, GL_R16F, 0, GL_RED, GL_HALF_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    {eFormatG16R16F, GL_RG16F, 0, GL_RG, GL_HALF_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {eFormatA16B16G16R16F, GL_RGBA16F, 0, GL_RGBA, GL_HALF_FLOAT, {}},
    {eFormatR32F, GL_R32F, 0, GL_RED, GL_FLOAT, {GL_RED, GL_ONE, GL_ONE, GL_ONE}},
    {eFormatG32R32F, GL_RG32F, 0, GL_RG, GL_FLOAT, {GL_RED, GL_GREEN, GL_ONE, GL_ONE}},
    {eFormatA32B32G32R32F, GL_RGBA32F, 0, GL_RGBA, GL_FLOAT, {}},
    // DXT2 and DXT4 are the blocks of DXT3 and DXT5 with premultiplied colour.
    {eFormatDXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 0, 0, {}},
    {eFormatDXT2, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, {}},
    {eFormatDXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, {}},
    {eFormatDXT4, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, {}},
    {eFormatDXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, {}},
    {eFormatD24S8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {}},
    {eFormatD24X8, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {}},
    {eFormatINTZ, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {}},
    {eFormatDF24, GL_DEPTH24_STENCIL8, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, {}},
    {eFormatD16, GL_DEPTH_COMPONENT16, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, {}},
    {eFormatD32, GL_DEPTH_COMPONENT32, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, {}},
};

} // namespace

// The result points into the constant table, so it stays valid for the whole run and is not to be
// freed. The scan stops at the first match, so a second row for the same code would never be
// reached. GlTexture::Create passes a null on as a null texture.
const GlFormat* FindGlFormat(uint32_t format)
{
    for (const GlFormat& entry : kFormats) {
        if (entry.mFormat == format)
            return &entry;
    }
    return nullptr;
}

// A value without a case, 0 included, becomes GL_ALWAYS, so the test it is used for passes
// everything.
uint32_t GlCompare(uint32_t compareFunc)
{
    switch (compareFunc) {
    case eCmpNever: return GL_NEVER;
    case eCmpLess: return GL_LESS;
    case eCmpEqual: return GL_EQUAL;
    case eCmpLessEqual: return GL_LEQUAL;
    case eCmpGreater: return GL_GREATER;
    case eCmpNotEqual: return GL_NOTEQUAL;
    case eCmpGreaterEqual: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// A value without a case becomes GL_ONE, which leaves its side of the blend unscaled. The two
// constant-colour factors read the colour set with glBlendColor, so that state has to be set as
// well for them to have a meaning.
uint32_t GlBlendFactor(uint32_t blendFactor)
{
    switch (blendFactor) {
    case eBlendZero: return GL_ZERO;
    case eBlendSrcColor: return GL_SRC_COLOR;
    case eBlendInvSrcColor: return GL_ONE_MINUS_SRC_COLOR;
    case eBlendSrcAlpha: return GL_SRC_ALPHA;
    case eBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
    case eBlendDestAlpha: return GL_DST_ALPHA;
    case eBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
    case eBlendDestColor: return GL_DST_COLOR;
    case eBlendInvDestColor: return GL_ONE_MINUS_DST_COLOR;
    case eBlendSrcAlphaSat: return GL_SRC_ALPHA_SATURATE;
    case eBlendBlendFactor: return GL_CONSTANT_COLOR;
    case eBlendInvBlendFactor: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

// Subtract is source minus destination and the reverse form destination minus source, so swapping
// the two changes the picture. GL_MIN and GL_MAX ignore the blend factors. A value without a case
// adds.
uint32_t GlBlendOp(uint32_t blendOp)
{
    switch (blendOp) {
    case eBlendOpSubtract: return GL_FUNC_SUBTRACT;
    case eBlendOpRevSubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case eBlendOpMin: return GL_MIN;
    case eBlendOpMax: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

uint32_t GlStencilOp(uint32_t stencilOp)
{
    switch (stencilOp) {
    case eStencilZero: return GL_ZERO;
    case eStencilReplace: return GL_REPLACE;
    // The names cross over here: GL's plain GL_INCR and GL_DECR are the clamping forms, and the
    // layer's plain increment and decrement need the _WRAP ones. With 8 stencil bits, incrementing
    // 255 stays at 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
    case eStencilIncrSat: return GL_INCR;
    case eStencilDecrSat: return GL_DECR;
    case eStencilInvert: return GL_INVERT;
    case eStencilIncr: return GL_INCR_WRAP;
    case eStencilDecr: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

// Clamping uses GL_CLAMP_TO_EDGE, which repeats the edge texels and never blends in the border
// colour; only the border mode reads that. A value without a case repeats the texture.
uint32_t GlAddress(uint32_t textureAddress)
{
    switch (textureAddress) {
    case eAddressMirror: return GL_MIRRORED_REPEAT;
    case eAddressClamp: return GL_CLAMP_TO_EDGE;
    case eAddressBorder: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

uint32_t GlPolygonMode(uint32_t fillMode)
{
    switch (fillMode) {
    case eFillPoint: return GL_POINT;
    case eFillWireframe: return GL_LINE;
    default: return GL_FILL;
    }
}

// GL packs two choices into one value: how texels are filtered within a level, and how levels are
// combined. A linear min filter with a point mip filter gives GL_LINEAR_MIPMAP_NEAREST: a smooth
// read from the single nearest level.
uint32_t GlMinFilter(uint32_t minFilter, uint32_t mipFilter)
{
    // Anisotropic counts as linear, since GL has no such filter value; the degree of anisotropy is
    // a separate sampler setting.
    const bool linear = minFilter == eFilterLinear || minFilter == eFilterAnisotropic;
    switch (mipFilter) {
    case eFilterPoint: return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    case eFilterLinear:
    case eFilterAnisotropic: return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    // A mip filter without a case selects a filter without mipmaps, so only the base level is
    // sampled.
    default: return linear ? GL_LINEAR : GL_NEAREST;
    }
}

// Magnification reads only the base level, so there is no mip filter to combine, and GL accepts
// just these two values.
uint32_t GlMagFilter(uint32_t magFilter)
{
    return magFilter == eFilterLinear || magFilter == eFilterAnisotropic ? GL_LINEAR : GL_NEAREST;
}

uint32_t GlPrimitive(PrimitiveType type)
{
    switch (type) {
    case PrimitiveType::PointList: return GL_POINTS;
    case PrimitiveType::LineList: return GL_LINES;
    case PrimitiveType::LineStrip: return GL_LINE_STRIP;
    case PrimitiveType::TriangleList: return GL_TRIANGLES;
    case PrimitiveType::TriangleStrip: return GL_TRIANGLE_STRIP;
    case PrimitiveType::TriangleFan: return GL_TRIANGLE_FAN;
    }
    return 0;
}

// Example: 0xFF804000 gives r = 128/255 (about 0.502), g = 64/255 (about 0.251), b = 0 and a = 1.
// The alpha shift needs no mask, because shifting an unsigned value brings in zeros.
void UnpackColor(uint32_t color, float out[4])
{
    out[0] = float((color >> 16) & 0xFF) / 255.0f;
    out[1] = float((color >> 8) & 0xFF) / 255.0f;
    out[2] = float(color & 0xFF) / 255.0f;
    out[3] = float(color >> 24) / 255.0f;
}

GlViewport ToGlViewport(const Viewport& viewport)
{
    // One step of the rasterizers' 8-bit sub-pixel grid.
    constexpr float kShift = 0.5f - 1.0f / 256.0f;
    // The shift is 0.5 - 0.00390625 = 0.49609375, so a viewport at x = 10 starts at 10.49609375.
    // The size is passed on unshifted; changing it would scale the picture instead of moving it.
    return {float(viewport.mX) + kShift, float(viewport.mY) + kShift, float(viewport.mWidth),
            float(viewport.mHeight)};
}

} // namespace Gfx::GL
