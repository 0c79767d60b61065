// The OpenGL back end of the device layer. Every target (the back buffer
// too) is a GL texture drawn top row first: the GL's clip control puts the
// origin at the upper left and depth at 0..1, the viewport carries the
// half-pixel offset of the layer's pixel centres, and present copies the
// back buffer to the window upside down, the one place where rows turn.
#pragma once

#include "platform/gfx/GfxDevice.h"

#include <memory>
#include <string>

namespace Gfx::GL {

// The OpenGL driver: a device draws into the given SDL window when that can
// hold a GL context, and headless (EGL, Mesa's software rasterizer) when
// there is none or it cannot.
std::unique_ptr<Driver> CreateDriver();

// Test aid: ENGINE_GFX_SAVE_FRAME="<n>:<file>" makes present number n (from
// 1) write the back buffer to <file> as a binary PPM (P6, top row first);
// "<n>-<m>:<file>" saves presents n to m, each to <file> with "%u" replaced
// by the present's number; "<n>-<m>/<k>:<file>" saves every k-th of them
// (n, n + k, ...).
struct SaveFrameRequest {
    uint32_t mFirst = 0;  // 0: none
    uint32_t mLast = 0;
    uint32_t mStep = 1;
    std::string mPath;
    bool Covers(uint32_t present) const
    {
        return mFirst != 0 && present >= mFirst && present <= mLast && (present - mFirst) % mStep == 0;
    }
    std::string PathOf(uint32_t present) const;
};
SaveFrameRequest ParseSaveFrameRequest(const char* value);
// A PPM of 8-bit RGB rows, top row first; written whole or not at all.
bool WritePPM(const std::string& path, uint32_t width, uint32_t height, const uint8_t* rgb);

} // namespace Gfx::GL
