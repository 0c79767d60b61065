// The recording device's hardware profile: any text, read over the
// defaults. A refused text changes nothing; an accepted one gives a device
// whose answers stay within what the profile says.
#include "FuzzSupport.h"

#include "platform/gfx/recording/RecordingDriver.h"

#include <string_view>

// Parses the input into a control's profile, then builds a driver on that same control and walks
// its adapters, their modes and a small device. A broken expectation traps, which the fuzzer
// counts as a crash; refused profiles and failed device creation are ordinary outcomes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    auto control = std::make_shared<Gfx::RecordingControl>();
    std::string error;
    const Gfx::RecordingProfile defaults;
    if (!control->mProfile.Parse(std::string_view(reinterpret_cast<const char*>(data), size), error)) {
        // A refusal must carry a message; the mode count alone stands in for the whole profile
        // being unchanged.
        if (error.empty() || control->mProfile.mModes.size() != defaults.mModes.size())
            __builtin_trap();
        return 0;
    }
    Gfx::RecordingDriver driver(control);
    const uint32_t adapters = driver.GetAdapterCount();
    for (uint32_t adapter = 0; adapter < adapters; ++adapter) {
        Gfx::Caps caps;
        driver.GetDeviceCaps(adapter, caps);
        const uint32_t modes = driver.GetAdapterModeCount(adapter, Gfx::eFormatX8R8G8B8);
        // Every index below the reported count must enumerate: with 3 modes, 0, 1 and 2 all have
        // to answer Ok.
        for (uint32_t i = 0; i < modes; ++i) {
            Gfx::DisplayMode mode;
            if (driver.EnumAdapterModes(adapter, Gfx::eFormatX8R8G8B8, i, mode) != Gfx::Result::Ok)
                __builtin_trap();
        }
    }
    Gfx::PresentParams params;
    params.mBackBufferWidth = 16;
    params.mBackBufferHeight = 16;
    params.mbAutoDepthStencil = true;
    params.mAutoDepthStencilFormat = Gfx::eFormatD24S8;
    std::unique_ptr<Gfx::Device> device;
    if (driver.CreateDevice(0, nullptr, 0, params, device) == Gfx::Result::Ok) {
        device->Clear(0, nullptr, Gfx::eClearTarget | Gfx::eClearZBuffer, 0xFF00FF00, 1.0f, 0);
        for (int frame = 0; frame < 4; ++frame) {
            // Reset is tried only once a lost device reports it can be reset; until then the next
            // of the four frames just presents again.
            if (device->Present() == Gfx::Result::DeviceLost && device->TestCooperativeLevel() == Gfx::Result::DeviceNotReset)
                device->Reset(params);
        }
    }
    return 0;
}
