/*
 * Answers questions about adapters, formats and display modes from a profile in memory, and makes
 * recording devices from that same profile. Profile, trace and requested failures sit in one
 * RecordingControl, which the driver shares with its devices and with callers of GetControl.
 * Create loads the profile and settles whether the trace is kept before it builds the driver,
 * because the constructor already adds the first trace line. The queries work out their result
 * first and trace it afterwards, so the line shows the answer the caller gets. The destructor
 * writes the trace to its file.
 */
#include "platform/gfx/recording/RecordingDriver.h"

#include "core/Console.h"
#include "platform/gfx/recording/RecordingDevice.h"
#include "platform/os/OsWarnings.h"

#include <algorithm>
#include <utility>

namespace Gfx {

// Only leaves a request in the shared control, so a test needs no access to the device itself. A
// second call before the request is taken replaces the count; the two do not add up.
void RecordingControl::LoseDevice(uint32_t lostTests)
{
    mbLossPending = true;
    mLostTests = lostTests;
}

RecordingDriver::RecordingDriver(std::shared_ptr<RecordingControl> control, std::string tracePath)
    : mpControl(std::move(control)), mTracePath(std::move(tracePath))
{
    Trace().Add("CreateDriver recording");
}

RecordingDriver::~RecordingDriver()
{
    // Added before the file is written, so that the release is part of it. A failed write is only
    // logged, as a destructor has no result to return.
    Trace().Add("ReleaseDriver");
    if (!mTracePath.empty() && !Trace().WriteFile(mTracePath))
        ConsoleLog(1, "Render") << "Could not write the device trace " << mTracePath.c_str() << "\n";
}

std::unique_ptr<Driver> RecordingDriver::Create(const std::string& profilePath, const std::string& tracePath)
{
    auto control = std::make_shared<RecordingControl>();
    std::string error;
    if (!profilePath.empty() && !control->mProfile.Load(profilePath, error)) {
        ConsoleLog(0, "Render") << "Recording device profile: " << error.c_str() << "\n";
        return nullptr;
    }
    // Must come before the driver is made, or its first line would be added under the trace's
    // initial setting.
    control->mTrace.SetKept(!tracePath.empty());
    return std::make_unique<RecordingDriver>(std::move(control), tracePath);
}

uint32_t RecordingDriver::GetAdapterCount() const
{
    Trace().Addf("GetAdapterCount -> %u", mpControl->mProfile.mAdapterCount);
    return mpControl->mProfile.mAdapterCount;
}

Result RecordingDriver::GetDeviceCaps(uint32_t adapter, Caps& caps) const
{
    const RecordingProfile& profile = mpControl->mProfile;
    // Asks for a hardware device, not just for an adapter. With two adapters and adapter 1 listed
    // as having no hardware, this gives NotAvailable for 1, while GetAdapterDisplayMode still
    // answers Ok for it.
    const Result result = profile.HasHardware(adapter) ? Result::Ok : Result::NotAvailable;
    if (result == Result::Ok) {
        caps = profile.mCaps;
        // One set of caps serves the different adapters, so the number asked for is filled in
        // here. On failure the caller's caps stay untouched.
        caps.mAdapter = adapter;
    }
    Trace().Addf("GetDeviceCaps %u -> %s", adapter, ResultName(result));
    return result;
}

Result RecordingDriver::GetAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) const
{
    const RecordingProfile& profile = mpControl->mProfile;
    const Result result = adapter < profile.mAdapterCount ? Result::Ok : Result::InvalidCall;
    if (result == Result::Ok)
        mode = profile.mDesktop;
    Trace().Addf("GetAdapterDisplayMode %u -> %s", adapter, ResultName(result));
    return result;
}

uint32_t RecordingDriver::GetAdapterModeCount(uint32_t adapter, uint32_t format) const
{
    const RecordingProfile& profile = mpControl->mProfile;
    uint32_t count = 0;
    if (adapter < profile.mAdapterCount)
        count = uint32_t(std::count_if(profile.mModes.begin(), profile.mModes.end(),
                                       [&](const DisplayMode& mode) { return mode.mFormat == format; }));
    Trace().Addf("GetAdapterModeCount %u %s -> %u", adapter, FormatName(format), count);
    return count;
}

Result RecordingDriver::EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode& mode) const
{
    const RecordingProfile& profile = mpControl->mProfile;
    Result result = Result::InvalidCall;
    uint32_t seen = 0;
    if (adapter < profile.mAdapterCount) {
        for (const DisplayMode& candidate : profile.mModes) {
            // The order of the two tests matters: seen goes up only for modes of the right format,
            // so index counts among those alone. For index 1 the first match compares 0 and moves
            // on, the second compares 1 and is taken. An index at or past GetAdapterModeCount
            // finds nothing and gives InvalidCall.
            if (candidate.mFormat == format && seen++ == index) {
                mode = candidate;
                result = Result::Ok;
                break;
            }
        }
    }
    if (result == Result::Ok)
        Trace().Addf("EnumAdapterModes %u %s %u -> %ux%u@%u", adapter, FormatName(format), index, mode.mWidth,
                     mode.mHeight, mode.mRefreshRate);
    else
        Trace().Addf("EnumAdapterModes %u %s %u -> %s", adapter, FormatName(format), index, ResultName(result));
    return result;
}

Result RecordingDriver::CheckDeviceFormat(uint32_t adapter, uint32_t displayFormat, uint32_t usage,
                                          ResourceKind kind, uint32_t format) const
{
    const RecordingProfile& profile = mpControl->mProfile;
    auto has = [format](const std::vector<uint32_t>& list) {
        return std::find(list.begin(), list.end(), format) != list.end();
    };
    // Each usage bit can only take support away, so a format asked about with several bits must be
    // in the list of each. The display format is traced but has no say in the answer.
    bool supported = profile.HasHardware(adapter);
    if (usage & eUsageQuerySRGBRead)
        supported = supported && has(profile.mSRGBReadFormats);
    if (usage & eUsageQuerySRGBWrite)
        supported = supported && has(profile.mSRGBWriteFormats);
    if (usage & eUsageRenderTarget)
        supported = supported && has(profile.mRenderTargetFormats);
    if (usage & eUsageDepthStencil)
        supported = supported && has(profile.mDepthFormats);
    // The general texture list counts only when no render target, depth or sRGB write use is asked
    // for. An sRGB read query does not skip it, so such a texture format has to be in both lists.
    if (!(usage & (eUsageRenderTarget | eUsageDepthStencil | eUsageQuerySRGBWrite))
        && (kind == ResourceKind::Texture || kind == ResourceKind::CubeTexture))
        supported = supported && has(profile.mTextureFormats);
    const Result result = supported ? Result::Ok : Result::NotAvailable;
    Trace().Addf("CheckDeviceFormat %u %s usage=0x%x kind=%u %s -> %s", adapter, FormatName(displayFormat), usage,
                 uint32_t(kind), FormatName(format), ResultName(result));
    return result;
}

Result RecordingDriver::CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool windowed,
                                                   uint32_t multiSampleType, uint32_t* qualityLevels) const
{
    const RecordingProfile& profile = mpControl->mProfile;
    Result result = Result::NotAvailable;
    uint32_t levels = 0;
    if (profile.HasHardware(adapter)) {
        // Only the sample type decides; format and windowed are just traced. There is no early
        // exit, so if a type is listed twice the later entry gives the levels.
        for (const RecordingProfile::MultiSample& entry : profile.mMultiSample) {
            if (entry.mType == multiSampleType) {
                result = Result::Ok;
                levels = entry.mQualityLevels;
            }
        }
    }
    if (qualityLevels != nullptr)
        *qualityLevels = levels;
    Trace().Addf("CheckDeviceMultiSampleType %u %s windowed=%d type=%u -> %s levels=%u", adapter, FormatName(format),
                 windowed ? 1 : 0, multiSampleType, ResultName(result), levels);
    return result;
}

Result RecordingDriver::CreateDevice(uint32_t adapter, void* window, uint32_t flags, PresentParams& params,
                                     std::unique_ptr<Device>& out)
{
    // Any device the caller still held in out is destroyed before a new one is made, and out stays
    // null on failure.
    out.reset();
    RecordingProfile& profile = mpControl->mProfile;
    Result result = Result::Ok;
    // A one-shot failure goes ahead of the profile's result and is put back to Ok as it is read,
    // so the next attempt goes through. The profile's result is lasting and fails each attempt.
    if (mpControl->mNextCreateDevice != Result::Ok)
        result = std::exchange(mpControl->mNextCreateDevice, Result::Ok);
    else if (profile.mCreateDeviceResult != Result::Ok)
        result = profile.mCreateDeviceResult;
    else if (!profile.HasHardware(adapter))
        result = Result::NotAvailable;
    // No window to take a size from: the desktop's.
    if (params.mBackBufferWidth == 0)
        params.mBackBufferWidth = profile.mDesktop.mWidth;
    // The gaps in params are filled even when creation fails, so the caller and the trace see the
    // full values. With the default profile a size of 0 by 0 becomes 1920 by 1080.
    if (params.mBackBufferHeight == 0)
        params.mBackBufferHeight = profile.mDesktop.mHeight;
    if (params.mBackBufferFormat == eFormatUnknown)
        params.mBackBufferFormat = profile.mDesktop.mFormat;
    if (params.mBackBufferCount == 0)
        params.mBackBufferCount = 1;
    params.mpWindow = window;
    std::string made;
    if (result == Result::Ok) {
        auto device = std::make_unique<RecordingDevice>(mpControl, profile.mCaps, params);
        // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
        GCC_WRONG_WARNING_BEGIN("-Wrestrict")
        made = " " + device->BackBufferText();
        GCC_WRONG_WARNING_END
        out = std::move(device);
    }
    // The window shows only as set or none, because its address would differ from run to run and
    // make traces hard to compare.
    Trace().Addf("CreateDevice adapter=%u flags=0x%x window=%s %s -> %s%s", adapter, flags,
                 window != nullptr ? "set" : "none", PresentParamsText(params).c_str(), ResultName(result),
                 made.c_str());
    return result;
}

} // namespace Gfx
