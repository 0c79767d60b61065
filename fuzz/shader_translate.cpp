// Shader bytecode from game data, handed to the OpenGL device as the effects
// do (CreateVertexShader or CreatePixelShader by the version token): framed,
// walked, translated and compiled on a headless device. Without one (no EGL
// here) the same bytes go through the translation alone.
#include "FuzzSupport.h"

#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/gl/GlShaders.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

Gfx::Device* HeadlessDevice()
{
    static Gfx::Driver* sDriver = Gfx::GL::CreateDriver().release();
    static Gfx::Device* sDevice = [] {
        Gfx::PresentParams params;
        params.mBackBufferWidth = 16;
        params.mBackBufferHeight = 16;
        params.mBackBufferFormat = Gfx::eFormatA8R8G8B8;
        params.mbWindowed = true;
        std::unique_ptr<Gfx::Device> device;
        if (sDriver->CreateDevice(0, nullptr, Gfx::eCreateHardwareVertexProcessing, params, device) != Gfx::Result::Ok)
            return static_cast<Gfx::Device*>(nullptr);
        return device.release();
    }();
    return sDevice;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::QuietConsole();
    // The shader sits in a buffer of exactly its size, so that a read past
    // its tokens is seen.
    std::vector<uint32_t> tokens(size / 4);
    if (!tokens.empty())
        std::memcpy(tokens.data(), data, tokens.size() * 4);
    Gfx::Device* device = HeadlessDevice();
    if (device == nullptr) {
        std::string glsl;
        std::string error;
        Gfx::GL::TranslateToGlsl(tokens.data(), tokens.size(), glsl, error);
        return 0;
    }
    if (!tokens.empty() && tokens[0] >> 16 == 0xFFFE) {
        Gfx::VertexShaderPtr shader;
        device->CreateVertexShader(tokens.data(), tokens.size(), shader);
    } else {
        Gfx::PixelShaderPtr shader;
        device->CreatePixelShader(tokens.data(), tokens.size(), shader);
    }
    return 0;
}
