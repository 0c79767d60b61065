/*
 * Answers what the single OpenGL adapter can do and creates devices on it. The display modes are
 * read once, in the constructor, and the mode queries answer from that stored list without asking
 * SDL again. SDL's video subsystem therefore has to be running before CreateDriver for the real
 * modes to appear; otherwise the fixed headless list stands in. Capability and format queries need
 * no GL context, as they rest on constants and the format table. CreateDevice settles the back
 * buffer format and hands the remaining work to CreateGlDevice.
 */
#include "platform/gfx/gl/GlContext.h"
#include "platform/gfx/gl/GlDevice.h"
#include "platform/gfx/gl/GlFormats.h"

#include "core/Console.h"

#include <SDL.h>

#include <algorithm>

namespace Gfx::GL {

// A null return means failure, with the reason in error. The parameters go by reference, so a
// change made to them reaches the caller of CreateDevice.
std::unique_ptr<Device> CreateGlDevice(void* window, PresentParams& params, std::string& error);

namespace {

// Modes offered when there is no display to ask (headless runs). SDL's dummy
// driver reports a single 1024 x 768 mode, which would force every headless
// full-screen run to that size whatever the preferences ask.
constexpr DisplayMode kHeadlessModes[] = {
    {640, 480, 60, eFormatX8R8G8B8},   {800, 600, 60, eFormatX8R8G8B8},   {1024, 768, 60, eFormatX8R8G8B8},
    {1280, 720, 60, eFormatX8R8G8B8},  {1280, 1024, 60, eFormatX8R8G8B8}, {1920, 1080, 60, eFormatX8R8G8B8},
};

class GlDriver final : public Driver {
public:
    GlDriver() { ReadModes(); }

    const char* GetName() const override { return "opengl"; }
    uint32_t GetAdapterCount() const override { return 1; }

    // Reports fixed limits rather than values queried from the GL. The reset to a default Caps
    // comes first, so a field not set here doesn't keep what the caller had in it.
    Result GetDeviceCaps(uint32_t adapter, Caps& caps) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        caps = Caps{};
        caps.mVertexShaderVersion = ShaderVersion(3, 0);
        caps.mPixelShaderVersion = ShaderVersion(3, 0);
        caps.mMaxVertexShaderConsts = 256;
        caps.mMaxTextureBlendStages = kMaxTextureStages;
        caps.mMaxSimultaneousTextures = kMaxSamplers;
        caps.mTextureOpCaps = eTexOpCapModulate2X | eTexOpCapModulateAlphaAddColor;
        caps.mTextureFilterCaps = eFilterCapMinPoint | eFilterCapMinLinear | eFilterCapMinAnisotropic |
                                  eFilterCapMipPoint | eFilterCapMipLinear | eFilterCapMagPoint |
                                  eFilterCapMagLinear | eFilterCapMagAnisotropic;
        caps.mMaxAnisotropy = 16;
        caps.mDeclTypes = eDeclCapUByte4 | eDeclCapUByte4N | eDeclCapShort2N | eDeclCapShort4N |
                          eDeclCapUShort2N | eDeclCapUShort4N | eDeclCapFloat16_2 | eDeclCapFloat16_4;
        caps.mMaxTextureWidth = 8192;
        caps.mMaxTextureHeight = 8192;
        caps.mNumSimultaneousRTs = kMaxRenderTargets;
        caps.mMaxPrimitiveCount = 0xFFFFF;
        caps.mMaxVertexIndex = 0xFFFFFF;
        caps.mMaxStreams = kMaxStreams;
        return Result::Ok;
    }

    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode& mode) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        mode = mDesktop;
        return Result::Ok;
    }

    // One pixel format is listed, so another format, or an adapter other than 0, gives a count of
    // 0 rather than an error.
    uint32_t GetAdapterModeCount(uint32_t adapter, uint32_t format) const override
    {
        return adapter == 0 && format == eFormatX8R8G8B8 ? uint32_t(mModes.size()) : 0;
    }

    Result EnumAdapterModes(uint32_t adapter, uint32_t format, uint32_t index, DisplayMode& mode) const override
    {
        // The count is 0 for a wrong adapter or format, so this one test rejects those as well as
        // an index past the end.
        if (index >= GetAdapterModeCount(adapter, format))
            return Result::InvalidCall;
        mode = mModes[index];
        return Result::Ok;
    }

    Result CheckDeviceFormat(uint32_t adapter, uint32_t, uint32_t usage, ResourceKind kind,
                             uint32_t format) const override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        const GlFormat* gl = FindGlFormat(format);
        // Buffers are accepted before the table result is looked at, so an index or vertex format
        // without a texture equivalent still passes.
        if (kind == ResourceKind::VertexBuffer || kind == ResourceKind::IndexBuffer)
            return Result::Ok;
        // The null test has to stay ahead of the sRGB check below, which reads through gl.
        if (gl == nullptr || kind == ResourceKind::CubeTexture)
            return Result::NotAvailable;
        const bool depth = IsDepthFormat(format);
        if ((usage & eUsageDepthStencil) != 0 && !depth)
            return Result::NotAvailable;
        // A depth format can't be a colour target, and neither can a block-compressed one, since
        // the GL doesn't render into compressed textures.
        if ((usage & eUsageRenderTarget) != 0 && (depth || IsCompressedFormat(format)))
            return Result::NotAvailable;
        if ((usage & (eUsageQuerySRGBRead | eUsageQuerySRGBWrite)) != 0 && gl->mInternalSRGB == 0)
            return Result::NotAvailable;
        // A compressed format with an sRGB variant can thus be sampled as sRGB but not written as
        // such.
        if ((usage & eUsageQuerySRGBWrite) != 0 && IsCompressedFormat(format))
            return Result::NotAvailable;
        return Result::Ok;
    }

    Result CheckDeviceMultiSampleType(uint32_t adapter, uint32_t format, bool, uint32_t multiSampleType,
                                      uint32_t* qualityLevels) const override
    {
        if (adapter != 0 || FindGlFormat(format) == nullptr)
            return Result::InvalidCall;
        // Targets are single-sampled here.
        if (multiSampleType != 0)
            return Result::NotAvailable;
        // The pointer is optional, and it is left untouched when the call fails.
        if (qualityLevels != nullptr)
            *qualityLevels = 1;
        return Result::Ok;
    }

    Result CreateDevice(uint32_t adapter, void* window, uint32_t, PresentParams& params,
                        std::unique_ptr<Device>& out) override
    {
        if (adapter != 0)
            return Result::InvalidCall;
        // Settled before the device is created, and written into the caller's structure, so the
        // caller can read back the format chosen.
        if (params.mBackBufferFormat == eFormatUnknown)
            params.mBackBufferFormat = mDesktop.mFormat;
        std::string error;
        // The explicit window wins over the one in the parameters; if both are null, the device is
        // asked for without a window.
        auto device = CreateGlDevice(window != nullptr ? window : params.mpWindow, params, error);
        if (device == nullptr) {
            ConsoleLog(1) << "OpenGL: no device: " << error << "\n";
            return Result::NotAvailable;
        }
        out = std::move(device);
        return Result::Ok;
    }

private:
    void ReadModes()
    {
        // The order matters: displays are counted only once SDL's video is known to be up.
        if (SDL_WasInit(SDL_INIT_VIDEO) != 0 && WindowSystemSupportsGL() && SDL_GetNumVideoDisplays() > 0) {
            SDL_DisplayMode desktop{};
            if (SDL_GetDesktopDisplayMode(0, &desktop) == 0)
                mDesktop = {uint32_t(desktop.w), uint32_t(desktop.h), uint32_t(desktop.refresh_rate), eFormatX8R8G8B8};
            const int count = SDL_GetNumDisplayModes(0);
            // SDL returns a negative count on error; the loop then doesn't run and the headless
            // list takes over. Every mode is stored as X8R8G8B8, so SDL modes that differ only in
            // pixel format become equal entries, and both stay.
            for (int i = 0; i < count; ++i) {
                SDL_DisplayMode mode{};
                if (SDL_GetDisplayMode(0, i, &mode) == 0 && mode.w > 0 && mode.h > 0)
                    mModes.push_back({uint32_t(mode.w), uint32_t(mode.h), uint32_t(mode.refresh_rate), eFormatX8R8G8B8});
            }
        }
        if (mModes.empty())
            mModes.assign(std::begin(kHeadlessModes), std::end(kHeadlessModes));
        // The list runs from the smallest mode up, as the system's does.
        std::sort(mModes.begin(), mModes.end(), [](const DisplayMode& a, const DisplayMode& b) {
            // Width decides first, then height, then refresh rate: 1280 x 720 comes before 1280 x
            // 1024, and both before 1920 x 1080.
            return a.mWidth != b.mWidth ? a.mWidth < b.mWidth
                                        : a.mHeight != b.mHeight ? a.mHeight < b.mHeight : a.mRefreshRate < b.mRefreshRate;
        });
        // Needs the sorted list, whose last entry is the largest mode: with the headless modes the
        // desktop becomes 1920 x 1080 at 60. The list can't be empty here, because the fallback
        // above has filled it.
        if (mDesktop.mWidth == 0)
            mDesktop = mModes.back();
    }

    DisplayMode mDesktop;
    std::vector<DisplayMode> mModes;
};

} // namespace

std::unique_ptr<Driver> CreateDriver() { return std::make_unique<GlDriver>(); }

} // namespace Gfx::GL
