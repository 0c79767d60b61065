// Shared pieces of the device-layer tests: a small back buffer and its
// pixels read back through the layer.
#pragma once

#include "platform/gfx/GfxDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace GfxTest {

constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 8;

// A windowed A8R8G8B8 back buffer of kWidth x kHeight with a D24S8 depth
// buffer.
inline Gfx::PresentParams SmallBackBuffer()
{
    Gfx::PresentParams params;
    params.mBackBufferWidth = kWidth;
    params.mBackBufferHeight = kHeight;
    params.mBackBufferFormat = Gfx::eFormatA8R8G8B8;
    params.mbWindowed = true;
    params.mbAutoDepthStencil = true;
    params.mAutoDepthStencilFormat = Gfx::eFormatD24S8;
    return params;
}

// The back buffer's pixels as 0xAARRGGBB, top row first.
inline std::vector<uint32_t> ReadBack(Gfx::Device& device)
{
    using namespace Gfx;
    SurfacePtr memory;
    EXPECT_EQ(device.CreateOffscreenPlainSurface(kWidth, kHeight, eFormatA8R8G8B8, Pool::SystemMem, memory),
              Result::Ok);
    std::vector<uint32_t> pixels(kWidth * kHeight);
    if (memory == nullptr)
        return pixels;
    EXPECT_EQ(device.GetRenderTargetData(device.GetBackBuffer(0), memory), Result::Ok);
    LockedRect locked;
    EXPECT_EQ(memory->Lock(locked, nullptr, eLockReadOnly), Result::Ok);
    for (uint32_t y = 0; y < kHeight; ++y)
        std::memcpy(&pixels[y * kWidth], static_cast<uint8_t*>(locked.mpBits) + y * locked.mPitch, kWidth * 4);
    memory->Unlock();
    return pixels;
}

// The pixels as text: one letter per pixel from the legend ('?' for any
// other colour), one line per row.
inline std::string Picture(const std::vector<uint32_t>& pixels, const std::vector<std::pair<uint32_t, char>>& legend)
{
    std::string text;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            char letter = '?';
            for (const auto& entry : legend)
                letter = entry.first == pixels[y * kWidth + x] ? entry.second : letter;
            text += letter;
        }
        text += '\n';
    }
    return text;
}

} // namespace GfxTest
