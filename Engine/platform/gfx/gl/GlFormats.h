// How the device layer's formats and state values become OpenGL ones. Pure
// tables, so tests can check them without a context.
#pragma once

#include "platform/gfx/GfxDevice.h"

#include <cstdint>

namespace Gfx::GL {

// A texture or surface format in the GL. Texels keep the byte layout of the
// stored format, so locks copy rows unchanged: a 32-bit A8R8G8B8 texel is
// the bytes B, G, R, A, which GL reads as BGRA.
struct GlFormat {
    uint32_t mFormat;          // the layer's format code
    uint32_t mInternal;        // GL internal format
    uint32_t mInternalSRGB;    // the same read or written as sRGB; 0: none
    uint32_t mExternal;        // GL pixel format of the bytes (0 for compressed)
    uint32_t mType;            // GL pixel type of the bytes (0 for compressed)
    // Channel swizzle for formats GL has no direct form of (luminance,
    // alpha only): GL_RED, GL_GREEN, ..., GL_ZERO, GL_ONE for r, g, b, a;
    // all zero: none.
    uint32_t mSwizzle[4];
};

// Null for a format the back end does not offer.
const GlFormat* FindGlFormat(uint32_t format);

uint32_t GlCompare(uint32_t compareFunc);
uint32_t GlBlendFactor(uint32_t blendFactor);
uint32_t GlBlendOp(uint32_t blendOp);
uint32_t GlStencilOp(uint32_t stencilOp);
uint32_t GlAddress(uint32_t textureAddress);
uint32_t GlPolygonMode(uint32_t fillMode);
// The GL minification filter of a texture min and mip filter.
uint32_t GlMinFilter(uint32_t minFilter, uint32_t mipFilter);
uint32_t GlMagFilter(uint32_t magFilter);
// GL primitive mode; 0 for an unknown type.
uint32_t GlPrimitive(PrimitiveType type);

// A packed 0xAARRGGBB colour as four floats r, g, b, a; each byte b becomes
// b / 255, which the GL turns back into b exactly when it writes 8 bits.
void UnpackColor(uint32_t color, float out[4]);

// Where the GL viewport goes for a viewport of the layer. The layer's pixel
// centres are at whole coordinates, GL's at halves: the viewport moves right
// and down by half a pixel, less one sub-pixel step, so that an edge that
// passes exactly through a pixel centre keeps that pixel when it is a top or
// left edge and loses it otherwise, as the layer's fill rule has it.
struct GlViewport {
    float mX, mY, mWidth, mHeight;
};
GlViewport ToGlViewport(const Viewport& viewport);

} // namespace Gfx::GL
