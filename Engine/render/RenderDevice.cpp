// The render device's creation, presentation, loss recovery and shutdown.
#include "render/RenderDevice.h"

#include "core/Console.h"
#include "core/Symbol.h"
#include "meta/Handle.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/gfx/GfxBackends.h"
#include "platform/os/OsThread.h"
#include "render/RenderEngine.h"
#include "render/RenderFullScreen.h"
#include "render/RenderPassTree.h"
#include "render/RenderTargetCache.h"
#include "render/Z4EffectManager.h"
#include "render/Z4EffectTypes.h"
#include "render/Z4HlslEffect_D3D.h"
#include "render/Z4RenderResource.h"

#include <algorithm>
#include <cmath>

namespace {

// Runs the life of the single graphics device. Initialize both creates the device and resets it:
// it reads the preferences, checks the caps, fills in the present parameters, and then rebuilds
// what a reset destroys. Present shows the frames and watches for a lost device, calling
// Initialize again once the device can be reset or when a preference change has set
// mbResetPending. GiveUpDevice and Shutdown let go of the dependents first, then the device, then
// the driver. The state is static and shared, with spDevice being null as the sign that there is
// nothing to draw with.
const Symbol kKeyWindowed("Windowed");
const Symbol kKeyForceSoftware("Force software vertex processing");
const Symbol kKeyLowQuality("Low Quality Render");
const Symbol kKeyWindowSize("Window Size");
const Symbol kKeyFullscreenSize("Fullscreen Size");
// The game window's preferences, which hold the default full-screen size.
const char* const kGameWindowPrefsFile = "prefs_gamewindow.prop";
const Symbol kKeyAntialias("Fullscreen anti-aliasing quality");
const Symbol kKeyFXAntiAliasing("FX anti-aliasing");
const Symbol kKeyBackgroundColor("Background Color");
const Symbol kKeyTextureQuality("Texture Quality");
// Keys of "rendering_system.prop".
const Symbol kKeyGammaCorrect("Gamma Correct");
const Symbol kKeyForcedAlphaZWrites("Forced Alpha Enables Z Writes");
const Symbol kKeyLegacyLightLimits("Legacy Light Limits");

const char kRenderSystemFile[] = "rendering_system.prop";

// Key callbacks whose setters take their value by reference.
void OnWindowedKey(bool windowed)
{
    RenderDevice::SetWindowed(windowed);
}

void OnFullscreenSizeKey(Vector2 size)
{
    RenderDevice::SetFullscreenSize(size);
}

// T is deduced from the function's parameter, so OnWindowedKey gives bool and
// SetFullscreenAntialiasQuality gives int32_t. The wrapper built here has to have the same type as
// the one that was added, or it could not name the same callback.
template <class T>
void RemoveCallback(PropertySet* prefs, const Symbol& key, void (*function)(T))
{
    prefs->RemoveKeyCallback(key, Function1<T>(function));
}

// Each text closes the bracket that Initialize opens with "Failed to create D3D device! (", and
// ends the line. The default also covers a creation that reports Ok but hands back no device.
const char* CreationFailureText(Gfx::Result result)
{
    switch (result) {
    case Gfx::Result::DeviceLost: return "D3DERR_DEVICELOST)\n";
    case Gfx::Result::OutOfVideoMemory: return "D3DERR_OUTOFVIDEOMEMORY)\n";
    case Gfx::Result::NotAvailable: return "D3DERR_NOTAVAILABLE)\n";
    case Gfx::Result::InvalidCall: return "D3DERR_INVALIDCALL)\n";
    default: return "Unknown error)\n";
    }
}

// The multisample type and quality for the preference; the settled
// quality-level count, 0 for none.
int32_t ChooseMultisample(Gfx::Driver& driver, uint32_t adapter, Gfx::PresentParams& params, bool hardware,
                          bool windowed)
{
    // A preference of -1 has already become 1 here. With 0, or with software vertex processing,
    // params keep the multisample values they came with.
    const int32_t n = RenderDevice::GetFullscreenAntialiasQuality();
    if (n <= 0 || !hardware)
        return 0;
    int32_t settled = 0;
    int32_t j = 0;
    // Type 1 ends the search as soon as it is supported, because its strength is set through the
    // quality level. Otherwise the loop walks up the higher types, each supported one replacing
    // the last, until j reaches n or the types run out.
    for (uint32_t k = 1; k <= 15; ++k) {
        uint32_t q = 0;
        if (!Gfx::Succeeded(
                driver.CheckDeviceMultiSampleType(adapter, params.mBackBufferFormat, windowed, k, &q)))
            continue;
        params.mMultiSampleType = k;
        // Quality levels count from 0, so the highest usable one is the count less one. With q = 4
        // and n = 2, c is 2 and the quality is 1; with q = 0, c is raised to 1 and the quality is
        // 0, never below zero.
        const int32_t c = std::min(std::max(int32_t(q), 1), n);
        params.mMultiSampleQuality = uint32_t(c - 1);
        settled = c;
        if (k == 1 || j >= n)
            break;
        ++j;
    }
    return settled;
}

} // namespace

// ---- Shader levels ----------------------------------------------------------------

bool RenderDevice::CheckShaderCaps(const Gfx::Caps& caps)
{
    using Gfx::ShaderVersion;
    const uint32_t vs = caps.mVertexShaderVersion;
    const uint32_t ps = caps.mPixelShaderVersion;
    // Only the major version matters for vertex shaders: 3.0 and up gives 3, 2.x gives 2, 1.x
    // gives 1, and anything lower gives 0, which is handled as emulation below. Pixel shaders have
    // no such fallback, and 1.1 is already too low.
    const uint32_t v = vs >= ShaderVersion(3, 0) ? 3 : vs >= ShaderVersion(2, 0) ? 2 : vs >= ShaderVersion(1, 0) ? 1 : 0;
    uint32_t p = 0;
    if (ps >= ShaderVersion(3, 0)) {
        p = 3;
    } else if (ps >= ShaderVersion(2, 0)) {
        p = 2;
    } else if (ps >= ShaderVersion(1, 2)) {
        p = 1;
    } else {
        mPixelShaderLevel = 0;
        ConsoleLog(0, "Render") << "WARNING: Can't use new renderign system -  PS version < 1.2 \n";
        return false;
    }
    mPixelShaderLevel = p;
    // Without vertex shader hardware the vertex level follows the pixel level, since the CPU runs
    // the vertex shaders. With hardware, both levels drop to the lower of the two, so that a
    // technique picked by either level can run in both stages: vertex 3.0 with pixel 2.0 gives 2
    // and 2.
    if (v == 0) {
        mVertexShaderLevel = p;
        mbVertexShadersEmulated = true;
    } else {
        mVertexShaderLevel = std::min(v, p);
        mPixelShaderLevel = std::min(v, p);
        mbVertexShadersEmulated = false;
    }
    return true;
}

// ---- Display modes ----------------------------------------------------------------

bool RenderDevice::IsFullscreenSizeSupported(uint32_t width, uint32_t height)
{
    // The mode list comes from the driver, so Initialize must have created it before this can
    // answer true. The size has to match a listed mode exactly, whatever its refresh rate.
    if (!spDriver)
        return false;
    const uint32_t count = spDriver->GetAdapterModeCount(0, Gfx::eFormatX8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        Gfx::DisplayMode mode;
        if (Gfx::Succeeded(spDriver->EnumAdapterModes(0, Gfx::eFormatX8R8G8B8, i, mode)) && mode.mWidth == width
            && mode.mHeight == height)
            return true;
    }
    return false;
}

// Appends to the caller's array without clearing it. A size already there is skipped, so a mode
// listed once per refresh rate shows up a single time. Without a driver the array stays as it was.
void RenderDevice::GetFullscreenSizes(DCArray<Vector2>& sizes)
{
    if (!spDriver)
        return;
    const uint32_t count = spDriver->GetAdapterModeCount(0, Gfx::eFormatX8R8G8B8);
    for (uint32_t i = 0; i < count; ++i) {
        Gfx::DisplayMode mode;
        if (!Gfx::Succeeded(spDriver->EnumAdapterModes(0, Gfx::eFormatX8R8G8B8, i, mode)))
            continue;
        const Vector2 size(float(mode.mWidth), float(mode.mHeight));
        const bool known =
            std::any_of(sizes.begin(), sizes.end(), [&](const Vector2& other) { return IsSameSize(other, size); });
        if (!known)
            sizes.Add(size);
    }
}

void RenderDevice::GetBackBufferSize(uint32_t& width, uint32_t& height)
{
    // After a successful Initialize this is the size the device settled on, which can differ from
    // mWindowSize.
    width = mBackBufferWidth;
    height = mBackBufferHeight;
}

// ---- Preferences ------------------------------------------------------------------

int32_t RenderDevice::GetFullscreenAntialiasQuality()
{
    // Without preferences the quality is 0, meaning no antialiasing. A stored -1 counts as 1, so
    // callers don't have to handle negative values from that setting.
    int32_t quality = 0;
    if (PropertySet* prefs = RenderEngine::GetPreferences())
        prefs->GetKeyValue<int32_t>(kKeyAntialias, &quality, true);
    return quality == -1 ? 1 : quality;
}

// Values below -1 are stored as -1. The multisample type belongs to the present parameters, so the
// change can't be applied to a running device: it waits for Present to see mbResetPending and call
// Initialize.
void RenderDevice::SetFullscreenAntialiasQuality(int32_t quality)
{
    quality = std::max(quality, -1);
    if (PropertySet* prefs = RenderEngine::GetPreferences())
        prefs->SetKeyValue<int32_t>(kKeyAntialias, &quality, true);
    mbResetPending = true;
}

void RenderDevice::EvictManagedResources()
{
    if (spDevice)
        spDevice->EvictManagedResources();
}

void RenderDevice::OnFXAntiAliasingChanged(bool enabled)
{
    mbFXAntiAliasing = enabled;
}

void RenderDevice::OnLowQualityRenderChanged(bool enabled)
{
    mbLowQualityRender = enabled;
}

void RenderDevice::RegisterKeyCallbacks(PropertySet* prefs)
{
    // Removed first, so that a second creation never doubles a callback.
    RemoveCallback(prefs, kKeyWindowed, &OnWindowedKey);
    RemoveCallback(prefs, kKeyAntialias, &RenderDevice::SetFullscreenAntialiasQuality);
    RemoveCallback(prefs, kKeyFXAntiAliasing, &RenderDevice::OnFXAntiAliasingChanged);
    RemoveCallback(prefs, kKeyBackgroundColor, &RenderDevice::OnBackgroundColorChanged);
    RemoveCallback(prefs, kKeyFullscreenSize, &OnFullscreenSizeKey);
    RemoveCallback(prefs, kKeyLowQuality, &RenderDevice::OnLowQualityRenderChanged);
    RemoveCallback(prefs, kKeyTextureQuality, &RenderDevice::OnTextureQualityChanged);

    prefs->AddKeyCallback(kKeyFXAntiAliasing, &RenderDevice::OnFXAntiAliasingChanged);
    prefs->AddKeyCallback(kKeyBackgroundColor, &RenderDevice::OnBackgroundColorChanged);
    prefs->AddKeyCallback(kKeyTextureQuality, &RenderDevice::OnTextureQualityChanged);
    // Runs the three callbacks just added with the stored values, so that their settings match the
    // preferences from the first frame on.
    prefs->CallAllKeyCallbacks(true);
    // These would ask for a reset if called now.
    prefs->AddKeyCallback(kKeyWindowed, &OnWindowedKey);
    prefs->AddKeyCallback(kKeyAntialias, &RenderDevice::SetFullscreenAntialiasQuality);
    prefs->AddKeyCallback(kKeyLowQuality, &RenderDevice::OnLowQualityRenderChanged);
    prefs->AddKeyCallback(kKeyFullscreenSize, &OnFullscreenSizeKey);
}

// ---- Initialize ---------------------------------------------------------------------

void RenderDevice::ReleaseDeviceDependents()
{
    mpDefaultRenderTarget.reset();
    // The shadow depth buffer is released here once it exists. The cache
    // empties the pool too.
    DestroyPassDefinitions();
    RenderTargetCache::Get().Release();
}

// Serves both for the first creation and for each later reset; whether spDevice exists decides
// which. mbDeviceReady is false from the first line and becomes true only at the very end, so any
// early return leaves the device marked as not ready.
bool RenderDevice::Initialize(void* window)
{
    mbDeviceReady = false;

    PropertySet* prefs = RenderEngine::GetPreferences();
    bool forceSoftware = false;
    // Read again on each call, which is how a changed window mode or size reaches the device on a
    // reset. Without preferences the members keep the values they had.
    if (prefs != nullptr) {
        prefs->GetKeyValue<bool>(kKeyWindowed, &mbWindowed, true);
        prefs->GetKeyValue<bool>(kKeyForceSoftware, &forceSoftware, true);
        prefs->GetKeyValue<bool>(kKeyLowQuality, &mbLowQualityRender, true);
        prefs->GetKeyValue<Vector2>(kKeyWindowSize, &mWindowSize, true);
        prefs->GetKeyValue<Vector2>(kKeyFullscreenSize, &mFullscreenSize, true);
    }

    // Set before the file is read, so that a missing file or key means the legacy limits apply.
    mbLegacyLightLimits = true;
    bool gammaRequested = false;
    {
        Handle<PropertySet> renderSystem{String(kRenderSystemFile)};
        if (PropertySet* props = renderSystem.Get()) {
            if (props->ExistKey(kKeyForcedAlphaZWrites, true))
                props->GetKeyValue<bool>(kKeyForcedAlphaZWrites, &mbForcedAlphaEnablesZWrites, true);
            if (props->ExistKey(kKeyGammaCorrect, true))
                props->GetKeyValue<bool>(kKeyGammaCorrect, &gammaRequested, true);
            if (props->ExistKey(kKeyLegacyLightLimits, true))
                props->GetKeyValue<bool>(kKeyLegacyLightLimits, &mbLegacyLightLimits, true);
        }
    }

    // A null window keeps the handle from an earlier call.
    if (window != nullptr)
        mhWnd = window;

    // The driver outlives resets and is made again only after GiveUpDevice or Shutdown has dropped
    // it.
    if (!spDriver) {
        const Gfx::BackendSettings settings = Gfx::ReadBackendSettings();
        spDriver = Gfx::CreateDriver(settings);
        if (!spDriver) {
            ConsoleLog(0, "Render") << "The graphics back end \"" << settings.mName.c_str()
                                    << "\" is not available; running without a render device.\n";
            return false;
        }
    }

    // The first adapter with a hardware device, else adapter 0.
    uint32_t adapter = 0;
    Gfx::Caps caps;
    const uint32_t adapterCount = spDriver->GetAdapterCount();
    bool found = false;
    for (uint32_t i = 0; i < adapterCount && !found; ++i) {
        if (Gfx::Succeeded(spDriver->GetDeviceCaps(i, caps))) {
            adapter = i;
            found = true;
        }
    }
    // Adapter 0 is asked once more with fresh caps and the result ignored: CheckShaderCaps then
    // decides from whatever the caps hold whether to go on.
    if (!found) {
        caps = Gfx::Caps();
        spDriver->GetDeviceCaps(0, caps);
    }

    if (!CheckShaderCaps(caps)) {
        GiveUpDevice();
        return false;
    }

    if (!mbWindowed) {
        const uint32_t width = uint32_t(mFullscreenSize.x);
        const uint32_t height = uint32_t(mFullscreenSize.y);
        if (!IsFullscreenSizeSupported(width, height)) {
            // The size the window preferences hold is no mode the player
            // asked for: only a size of the player's own is worth a line.
            bool asked = false;
            if (prefs != nullptr && prefs->ExistKey(kKeyFullscreenSize, true)) {
                const Handle<PropertySet> owner = prefs->FindValueOwner(kKeyFullscreenSize);
                asked = !owner.GetObjectName().EqualsNoCase(kGameWindowPrefsFile);
            }
            ConsoleLog(asked ? 0 : 2) << "Display does not support " << int(width) << "x" << int(height)
                                      << " in fullscreen.\n";
            float w = mFullscreenSize.x;
            float h = mFullscreenSize.y;
            ChooseFullscreenSize(w, h);
            mFullscreenSize = Vector2(w, h);
            // Said only where the display leaves the mode it shows: a full
            // screen at the desktop's own size switches nothing.
            Gfx::DisplayMode shown;
            if (!Gfx::Succeeded(spDriver->GetAdapterDisplayMode(adapter, shown)) || shown.mWidth != uint32_t(w) ||
                shown.mHeight != uint32_t(h))
                ConsoleLog(0) << "Switching to " << int(w) << "x" << int(h) << ".\n";
            if (prefs != nullptr) {
                mWindowSize = Vector2(800.0f, 450.0f);
                prefs->SetKeyValue<Vector2>(kKeyWindowSize, &mWindowSize, true);
                prefs->SetKeyValue<Vector2>(kKeyFullscreenSize, &mFullscreenSize, true);
            }
        }
    }

    Gfx::DisplayMode display;
    if (!Gfx::Succeeded(spDriver->GetAdapterDisplayMode(adapter, display))) {
        GiveUpDevice();
        return false;
    }

    // Direct3D refuses a reset while default-pool surfaces are still held, so the render targets
    // and passes go first. On a first creation there is little or nothing to release.
    ReleaseDeviceDependents();

    Gfx::PresentParams params;
    const Vector2& size = mbWindowed ? mWindowSize : mFullscreenSize;
    params.mBackBufferWidth = uint32_t(size.x);
    params.mBackBufferHeight = uint32_t(size.y);
    mBackBufferWidth = params.mBackBufferWidth;
    mBackBufferHeight = params.mBackBufferHeight;
    // The back buffer gets an alpha channel when the desktop is 32-bit; with another desktop
    // format the default of PresentParams stands.
    if (display.mFormat == Gfx::eFormatX8R8G8B8 || display.mFormat == Gfx::eFormatA8R8G8B8)
        params.mBackBufferFormat = Gfx::eFormatA8R8G8B8;
    params.mBackBufferCount = 1;
    params.mSwapEffect = Gfx::SwapEffect::Discard;
    params.mpWindow = mhWnd;
    params.mbWindowed = mbWindowed;
    params.mbAutoDepthStencil = true;
    params.mAutoDepthStencilFormat = Gfx::eFormatD24S8;
    // The depth buffer's contents are undefined after each Present, so no pass may count on depth
    // left over from the previous frame.
    params.mFlags = Gfx::ePresentDiscardDepthStencil;
    // A windowed device presents without waiting; a full-screen one waits for the vertical
    // refresh.
    params.mInterval = mbWindowed ? Gfx::PresentInterval::Immediate : Gfx::PresentInterval::One;
    ConsoleLog(2) << "sBackbufferWidth" << "=" << int(params.mBackBufferWidth) << "," << "sBackbufferHeight" << "="
                  << int(params.mBackBufferHeight) << "," << "\n";

    const bool vertexShaders = caps.mVertexShaderVersion >= Gfx::ShaderVersion(1, 1);
    mbSoftwareVertexProcessing = !vertexShaders || forceSoftware;
    if (mbSoftwareVertexProcessing)
        ConsoleLog(0) << "Display adapter does not support vertex shaders. Using software processing.\n";

    // Gamma-correct output needs conversion both ways: writing to the back buffer format and
    // reading each of the five texture formats below. A single missing one turns it off, since
    // textures read without conversion but written with it would come out too bright.
    mbSRGBWrite = false;
    if (gammaRequested
        && Gfx::Succeeded(spDriver->CheckDeviceFormat(adapter, display.mFormat, Gfx::eUsageQuerySRGBWrite,
                                                      Gfx::ResourceKind::Texture, params.mBackBufferFormat))) {
        bool readable = true;
        for (uint32_t format : {Gfx::eFormatDXT1, Gfx::eFormatDXT3, Gfx::eFormatDXT5, Gfx::eFormatA8R8G8B8,
                                Gfx::eFormatX8R8G8B8}) {
            if (!Gfx::Succeeded(spDriver->CheckDeviceFormat(adapter, display.mFormat, Gfx::eUsageQuerySRGBRead,
                                                            Gfx::ResourceKind::Texture, format))) {
                readable = false;
                break;
            }
        }
        mbSRGBWrite = readable;
    }

    // Must come before the reset or creation, because it writes the multisample type and quality
    // into params.
    mMultisampleQuality =
        ChooseMultisample(*spDriver, adapter, params, !mbSoftwareVertexProcessing, mbWindowed);

    if (spDevice) {
        spDevice->SetSoftwareVertexProcessing(mbSoftwareVertexProcessing);
        Z4RenderResource::ReleaseAllDeviceObjects();
        // Everything that holds a device surface lets go before the reset.
        mDepthStencilStack.clear();
        const Gfx::Result reset = spDevice->Reset(params);
        if (reset == Gfx::Result::DeviceLost) {
            // Lost again meanwhile: the next Present retries.
            mbDeviceValid = false;
            return false;
        }
        // A failure other than a lost device is taken as final: the device and driver are dropped,
        // and Present then returns at once because spDevice is null.
        if (reset != Gfx::Result::Ok) {
            ConsoleLog(0) << "Failed to reset the render device (" << Gfx::ResultName(reset) << ")\n";
            GiveUpDevice();
            return false;
        }
    } else {
        // A mixed device can switch between hardware and software vertex processing, which is what
        // lets the "force software" preference work on capable hardware through the call below.
        // Without the FPU flag, Direct3D would lower the calling thread's floating-point precision
        // to single.
        const uint32_t flags = vertexShaders ? Gfx::eCreateMixedVertexProcessing | Gfx::eCreateFpuPreserve
                                             : Gfx::eCreateSoftwareVertexProcessing | Gfx::eCreateFpuPreserve;
        const Gfx::Result created = spDriver->CreateDevice(adapter, mhWnd, flags, params, spDevice);
        // The driver is kept here, so a later Initialize can try the creation again.
        if (created != Gfx::Result::Ok || !spDevice) {
            spDevice.reset();
            String text("Failed to create D3D device! (");
            text += CreationFailureText(created);
            ConsoleLog(0) << text;
            return false;
        }
        spDevice->SetSoftwareVertexProcessing(mbSoftwareVertexProcessing);
        // Done on creation only; a reset leaves the registered callbacks in place.
        if (prefs != nullptr)
            RegisterKeyCallbacks(prefs);
    }
    // The back end may have settled a size of its own (a window's).
    mBackBufferWidth = spDevice->GetPresentParams().mBackBufferWidth;
    mBackBufferHeight = spDevice->GetPresentParams().mBackBufferHeight;

    // A reset puts render states back to their defaults, so this has to be set again each time.
    // The default render target was dropped by ReleaseDeviceDependents and is likewise taken anew.
    spDevice->SetRenderState(Gfx::RenderState::SRGBWriteEnable, mbSRGBWrite ? 1 : 0);
    SaveDefaultRenderTarget();

    mbForcedLowQuality = false;
    // Both operations must be present, hence the comparison with the whole mask instead of a test
    // for non-zero. The outcome is kept apart from mbLowQualityRender, which holds the player's
    // preference.
    const uint32_t neededOps = Gfx::eTexOpCapModulate2X | Gfx::eTexOpCapModulateAlphaAddColor;
    if (!(caps.mMaxTextureBlendStages >= 4 && caps.mMaxSimultaneousTextures >= 4
          && (caps.mTextureOpCaps & neededOps) == neededOps)) {
        mbForcedLowQuality = true;
        ConsoleLog(0) << "Forcing low quality render mode because of the video hardware caps\n";
    }

    auto textureFormat = [&](uint32_t format) {
        return Gfx::Succeeded(
            spDriver->CheckDeviceFormat(caps.mAdapter, display.mFormat, 0, Gfx::ResourceKind::Texture, format));
    };
    // Tries the bump formats from richest to plainest. A format counts only if the device has both
    // the matching texture operation and support for the format itself; if none qualifies, an
    // ordinary colour format is used.
    const bool luminance = caps.mTextureOpCaps & Gfx::eTexOpCapBumpEnvMapLuminance;
    if (luminance && textureFormat(Gfx::eFormatX8L8V8U8))
        mBumpMapFormat = Gfx::eFormatX8L8V8U8;
    else if (luminance && textureFormat(Gfx::eFormatL6V5U5))
        mBumpMapFormat = Gfx::eFormatL6V5U5;
    else if ((caps.mTextureOpCaps & Gfx::eTexOpCapBumpEnvMap) && textureFormat(Gfx::eFormatV8U8))
        mBumpMapFormat = Gfx::eFormatV8U8;
    else
        mBumpMapFormat = Gfx::eFormatX8R8G8B8;

    // The level tested is the one already lowered by CheckShaderCaps, so pixel shaders 3.0 beside
    // vertex shaders 2.0 give level 2 and plain linear filtering.
    if (mPixelShaderLevel >= 3) {
        mMinFilter = (caps.mTextureFilterCaps & Gfx::eFilterCapMinAnisotropic) ? Gfx::eFilterAnisotropic
                                                                              : Gfx::eFilterLinear;
        mMagFilter = (caps.mTextureFilterCaps & Gfx::eFilterCapMagAnisotropic) ? Gfx::eFilterAnisotropic
                                                                              : Gfx::eFilterLinear;
    } else {
        mMinFilter = Gfx::eFilterLinear;
        mMagFilter = Gfx::eFilterLinear;
    }
    mMipFilter = (caps.mTextureFilterCaps & Gfx::eFilterCapMipLinear) ? Gfx::eFilterLinear : Gfx::eFilterPoint;
    if (mMinFilter == Gfx::eFilterAnisotropic || mMagFilter == Gfx::eFilterAnisotropic) {
        // Anisotropy is capped at 4 even where the hardware allows more: a maximum of 16 gives 4,
        // a maximum of 2 stays 2.
        for (uint32_t sampler = 0; sampler < 16; ++sampler)
            spDevice->SetSamplerState(sampler, Gfx::SamplerState::MaxAnisotropy, std::min(caps.mMaxAnisotropy, 4u));
    }

    // Starts again from the base table on each call, so nothing carries over from an earlier
    // device. Entries 2 and 4 change only when both signed short types are supported, and entry 5
    // only when both unsigned ones are.
    static constexpr int32_t kComponentFormats[7] = {0, 1, 1, 3, 1, 1, 1};
    std::copy(std::begin(kComponentFormats), std::end(kComponentFormats), mVertexComponentFormat);
    if (mVertexShaderLevel >= 2) {
        const uint32_t shorts = Gfx::eDeclCapShort2N | Gfx::eDeclCapShort4N;
        const uint32_t ushorts = Gfx::eDeclCapUShort2N | Gfx::eDeclCapUShort4N;
        if ((caps.mDeclTypes & shorts) == shorts) {
            mVertexComponentFormat[2] = 4;
            mVertexComponentFormat[4] = 4;
        }
        if ((caps.mDeclTypes & ushorts) == ushorts)
            mVertexComponentFormat[5] = 5;
    }

    // Runs once, so that a reset doesn't overwrite quality settings changed since the start.
    // Emulated vertex shaders start at level 3, a single processor at 4, and anything else at 5.
    if (!sbFirstInitializeDone) {
        sbFirstInitializeDone = true;
        mFXShadowQuality = 2;
        Z4EffectTypes::SetQualityLevel(mbVertexShadersEmulated ? 3 : OS::GetProcessorCount() < 2 ? 4 : 5);
    }
    // After the first quality level: games without the "NormalMap3Lights"
    // probe binaries (the demo) start at the best technique without a
    // failed load per technique.
    Z4EffectManager::Initialize();
    Z4HlslEffect_D3D::InvalidateStageCaches();

    // The window hooks are optional function pointers, so each is tested before its call.
    RenderEngine& engine = RenderEngine::Get();
    if (mbWindowed) {
        if (engine.mpRestoreWindowPosition != nullptr)
            engine.mpRestoreWindowPosition();
        if (engine.mpSetWindowClientSize != nullptr)
            engine.mpSetWindowClientSize(int32_t(mWindowSize.x), int32_t(mWindowSize.y));
    }
    // Direct3D turns fixed-function lighting on by default, and a reset brings that default back.
    spDevice->SetRenderState(Gfx::RenderState::Lighting, 0);
    if (engine.mpSetGameDataDirectoryCurrent != nullptr)
        engine.mpSetGameDataDirectoryCurrent();
    spDevice->EvictManagedResources();
    // The full-screen switch itself is the game window's (its third frame
    // and its toggle); the device gives it the frame to go with it.
    if (!mbWindowed)
        SetFullScreenStyles();

    if (mbForceAspectRatio)
        SetLetterboxViewport();

    // Counterpart of ReleaseDeviceDependents: the passes and the render target cache come back
    // here, now that the device and its final back buffer size are settled.
    CreatePassDefinitions();
    RenderTargetCache::Get().Setup();
    InitStaticResources();

    // States were set straight on the device above, and a reset changes them too, so cached values
    // no longer match it. Keeping them could make a needed state change look redundant.
    InvalidateRenderStateCache();
    // Clears the request that led here along with any raised while this ran, for instance by a
    // preference written above. Left set, it would make the next Present reset the device all over
    // again.
    mbResetPending = false;
    mbDeviceValid = true;
    mbDeviceReady = true;
    if (engine.mpDeviceReady != nullptr)
        engine.mpDeviceReady();
    return true;
}

// ---- Present ----------------------------------------------------------------------

void RenderDevice::Present()
{
    if (!spDevice)
        return;
    // While the device is valid, frames are shown until one reports it lost. After that nothing is
    // presented; each call polls instead, and once the device can be reset, mbResetPending is
    // raised and the block below rebuilds it in the same call.
    if (mbDeviceValid) {
        if (spDevice->Present() == Gfx::Result::DeviceLost)
            mbDeviceValid = false;
    } else if (spDevice->TestCooperativeLevel() == Gfx::Result::DeviceNotReset) {
        mbResetPending = true;
        mbDeviceValid = true;
    }
    if (mbResetPending && spDevice) {
        // Asked again because the request may also come from a changed preference, where the
        // device is fine and the level is Ok. If the device is still lost, the request stays
        // pending and a later Present tries again.
        const Gfx::Result level = spDevice->TestCooperativeLevel();
        if (level == Gfx::Result::DeviceNotReset || level == Gfx::Result::Ok)
            Initialize(mhWnd);
    }
}

// ---- Shutdown ---------------------------------------------------------------------

void RenderDevice::GiveUpDevice()
{
    // What holds device objects goes before the device; a later device makes
    // its own static resources.
    ReleaseDeviceDependents();
    ReleaseStaticResources();
    mDepthStencilStack.clear();
    Z4RenderResource::ReleaseAllDeviceObjects();
    // Noted before the pointer is cleared: the message and error box appear only when a running
    // device is lost, not when Initialize gives up before creating one.
    const bool hadDevice = spDevice != nullptr;
    spDevice.reset();
    // Goes after the device it created. The next Initialize then reads the back-end settings
    // again.
    spDriver.reset();
    mbDeviceReady = false;
    // Flags return to the state a new device expects; mbDeviceValid left false would make Present
    // poll instead of showing frames.
    mbDeviceValid = true;
    mbResetPending = false;
    mbInScene = false;
    mbFrameViewportSet = false;
    if (hadDevice) {
        ConsoleLog(0, "Render") << "The render device is gone; running without one.\n";
        if (RenderEngine::Get().mpShowGraphicsErrorBox != nullptr)
            RenderEngine::Get().mpShowGraphicsErrorBox();
    }
}

std::string RenderDevice::GetAdapterDescription()
{
    return spDevice ? spDevice->GetAdapterDescription() : std::string();
}

void RenderDevice::ReleaseResourcesForReset()
{
    RenderTargetCache::Get().ReleaseAllTargets();
}

// The effect manager goes first, while the device still exists. The window handle, the sizes and
// mbResetPending are left alone, so a later Initialize with a null window reuses the old one.
bool RenderDevice::Shutdown()
{
    Z4EffectManager::Shutdown();
    ReleaseDeviceDependents();
    ReleaseStaticResources();
    mDepthStencilStack.clear();
    spDevice.reset();
    spDriver.reset();
    mbDeviceReady = false;
    mbInScene = false;
    mbFrameViewportSet = false;
    return true;
}

// Shutdown handles the objects; the rest puts the static settings back to fixed values, so that
// one test's preferences or caps don't leak into the next.
void RenderDevice::ResetForTests()
{
    Shutdown();
    mhWnd = nullptr;
    mbDeviceValid = true;
    mbResetPending = false;
    mbWindowed = false;
    mWindowSize = Vector2(800.0f, 450.0f);
    mFullscreenSize = Vector2(1024.0f, 768.0f);
    mBackBufferWidth = 800;
    mBackBufferHeight = 450;
    mbSoftwareVertexProcessing = false;
    mVertexShaderLevel = 0;
    mPixelShaderLevel = 0;
    mbVertexShadersEmulated = false;
    mbSRGBWrite = false;
    mbForcedAlphaEnablesZWrites = false;
    mbLegacyLightLimits = true;
    mbFXAntiAliasing = false;
    mbLowQualityRender = false;
    mbForcedLowQuality = false;
    mTextureQuality = 0;
    mMultisampleQuality = 0;
    mClearColor = Color(0.0f, 0.0f, 0.0f, 0.0f);
    mbForceAspectRatio = false;
    mForcedAspectRatio = 16.0f / 9.0f;
    mbLetterboxScene = true;
    mFXShadowQuality = 1;
    mbColourWritesOff = false;
    mbRenderingEnabled = true;
    mbAfterEffectsEnabled = true;
    mSelectDimAmount = 0.0f;
    mbLightsRadiusForDistances = false;
    // Lets the next Initialize choose the starting quality level again, and raise mFXShadowQuality
    // from the 1 set above to 2.
    sbFirstInitializeDone = false;
    InvalidateRenderStateCache();
}
