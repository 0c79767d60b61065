// The recording back end: a device that keeps textures, surfaces and buffers
// in memory (so locks, clears, copies and read-backs act on real bytes),
// answers the hardware questions from a profile, writes a trace of every
// call, and can be made to fail or lose its device on request. It draws
// nothing: draws are only traced.
#pragma once

#include "platform/gfx/GfxDevice.h"
#include "platform/gfx/recording/RecordingProfile.h"
#include "platform/gfx/recording/RecordingTrace.h"

#include <memory>
#include <string>

namespace Gfx {

// Shared by a driver and its devices; tests keep it to read the trace and
// inject failures into a device that the engine owns.
class RecordingControl {
public:
    RecordingProfile mProfile;
    RecordingTrace mTrace;

    // The next Present reports the device lost; the cooperative-level test
    // then answers DeviceLost lostTests times before DeviceNotReset.
    void LoseDevice(uint32_t lostTests = 1);
    // One-shot failures of the next device creation or reset.
    Result mNextCreateDevice = Result::Ok;
    Result mNextReset = Result::Ok;

    // Device side.
    bool mbLossPending = false;
    uint32_t mLostTests = 1;
    // Numbers objects across every device of the driver.
    uint32_t mNextId = 1;
};

class RecordingDriver : public Driver {
public:
    explicit RecordingDriver(std::shared_ptr<RecordingControl> control, std::string tracePath = {});
    ~RecordingDriver() override;

    // From the settings: the profile file (empty: the defaults) and the
    // trace file (empty: none, and no trace is kept in memory). Null, with a console line, when the profile
    // cannot be read.
    static std::unique_ptr<Driver> Create(const std::string& profilePath, const std::string& tracePath);

    const std::shared_ptr<RecordingControl>& GetControl() const { return mpControl; }

    const char* GetName() const override { return "recording"; }
    uint32_t GetAdapterCount() const override;
    Result GetDeviceCaps(uint32_t adapter, Caps& caps) const override;
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) const override;
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) const override;
    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode& mode) const override;
    Result CheckDeviceFormat(uint32_t adapter, uint32_t displayFormat, uint32_t usage, ResourceKind kind,
                             uint32_t format) const override;
    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool windowed, uint32_t multiSampleType,
                                      uint32_t* qualityLevels) const override;
    Result CreateDevice(uint32_t adapter, void* window, uint32_t flags, PresentParams& params,
                        std::unique_ptr<Device>& out) override;

private:
    RecordingTrace& Trace() const { return mpControl->mTrace; }

    std::shared_ptr<RecordingControl> mpControl;
    std::string mTracePath;
};

} // namespace Gfx
