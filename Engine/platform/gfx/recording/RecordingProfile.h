// The hardware a recording device poses as: capabilities, display modes,
// supported formats and multisampling, and injected failures, read from a
// small text file so that tests can pose as different machines.
//
// One setting per line, "name = value"; "#" starts a comment; names and
// format names are case-insensitive. A setting left out keeps its default
// (a plain shader-model-3 card on a 1920x1080 desktop). Lists replace the
// default list whole.
//
//   vertex shader = 3.0                 # 0 (or "none"): no vertex shaders
//   pixel shader = 2.0
//   max texture blend stages = 8
//   max simultaneous textures = 8
//   texture op caps = modulate2x modulatealpha_addcolor bumpenvmap bumpenvmapluminance
//   filter caps = minpoint minlinear minanisotropic mippoint miplinear magpoint maglinear maganisotropic
//   max anisotropy = 16
//   decl types = ubyte4 ubyte4n short2n short4n ushort2n ushort4n float16_2 float16_4
//   adapters = 2
//   adapters without hardware device = 0      # adapter numbers
//   desktop = 1920x1080 X8R8G8B8              # the current display mode
//   modes = 1280x1024 1920x1080               # X8R8G8B8 display modes, in order
//   texture formats = A8R8G8B8 X8R8G8B8 DXT1 ...
//   render target formats = ...
//   depth formats = D24S8 ...
//   srgb read formats = DXT1 DXT3 DXT5 A8R8G8B8 X8R8G8B8
//   srgb write formats = A8R8G8B8 X8R8G8B8
//   multisample = 1:4 2:1 4:2                 # sample type : quality levels
//   create device = NotAvailable              # every device creation fails so
//   lose device at present = 3                # the 3rd Present reports loss
#pragma once

#include "platform/gfx/GfxDevice.h"

#include <string>
#include <string_view>
#include <vector>

namespace Gfx {

struct RecordingProfile {
    struct MultiSample {
        uint32_t mType = 0;
        uint32_t mQualityLevels = 0;
    };

    uint32_t mAdapterCount = 1;
    std::vector<uint32_t> mAdaptersWithoutHardware;
    Caps mCaps;
    DisplayMode mDesktop;
    std::vector<DisplayMode> mModes;
    std::vector<uint32_t> mTextureFormats;
    std::vector<uint32_t> mRenderTargetFormats;
    std::vector<uint32_t> mDepthFormats;
    std::vector<uint32_t> mSRGBReadFormats;
    std::vector<uint32_t> mSRGBWriteFormats;
    std::vector<MultiSample> mMultiSample;
    Result mCreateDeviceResult = Result::Ok;
    uint32_t mLoseDeviceAtPresent = 0; // 0: never

    // The defaults.
    RecordingProfile();

    // Reads settings over the current values. False with a message naming
    // the line for a text that is not a profile; the profile is then left
    // as it was.
    bool Parse(std::string_view text, std::string& error);
    bool Load(const std::string& path, std::string& error);

    bool HasHardware(uint32_t adapter) const;
};

} // namespace Gfx
