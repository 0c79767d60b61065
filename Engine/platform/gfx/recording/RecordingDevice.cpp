/*
 * A graphics device that rasterizes nothing: it checks calls against the state it holds, updates
 * that state and writes trace lines with the arguments and outcome. Draws are only validated,
 * while clears, stretches and read-backs do change the pixels of the recording surfaces. Created
 * objects go out as shared pointers, and those of the default pool are also tracked weakly so that
 * Reset can refuse while one is alive. Loss is a small state machine: Present enters it,
 * TestCooperativeLevel moves it on to the waiting-for-reset state, and a successful Reset ends it.
 * The shared control block scripts when a loss or a failed reset happens and lists the formats
 * that can be created.
 */
#include "platform/gfx/recording/RecordingDevice.h"

#include "platform/os/OsFormat.h"
#include "platform/os/OsWarnings.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

namespace Gfx {
namespace {

// Indexed by the numeric value of RenderState, so the order must follow the enum. The assert below
// catches a missing or extra name, but not two names that changed places.
const char* const kRenderStateNames[] = {
    "ZEnable", "ZWriteEnable", "ZFunc", "FillMode", "AlphaTestEnable", "AlphaRef", "AlphaFunc",
    "AlphaBlendEnable", "SrcBlend", "DestBlend", "BlendOp", "SeparateAlphaBlendEnable", "SrcBlendAlpha",
    "DestBlendAlpha", "BlendOpAlpha", "BlendFactor", "CullMode", "ColorWriteEnable", "StencilEnable",
    "StencilFail", "StencilZFail", "StencilPass", "StencilFunc", "StencilRef", "StencilMask", "StencilWriteMask",
    "SRGBWriteEnable", "Lighting", "FogEnable", "FogColor", "ScissorTestEnable", "DepthBias",
    "SlopeScaleDepthBias",
};
static_assert(std::size(kRenderStateNames) == size_t(RenderState::Count));

// Same rule as above: the position in the array is the SamplerState value, and the assert checks
// the length alone.
const char* const kSamplerStateNames[] = {
    "AddressU", "AddressV", "AddressW", "BorderColor", "MagFilter", "MinFilter", "MipFilter", "MipMapLodBias",
    "MaxMipLevel", "MaxAnisotropy", "SRGBTexture",
};
static_assert(std::size(kSamplerStateNames) == size_t(SamplerState::Count));

const char* const kStageStateNames[] = {
    "ColorOp", "ColorArg1", "ColorArg2", "AlphaOp", "AlphaArg1", "AlphaArg2", "TexCoordIndex",
    "TextureTransformFlags",
};
static_assert(std::size(kStageStateNames) == size_t(TextureStageState::Count));

// Entry 0 is an empty placeholder, so the named primitive types start at 1. The draw calls clamp
// the index to 6, the last entry, before they read the array.
const char* const kPrimitiveNames[] = {"", "PointList", "LineList", "LineStrip", "TriangleList", "TriangleStrip",
                                       "TriangleFan"};

// The return after the switch serves a value outside the enumerators, which a cast can produce, so
// the trace gets a valid string whatever comes in.
const char* PoolName(Pool pool)
{
    switch (pool) {
    case Pool::Default: return "default";
    case Pool::Managed: return "managed";
    case Pool::SystemMem: return "systemmem";
    }
    return "default";
}

const char* IntervalName(PresentInterval interval)
{
    switch (interval) {
    case PresentInterval::Default: return "default";
    case PresentInterval::One: return "one";
    case PresentInterval::Immediate: return "immediate";
    }
    return "default";
}

// Surfaces print through TraceName instead of the plain id that NameOf gives. Both a null pointer
// and a surface of another class end up as "null", because the dynamic_cast yields null for
// either.
std::string Name(const Surface* surface)
{
    const auto* recording = dynamic_cast<const RecordingSurface*>(surface);
    return recording != nullptr ? recording->TraceName() : "null";
}

// Works for any recording class with GetId; id 5 prints as "#5". Callers pass the result of a
// dynamic_cast, so an object of a foreign class prints as "null" too.
template <class Object>
std::string NameOf(const Object* object)
{
    // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
    GCC_WRONG_WARNING_BEGIN("-Wrestrict")
    return object != nullptr ? "#" + std::to_string(object->GetId()) : "null";
    GCC_WRONG_WARNING_END
}

std::string TextureName(const Texture* texture)
{
    return NameOf(dynamic_cast<const RecordingTexture*>(texture));
}

std::string RectText(const Rect& rect)
{
    return std::to_string(rect.mLeft) + "," + std::to_string(rect.mTop) + "," + std::to_string(rect.mRight) + ","
           + std::to_string(rect.mBottom);
}

// The %g format drops trailing zeros, so 1.0f is traced as "1" and 0.5f as "0.5". It keeps six
// significant digits, so two floats that differ only beyond that look the same in a trace.
std::string Number(float value)
{
    char text[32];
    OS::FormatC(text, sizeof text, "%g", double(value));
    return text;
}

// The count is in single values, not registers: callers with four-component registers pass count *
// 4. Values are parted by one space with none at the ends, and a count of 0 gives an empty string
// without reading data.
template <class T>
std::string Values(const T* data, uint32_t count)
{
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            text += ' ';
        // The branch is chosen at compile time, so floats go through Number and do not get the
        // fixed six decimals of std::to_string.
        if constexpr (std::is_floating_point_v<T>)
            text += Number(data[i]);
        else
            text += std::to_string(data[i]);
    }
    return text;
}

}

// Prints the parameters exactly as passed. Reset hands in the caller's values, so a back buffer
// count of 0 shows as 0 in the trace even though the device then works with 1. The depth format is
// replaced by "none" when no automatic depth buffer is asked for.
std::string PresentParamsText(const PresentParams& params)
{
    char text[256];
    OS::FormatC(text, sizeof text,
                "%ux%u %s count=%u multisample=%u/%u windowed=%d depth=%s flags=0x%x interval=%s",
                params.mBackBufferWidth, params.mBackBufferHeight, FormatName(params.mBackBufferFormat),
                params.mBackBufferCount, params.mMultiSampleType, params.mMultiSampleQuality,
                params.mbWindowed ? 1 : 0, params.mbAutoDepthStencil ? FormatName(params.mAutoDepthStencilFormat) : "none",
                params.mFlags, IntervalName(params.mInterval));
    return text;
}

namespace {

// " #5" after a creation's result; nothing when nothing was made.
std::string MadeText(uint32_t id)
{
    // Id 0 means that nothing was made, so the creation methods start with id 0 and overwrite it
    // on success alone. The counter must therefore not hand out 0 for a real object.
    return id != 0 ? " #" + std::to_string(id) : std::string();
}

// Borrows the pointer without taking ownership, so it is valid only while the SurfacePtr lives.
// Null stands for both an empty pointer and a surface that is not a recording one, and callers
// must test for it.
RecordingSurface* AsRecording(const SurfacePtr& surface)
{
    return dynamic_cast<RecordingSurface*>(surface.get());
}

} // namespace

RecordingDevice::RecordingDevice(std::shared_ptr<RecordingControl> control, const Caps& caps,
                                 const PresentParams& params)
    : mpControl(std::move(control)), mCaps(caps), mParams(params)
{
    // Each register takes four floats. The vertex table has at least 256 registers even when the
    // caps report fewer, so caps of 96 still give 256 * 4 = 1024 floats; caps above 256 enlarge
    // it.
    mVertexConstants.assign(size_t(std::max(caps.mMaxVertexShaderConsts, 256u)) * 4, 0.0f);
    // 224 registers of four floats, 896 in all, whatever the caps say. StoreFloats takes its limit
    // from the table size, so changing this number also changes which calls are refused.
    mPixelConstants.assign(224 * 4, 0.0f);
    // Must come before ResetStates, which binds the back buffer and automatic depth surface made
    // here as target 0 and depth target.
    SetUpBackBuffer();
    ResetStates();
}

RecordingDevice::~RecordingDevice()
{
    // Runs in the destructor body, before the members are destroyed, so this line precedes the
    // release of whatever the device still has bound.
    Trace().Add("ReleaseDevice");
}

// Builds new surfaces from mParams, so the parameters must be up to date before the call. The old
// surfaces live on if someone else still holds them, which is why Reset checks for that first.
// Neither surface goes through Track, so LiveDefaultObjects does not count them.
void RecordingDevice::SetUpBackBuffer()
{
    SurfaceDesc desc;
    desc.mFormat = mParams.mBackBufferFormat;
    desc.mUsage = eUsageRenderTarget;
    desc.mMultiSampleType = mParams.mMultiSampleType;
    desc.mMultiSampleQuality = mParams.mMultiSampleQuality;
    desc.mWidth = mParams.mBackBufferWidth;
    desc.mHeight = mParams.mBackBufferHeight;
    mpBackBuffer = std::make_shared<RecordingSurface>(NextId(), desc, TraceShared());
    // Dropped first, so that parameters without automatic depth leave no depth surface over from
    // the earlier set.
    mpAutoDepth.reset();
    if (mParams.mbAutoDepthStencil) {
        // The description is reused, so the depth surface has the same size and multisampling as
        // the back buffer; only format and usage differ.
        desc.mFormat = mParams.mAutoDepthStencilFormat;
        desc.mUsage = eUsageDepthStencil;
        mpAutoDepth = std::make_shared<RecordingSurface>(NextId(), desc, TraceShared());
    }
}

std::string RecordingDevice::BackBufferText() const
{
    return "(back buffer " + mpBackBuffer->TraceName() + (mpAutoDepth ? ", depth " + mpAutoDepth->TraceName() : "")
           + ")";
}

// Puts states, bindings, viewport and scene flag back to their defaults, for a new device and at
// the end of each Reset. The shader constant tables are not touched and keep their contents.
void RecordingDevice::ResetStates()
{
    // Zero is the default for the states not listed below, such as AlphaBlendEnable or FogEnable.
    // Only defaults other than zero need a line, plus ZEnable, which is 1 just when the device
    // made its own depth buffer.
    mRenderStates.fill(0);
    auto set = [this](RenderState state, uint32_t value) { mRenderStates[size_t(state)] = value; };
    set(RenderState::ZEnable, mParams.mbAutoDepthStencil ? 1 : 0);
    set(RenderState::ZWriteEnable, 1);
    set(RenderState::ZFunc, eCmpLessEqual);
    set(RenderState::FillMode, eFillSolid);
    set(RenderState::AlphaFunc, eCmpAlways);
    set(RenderState::SrcBlend, eBlendOne);
    set(RenderState::DestBlend, eBlendZero);
    set(RenderState::BlendOp, eBlendOpAdd);
    set(RenderState::SrcBlendAlpha, eBlendOne);
    set(RenderState::DestBlendAlpha, eBlendZero);
    set(RenderState::BlendOpAlpha, eBlendOpAdd);
    set(RenderState::BlendFactor, 0xFFFFFFFF);
    set(RenderState::CullMode, eCullCCW);
    set(RenderState::ColorWriteEnable, 0xF);
    set(RenderState::StencilFail, eStencilKeep);
    set(RenderState::StencilZFail, eStencilKeep);
    set(RenderState::StencilPass, eStencilKeep);
    set(RenderState::StencilFunc, eCmpAlways);
    set(RenderState::StencilMask, 0xFFFFFFFF);
    set(RenderState::StencilWriteMask, 0xFFFFFFFF);
    set(RenderState::Lighting, 1);
    // Sampler states follow the same scheme: clear to 0, then write the ones with another default.
    // Every sampler gets the same set.
    for (auto& sampler : mSamplerStates) {
        sampler.fill(0);
        sampler[size_t(SamplerState::AddressU)] = eAddressWrap;
        sampler[size_t(SamplerState::AddressV)] = eAddressWrap;
        sampler[size_t(SamplerState::AddressW)] = eAddressWrap;
        sampler[size_t(SamplerState::MagFilter)] = eFilterPoint;
        sampler[size_t(SamplerState::MinFilter)] = eFilterPoint;
        sampler[size_t(SamplerState::MaxAnisotropy)] = 1;
    }
    for (auto& stage : mStageStates)
        stage.fill(0);
    mTextures = {};
    mRenderTargets = {};
    // After a Reset that succeeded this is the new back buffer; after one that failed it is the
    // old one, so target 0 is bound in both cases.
    mRenderTargets[0] = mpBackBuffer;
    mDepthStencil = mpAutoDepth;
    mStreams = {};
    mIndices.reset();
    mDeclaration.reset();
    mVertexShader.reset();
    mPixelShader.reset();
    // Covers the whole back buffer with a depth range of 0 to 1. The size comes from mParams,
    // which Reset replaces only on success.
    mViewport = {0, 0, mParams.mBackBufferWidth, mParams.mBackBufferHeight, 0.0f, 1.0f};
    mbInScene = false;
}

// Remembers default-pool objects without owning them. The shared_ptr<void> shares the reference
// count of the real object, so the weak entry expires exactly when the last owner lets go. Objects
// of other pools survive a reset and are not noted.
void RecordingDevice::Track(const std::shared_ptr<void>& object, Pool pool)
{
    if (pool == Pool::Default)
        mDefaultObjects.push_back(object);
}

// Drops the expired entries first, so the remaining size is the number of objects somebody still
// owns. The device's own bindings count as owners, so Reset clears them before it asks.
size_t RecordingDevice::LiveDefaultObjects()
{
    std::erase_if(mDefaultObjects, [](const std::weak_ptr<void>& object) { return object.expired(); });
    return mDefaultObjects.size();
}

// ---- Presenting and loss ----------------------------------------------------------

Result RecordingDevice::Present()
{
    // Counts every call, including those made while the device is lost, so the scripted present
    // number refers to calls and not to successful presents.
    ++mPresentCount;
    const uint32_t loseAt = mpControl->mProfile.mLoseDeviceAtPresent;
    // The loss comes either from the pending flag or at one chosen present: with
    // mLoseDeviceAtPresent at 3, the third call is the first to report DeviceLost. A value of 0
    // turns the second way off.
    if (mpControl->mbLossPending || (loseAt != 0 && mPresentCount == loseAt)) {
        // The request is used up even when the device is lost already, so it cannot cause a second
        // loss after the next reset.
        mpControl->mbLossPending = false;
        if (mLoss == Loss::None) {
            mLoss = Loss::Lost;
            // Copied at the moment of loss, so a later change in the control block does not alter
            // how long this loss lasts.
            mLostTests = mpControl->mLostTests;
        }
    }
    // A device that waits for its reset still answers DeviceLost here; only TestCooperativeLevel
    // tells the two states apart.
    const Result result = mLoss == Loss::None ? Result::Ok : Result::DeviceLost;
    Trace().Addf("Present -> %s", ResultName(result));
    return result;
}

// Plays the time a device stays lost. With mLostTests at 2, two calls return DeviceLost and the
// third returns DeviceNotReset; with 0 the first call already does. After that the answer stays
// DeviceNotReset until a Reset succeeds.
Result RecordingDevice::TestCooperativeLevel()
{
    Result result = Result::Ok;
    if (mLoss == Loss::Lost) {
        if (mLostTests > 0) {
            --mLostTests;
            result = Result::DeviceLost;
        } else {
            mLoss = Loss::NotReset;
        }
    }
    // Tested separately and not as an else, so the call that uses up the wait reports the new
    // state at once.
    if (mLoss == Loss::NotReset)
        result = Result::DeviceNotReset;
    Trace().Addf("TestCooperativeLevel -> %s", ResultName(result));
    return result;
}

// Releases the bindings, decides the result, and rebuilds the back buffer only on success. The
// states go back to their defaults whatever the result, so a caller must bind and set everything
// again even after a failure.
Result RecordingDevice::Reset(const PresentParams& params)
{
    // The device lets go of what it has bound, as a real reset does.
    mTextures = {};
    mRenderTargets = {};
    mDepthStencil.reset();
    mStreams = {};
    mIndices.reset();
    // Counted only after the bindings above are gone; otherwise a texture held by nothing but the
    // device would block the reset. Shaders and the vertex declaration can stay bound until
    // ResetStates because they are never tracked.
    const size_t live = LiveDefaultObjects();
    // A count of 1 is the device's own member. Anything above means that a caller kept a pointer,
    // for example from GetBackBuffer or GetRenderTarget; the device's target bindings were cleared
    // above and no longer add to it.
    const bool backBufferHeld = mpBackBuffer.use_count() > 1 || (mpAutoDepth && mpAutoDepth.use_count() > 1);
    Result result = Result::Ok;
    // The order decides which cause is reported. A device still in the lost state fails before the
    // scripted result is looked at, so that result stays in place for a later call. Once used, it
    // is exchanged for Ok and so applies to one reset.
    if (mLoss == Loss::Lost)
        result = Result::DeviceLost;
    else if (mpControl->mNextReset != Result::Ok)
        result = std::exchange(mpControl->mNextReset, Result::Ok);
    else if (live > 0 || backBufferHeld)
        result = Result::InvalidCall;
    if (result == Result::Ok) {
        // Unset values are filled in on the device's copy: an unknown format becomes the desktop
        // format and a count of 0 becomes 1. This has to happen before SetUpBackBuffer reads them.
        mParams = params;
        if (mParams.mBackBufferFormat == eFormatUnknown)
            mParams.mBackBufferFormat = mpControl->mProfile.mDesktop.mFormat;
        if (mParams.mBackBufferCount == 0)
            mParams.mBackBufferCount = 1;
        SetUpBackBuffer();
        mLoss = Loss::None;
    } else if (mLoss == Loss::None) {
        // A failed reset leaves the device waiting for another.
        mLoss = Loss::NotReset;
    }
    // Has to follow SetUpBackBuffer, since it binds the current back buffer and takes the viewport
    // size from the current parameters. It also closes an open scene.
    ResetStates();
    std::string line = "Reset " + PresentParamsText(params) + " -> " + ResultName(result);
    if (result == Result::Ok)
        line += " " + BackBufferText();
    else if (live > 0 || backBufferHeld)
        line += " (" + std::to_string(live) + " default-pool objects alive" + (backBufferHeld ? ", back buffer held" : "") + ")";
    Trace().Add(line);
    return result;
}

void RecordingDevice::SetSoftwareVertexProcessing(bool software)
{
    mbSoftwareVertexProcessing = software;
    Trace().Addf("SetSoftwareVertexProcessing %d", software ? 1 : 0);
}

void RecordingDevice::EvictManagedResources()
{
    Trace().Add("EvictManagedResources");
}

Result RecordingDevice::BeginScene()
{
    // A nested begin is reported as InvalidCall but the scene stays open, so a single EndScene
    // closes it.
    const Result result = mbInScene ? Result::InvalidCall : Result::Ok;
    mbInScene = true;
    Trace().Addf("BeginScene -> %s", ResultName(result));
    return result;
}

Result RecordingDevice::EndScene()
{
    // An end without a begin fails and changes nothing. Draws after this point are refused until
    // the next BeginScene.
    const Result result = mbInScene ? Result::Ok : Result::InvalidCall;
    mbInScene = false;
    Trace().Addf("EndScene -> %s", ResultName(result));
    return result;
}

// ---- States ---------------------------------------------------------------------

void RecordingDevice::SetRenderState(RenderState state, uint32_t value)
{
    // The check guards both the state array and the name table, which are indexed with the same
    // number. A refused state is traced by number, since it has no name.
    if (size_t(state) >= mRenderStates.size()) {
        Trace().Addf("SetRenderState %u %u -> InvalidCall", uint32_t(state), value);
        return;
    }
    mRenderStates[size_t(state)] = value;
    Trace().Addf("SetRenderState %s %u", kRenderStateNames[size_t(state)], value);
}

uint32_t RecordingDevice::GetRenderState(RenderState state) const
{
    // Reads leave no trace line. A state out of range reads as 0, which a caller cannot tell from
    // a state that is really 0.
    return size_t(state) < mRenderStates.size() ? mRenderStates[size_t(state)] : 0;
}

void RecordingDevice::SetSamplerState(uint32_t sampler, SamplerState state, uint32_t value)
{
    // Both indexes are checked before either array is touched. A refused call is traced with the
    // raw numbers and leaves the stored states as they were.
    if (sampler >= kMaxSamplers || size_t(state) >= size_t(SamplerState::Count)) {
        Trace().Addf("SetSamplerState %u %u %u -> InvalidCall", sampler, uint32_t(state), value);
        return;
    }
    mSamplerStates[sampler][size_t(state)] = value;
    Trace().Addf("SetSamplerState %u %s %u", sampler, kSamplerStateNames[size_t(state)], value);
}

uint32_t RecordingDevice::GetSamplerState(uint32_t sampler, SamplerState state) const
{
    if (sampler >= kMaxSamplers || size_t(state) >= size_t(SamplerState::Count))
        return 0;
    return mSamplerStates[sampler][size_t(state)];
}

void RecordingDevice::SetTextureStageState(uint32_t stage, TextureStageState state, uint32_t value)
{
    if (stage >= kMaxTextureStages || size_t(state) >= size_t(TextureStageState::Count)) {
        Trace().Addf("SetTextureStageState %u %u %u -> InvalidCall", stage, uint32_t(state), value);
        return;
    }
    mStageStates[stage][size_t(state)] = value;
    Trace().Addf("SetTextureStageState %u %s %u", stage, kStageStateNames[size_t(state)], value);
}

void RecordingDevice::SetTexture(uint32_t sampler, const TexturePtr& texture)
{
    if (sampler >= kMaxSamplers) {
        Trace().Addf("SetTexture %u -> InvalidCall", sampler);
        return;
    }
    // The device becomes a co-owner, so a bound texture outlives the caller's pointer until it is
    // replaced, unbound with null or released by Reset.
    mTextures[sampler] = texture;
    Trace().Addf("SetTexture %u %s", sampler, TextureName(texture.get()).c_str());
}

// ---- Resources ------------------------------------------------------------------

Result RecordingDevice::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                      uint32_t format, Pool pool, TexturePtr& out)
{
    // Cleared before any check, so a caller that ignores the result finds null and not an object
    // from an earlier call.
    out.reset();
    Result result = Result::Ok;
    // The usage picks the list the format must be in. Depth is tested first, so a usage with both
    // the depth and the render target bit is checked against the depth formats.
    const auto& formats = (usage & eUsageDepthStencil) ? mpControl->mProfile.mDepthFormats
                          : (usage & eUsageRenderTarget) ? mpControl->mProfile.mRenderTargetFormats
                                                         : mpControl->mProfile.mTextureFormats;
    // Bad arguments are sorted out before the format lookup, so a zero width with an unlisted
    // format gives InvalidCall and not NotAvailable. Render targets and depth textures must be in
    // the default pool, and managed textures cannot be dynamic.
    if (width == 0 || height == 0 || width > mCaps.mMaxTextureWidth || height > mCaps.mMaxTextureHeight
        || FormatBytes(format) == 0 || ((usage & (eUsageRenderTarget | eUsageDepthStencil)) && pool != Pool::Default)
        || (pool == Pool::Managed && (usage & eUsageDynamic)))
        result = Result::InvalidCall;
    else if (std::find(formats.begin(), formats.end(), format) == formats.end())
        result = Result::NotAvailable;
    uint32_t id = 0;
    if (result == Result::Ok) {
        // An id is taken only on success, so refused creations do not shift the numbers of the
        // objects made later.
        id = NextId();
        auto texture = std::make_shared<RecordingTexture>(id, width, height, levels, usage, format, pool, TraceShared());
        Track(texture, pool);
        out = texture;
    }
    Trace().Addf("CreateTexture %ux%u levels=%u usage=0x%x %s %s -> %s%s", width, height, levels, usage,
                 FormatName(format), PoolName(pool), ResultName(result),
                 MadeText(id).c_str());
    return result;
}

// Shared by the two target creations. Invalid arguments win over a missing format, so NotAvailable
// means that the rest of the request was acceptable.
Result RecordingDevice::Checked(bool valid, const std::vector<uint32_t>& formats, uint32_t format) const
{
    if (!valid)
        return Result::InvalidCall;
    return std::find(formats.begin(), formats.end(), format) != formats.end() ? Result::Ok : Result::NotAvailable;
}

// Makes the surface only when the caller's checks gave Ok, and clears the output in any case. The
// returned id, or 0 when nothing was made, goes straight into MadeText.
uint32_t RecordingDevice::MakeSurface(Result result, const SurfaceDesc& desc, SurfacePtr& out)
{
    out.reset();
    if (result != Result::Ok)
        return 0;
    auto surface = std::make_shared<RecordingSurface>(NextId(), desc, TraceShared());
    Track(surface, desc.mPool);
    out = surface;
    return surface->GetId();
}

Result RecordingDevice::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multiSampleType,
                                           uint32_t multiSampleQuality, bool lockable, SurfacePtr& out)
{
    // A multisampled target cannot be lockable; either property alone is accepted. Lockable is
    // otherwise only traced and not kept in the surface description.
    const bool valid = width != 0 && height != 0 && FormatBytes(format) != 0 && !(lockable && multiSampleType != 0);
    const Result result = Checked(valid, mpControl->mProfile.mRenderTargetFormats, format);
    const uint32_t id = MakeSurface(
        result, {format, eUsageRenderTarget, Pool::Default, multiSampleType, multiSampleQuality, width, height}, out);
    Trace().Addf("CreateRenderTarget %ux%u %s multisample=%u/%u lockable=%d -> %s%s", width, height,
                 FormatName(format), multiSampleType, multiSampleQuality, lockable ? 1 : 0, ResultName(result),
                 MadeText(id).c_str());
    return result;
}

Result RecordingDevice::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                                  uint32_t multiSampleType, uint32_t multiSampleQuality, bool discard,
                                                  SurfacePtr& out)
{
    // The format must be a depth format as well as be listed in the profile. The discard flag only
    // appears in the trace.
    const bool valid = width != 0 && height != 0 && IsDepthFormat(format);
    const Result result = Checked(valid, mpControl->mProfile.mDepthFormats, format);
    const uint32_t id = MakeSurface(
        result, {format, eUsageDepthStencil, Pool::Default, multiSampleType, multiSampleQuality, width, height}, out);
    Trace().Addf("CreateDepthStencilSurface %ux%u %s multisample=%u/%u discard=%d -> %s%s", width, height,
                 FormatName(format), multiSampleType, multiSampleQuality, discard ? 1 : 0, ResultName(result),
                 MadeText(id).c_str());
    return result;
}

Result RecordingDevice::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, uint32_t format, Pool pool,
                                                   SurfacePtr& out)
{
    // There is no profile list for plain surfaces, so the result is Ok or InvalidCall and never
    // NotAvailable. The managed pool is refused; a system memory surface is not tracked and so
    // does not hold up a reset.
    const bool valid = width != 0 && height != 0 && FormatBytes(format) != 0 && pool != Pool::Managed;
    const Result result = valid ? Result::Ok : Result::InvalidCall;
    const uint32_t id = MakeSurface(result, {format, eUsageNone, pool, 0, 0, width, height}, out);
    Trace().Addf("CreateOffscreenPlainSurface %ux%u %s %s -> %s%s", width, height, FormatName(format), PoolName(pool),
                 ResultName(result), MadeText(id).c_str());
    return result;
}

Result RecordingDevice::CreateVertexBuffer(uint32_t size, uint32_t usage, Pool pool, VertexBufferPtr& out)
{
    out.reset();
    // Refuses an empty buffer and a managed dynamic one, the same pool rule as for textures.
    const Result result = size == 0 || (pool == Pool::Managed && (usage & eUsageDynamic)) ? Result::InvalidCall
                                                                                          : Result::Ok;
    uint32_t id = 0;
    if (result == Result::Ok) {
        id = NextId();
        auto buffer = std::make_shared<RecordingVertexBuffer>(id, BufferDesc{size, usage, pool, eFormatUnknown},
                                                              TraceShared(), "VertexBuffer");
        Track(buffer, pool);
        out = buffer;
    }
    Trace().Addf("CreateVertexBuffer size=%u usage=0x%x %s -> %s%s", size, usage, PoolName(pool), ResultName(result),
                 MadeText(id).c_str());
    return result;
}

Result RecordingDevice::CreateIndexBuffer(uint32_t size, uint32_t usage, uint32_t format, Pool pool,
                                          IndexBufferPtr& out)
{
    out.reset();
    // Adds one check to those for vertex buffers: the index format must be one of the two accepted
    // ones.
    const Result result = size == 0 || (format != eFormatIndex16 && format != eFormatIndex32)
                                  || (pool == Pool::Managed && (usage & eUsageDynamic))
                              ? Result::InvalidCall
                              : Result::Ok;
    uint32_t id = 0;
    if (result == Result::Ok) {
        id = NextId();
        auto buffer = std::make_shared<RecordingIndexBuffer>(id, BufferDesc{size, usage, pool, format}, TraceShared(),
                                                             "IndexBuffer");
        Track(buffer, pool);
        out = buffer;
    }
    Trace().Addf("CreateIndexBuffer size=%u usage=0x%x %s %s -> %s%s", size, usage, FormatName(format),
                 PoolName(pool), ResultName(result), MadeText(id).c_str());
    return result;
}

// Copies the elements up to the end marker, a stream number of 0xFF, or up to count, whichever
// comes first. In the trace an element is stream:offset:type:usage:index, so "0:12:2:3:0" is
// stream 0 at offset 12. An empty list is accepted, a null pointer is not.
Result RecordingDevice::CreateVertexDeclaration(const VertexElement* elements, size_t count,
                                                VertexDeclarationPtr& out)
{
    out.reset();
    std::vector<VertexElement> list;
    std::string text;
    Result result = elements == nullptr ? Result::InvalidCall : Result::Ok;
    // The index is compared with count before the element is read, so an array without an end
    // marker is not read past its end. The first bad element stops the loop through result.
    for (size_t i = 0; result == Result::Ok && i < count && elements[i].mStream != 0xFF; ++i) {
        const VertexElement& element = elements[i];
        if (element.mType >= DeclType::Unused || element.mStream >= kMaxStreams)
            result = Result::InvalidCall;
        // A bad element is still added and written to the text, so the trace shows which one was
        // refused. The list itself is then dropped, because no declaration is made.
        list.push_back(element);
        // GCC 12 sees an overlap in std::string where none can be (OsWarnings.h).
        GCC_WRONG_WARNING_BEGIN("-Wrestrict")
        text += " " + std::to_string(element.mStream) + ":" + std::to_string(element.mOffset) + ":"
                + std::to_string(unsigned(element.mType)) + ":" + std::to_string(unsigned(element.mUsage)) + ":"
                + std::to_string(unsigned(element.mUsageIndex));
        GCC_WRONG_WARNING_END
    }
    uint32_t id = 0;
    if (result == Result::Ok) {
        id = NextId();
        // Not tracked: a declaration has no pool and may stay alive across a reset.
        out = std::make_shared<RecordingVertexDeclaration>(id, std::move(list));
    }
    Trace().Addf("CreateVertexDeclaration%s -> %s%s", text.c_str(), ResultName(result),
                 MadeText(id).c_str());
    return result;
}

namespace {

// A shader from its token stream, refused above the device's shader model.
template <class Kind>
Result CreateShader(RecordingTrace& trace, uint32_t& nextId, const uint32_t* tokens, size_t tokenCount,
                    uint32_t supported, std::shared_ptr<Kind>& out)
{
    constexpr bool pixel = std::is_same_v<Kind, PixelShader>;
    out.reset();
    // The version holds the major number above the low byte and the minor number in it, so 0x0200
    // is traced as 2_0. A plain comparison with the supported version therefore orders them
    // correctly, and 0 marks a stream that is refused.
    const uint32_t version = ShaderStreamVersion(tokens, tokenCount, pixel);
    const Result result = version == 0 || version > supported ? Result::InvalidCall : Result::Ok;
    uint32_t id = 0;
    if (result == Result::Ok) {
        id = nextId++;
        // The tokens are copied, so the caller may free its array after the call. The copy is made
        // only once the version was accepted.
        out = std::make_shared<RecordingShader<Kind>>(id, std::vector<uint32_t>(tokens, tokens + tokenCount));
    }
    trace.Addf("Create%sShader %s_%u_%u tokens=%zu -> %s%s", pixel ? "Pixel" : "Vertex", pixel ? "ps" : "vs",
               version >> 8, version & 0xFF, tokenCount, ResultName(result), MadeText(id).c_str());
    return result;
}

} // namespace

Result RecordingDevice::CreateVertexShader(const uint32_t* tokens, size_t tokenCount, VertexShaderPtr& out)
{
    // The id counter goes in by reference because the helper is a free function; the shader takes
    // its number from the shared control block.
    return CreateShader(Trace(), mpControl->mNextId, tokens, tokenCount, mCaps.mVertexShaderVersion, out);
}

Result RecordingDevice::CreatePixelShader(const uint32_t* tokens, size_t tokenCount, PixelShaderPtr& out)
{
    return CreateShader(Trace(), mpControl->mNextId, tokens, tokenCount, mCaps.mPixelShaderVersion, out);
}

Result RecordingDevice::CreateQuery(QueryType type, QueryPtr& out)
{
    out.reset();
    // Occlusion is the one query type on offer; others get NotAvailable and a null pointer.
    const Result result = type == QueryType::Occlusion ? Result::Ok : Result::NotAvailable;
    uint32_t id = 0;
    if (result == Result::Ok) {
        id = NextId();
        auto query = std::make_shared<RecordingQuery>(id, TraceShared());
        // Tracked as a default-pool object, so a query that is still held makes Reset fail just
        // like a texture would.
        Track(query, Pool::Default);
        out = query;
    }
    Trace().Addf("CreateQuery %u -> %s%s", uint32_t(type), ResultName(result),
                 MadeText(id).c_str());
    return result;
}

// ---- Shaders ----------------------------------------------------------------------

void RecordingDevice::SetVertexShader(const VertexShaderPtr& shader)
{
    // Null is allowed and unbinds the shader. The pointer is stored as given; the cast below
    // serves only to find the id for the trace.
    mVertexShader = shader;
    Trace().Addf("SetVertexShader %s",
                 NameOf(dynamic_cast<const RecordingShader<VertexShader>*>(shader.get())).c_str());
}

void RecordingDevice::SetPixelShader(const PixelShaderPtr& shader)
{
    mPixelShader = shader;
    Trace().Addf("SetPixelShader %s", NameOf(dynamic_cast<const RecordingShader<PixelShader>*>(shader.get())).c_str());
}

namespace {

// Copies count registers of four floats into the constant table; false when
// they do not fit.
bool StoreFloats(std::vector<float>& table, uint32_t start, const float* data, uint32_t count)
{
    // The table size in registers is the limit: with 224 registers, start 220 and count 4 just
    // fit, while start 221 does not. The copy is all or nothing, so a range that overhangs changes
    // no register.
    if (data == nullptr || size_t(start) + count > table.size() / 4)
        return false;
    std::copy(data, data + size_t(count) * 4, table.begin() + ptrdiff_t(start) * 4);
    return true;
}

} // namespace

void RecordingDevice::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    // Stored before the trace is considered, so the table is right even when no trace is kept.
    const bool stored = StoreFloats(mVertexConstants, start, data, count);
    // The values are formatted only for a trace that is kept: a frame sets
    // thousands of them.
    if (Trace().IsKept())
        Trace().Addf("SetVertexShaderConstantF %u [%s]%s", start, stored ? Values(data, count * 4).c_str() : "",
                     stored ? "" : " -> InvalidCall");
}

void RecordingDevice::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count)
{
    const bool stored = StoreFloats(mPixelConstants, start, data, count);
    // Values runs only when the data was stored, so null data is never read. The string it returns
    // lives to the end of the whole call expression, so its c_str() must not be saved in a
    // variable first.
    if (Trace().IsKept())
        Trace().Addf("SetPixelShaderConstantF %u [%s]%s", start, stored ? Values(data, count * 4).c_str() : "",
                     stored ? "" : " -> InvalidCall");
}

// Integer constants are traced but not stored, and the range is not checked. Each register has
// four values, hence count * 4.
void RecordingDevice::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    if (Trace().IsKept())
        Trace().Addf("SetVertexShaderConstantI %u [%s]", start, data != nullptr ? Values(data, count * 4).c_str() : "");
}

void RecordingDevice::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    // A bool register is a single value, so count is passed on without the factor of four that the
    // integer registers need.
    if (Trace().IsKept())
        Trace().Addf("SetVertexShaderConstantB %u [%s]", start, data != nullptr ? Values(data, count).c_str() : "");
}

void RecordingDevice::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count)
{
    if (Trace().IsKept())
        Trace().Addf("SetPixelShaderConstantI %u [%s]", start, data != nullptr ? Values(data, count * 4).c_str() : "");
}

void RecordingDevice::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count)
{
    if (Trace().IsKept())
        Trace().Addf("SetPixelShaderConstantB %u [%s]", start, data != nullptr ? Values(data, count).c_str() : "");
}

// ---- Vertex input and draws -------------------------------------------------------

void RecordingDevice::SetVertexDeclaration(const VertexDeclarationPtr& declaration)
{
    mDeclaration = declaration;
    Trace().Addf("SetVertexDeclaration %s",
                 NameOf(dynamic_cast<const RecordingVertexDeclaration*>(declaration.get())).c_str());
}

void RecordingDevice::SetStreamSource(uint32_t stream, const VertexBufferPtr& buffer, uint32_t offset,
                                      uint32_t stride)
{
    if (stream >= kMaxStreams) {
        Trace().Addf("SetStreamSource %u -> InvalidCall", stream);
        return;
    }
    // The stream shares ownership of the buffer. Offset and stride are kept as given, and a null
    // buffer empties the stream, which for stream 0 makes later draws fail.
    mStreams[stream] = {buffer, offset, stride};
    Trace().Addf("SetStreamSource %u %s offset=%u stride=%u", stream,
                 NameOf(dynamic_cast<const RecordingVertexBuffer*>(buffer.get())).c_str(), offset, stride);
}

void RecordingDevice::SetIndices(const IndexBufferPtr& buffer)
{
    mIndices = buffer;
    Trace().Addf("SetIndices %s", NameOf(dynamic_cast<const RecordingIndexBuffer*>(buffer.get())).c_str());
}

// Writes the reason only on failure; the caller must set it beforehand. The tests run in a fixed
// order and the first that fails is reported, so a draw outside a scene says so even if the
// declaration is missing too. Shaders are not required.
bool RecordingDevice::ValidDrawState(const char*& reason) const
{
    if (!mbInScene)
        reason = "outside a scene";
    else if (!mDeclaration)
        reason = "no vertex declaration";
    else if (!mStreams[0].mBuffer)
        reason = "no stream 0";
    else
        return true;
    return false;
}

Result RecordingDevice::DrawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    const char* reason = "";
    // This check is all a draw does: no vertex is read and no target is changed, so the vertex and
    // primitive counts are only traced.
    const Result result = ValidDrawState(reason) ? Result::Ok : Result::InvalidCall;
    Trace().Addf("DrawPrimitive %s start=%u count=%u -> %s%s%s", kPrimitiveNames[std::min(size_t(type), size_t(6))],
                 startVertex, primitiveCount, ResultName(result), result == Result::Ok ? "" : " ",
                 result == Result::Ok ? "" : reason);
    return result;
}

Result RecordingDevice::DrawIndexedPrimitive(PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                             uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount)
{
    const char* reason = "";
    Result result = ValidDrawState(reason) ? Result::Ok : Result::InvalidCall;
    // Looked at only when the shared checks passed, so that their reason is not overwritten by
    // this one.
    if (result == Result::Ok && !mIndices) {
        result = Result::InvalidCall;
        reason = "no index buffer";
    }
    Trace().Addf("DrawIndexedPrimitive %s base=%d min=%u vertices=%u start=%u count=%u -> %s%s%s",
                 kPrimitiveNames[std::min(size_t(type), size_t(6))], baseVertex, minIndex, vertexCount, startIndex,
                 primitiveCount, ResultName(result), result == Result::Ok ? "" : " ", result == Result::Ok ? "" : reason);
    return result;
}

// ---- Targets ----------------------------------------------------------------------

Result RecordingDevice::SetRenderTarget(uint32_t index, const SurfacePtr& surface)
{
    Result result = Result::Ok;
    // Target 0 must always have a surface, while null is the way to unbind the others. A surface
    // without render target usage is refused, and the old binding then stays.
    if (index >= kMaxRenderTargets || (index == 0 && !surface)
        || (surface && !(surface->GetDesc().mUsage & eUsageRenderTarget)))
        result = Result::InvalidCall;
    if (result == Result::Ok) {
        mRenderTargets[index] = surface;
        // Setting target 0 sets the viewport to the whole target.
        if (index == 0)
            mViewport = {0, 0, surface->GetDesc().mWidth, surface->GetDesc().mHeight, 0.0f, 1.0f};
    }
    Trace().Addf("SetRenderTarget %u %s -> %s", index, Name(surface.get()).c_str(), ResultName(result));
    return result;
}

SurfacePtr RecordingDevice::GetRenderTarget(uint32_t index)
{
    // The caller becomes a co-owner. A pointer to the back buffer kept from here makes the next
    // Reset fail with "back buffer held".
    SurfacePtr surface = index < kMaxRenderTargets ? mRenderTargets[index] : nullptr;
    Trace().Addf("GetRenderTarget %u -> %s", index, Name(surface.get()).c_str());
    return surface;
}

void RecordingDevice::SetDepthStencilSurface(const SurfacePtr& surface)
{
    // Null removes the depth surface; a Clear with the z or stencil flag is refused after that.
    // Usage and format are not checked here.
    mDepthStencil = surface;
    Trace().Addf("SetDepthStencilSurface %s", Name(surface.get()).c_str());
}

SurfacePtr RecordingDevice::GetDepthStencilSurface()
{
    Trace().Addf("GetDepthStencilSurface -> %s", Name(mDepthStencil.get()).c_str());
    return mDepthStencil;
}

SurfacePtr RecordingDevice::GetBackBuffer(uint32_t index)
{
    // Only index 0 has a surface, whatever the back buffer count in the parameters is.
    SurfacePtr surface = index == 0 ? mpBackBuffer : nullptr;
    Trace().Addf("GetBackBuffer %u -> %s", index, Name(surface.get()).c_str());
    return surface;
}

Result RecordingDevice::SetViewport(const Viewport& viewport)
{
    const SurfaceDesc target = mRenderTargets[0] ? mRenderTargets[0]->GetDesc() : SurfaceDesc{};
    Result result = Result::Ok;
    // The sums are made in 64 bits: with x = 0xFFFFFFFF and a width of 2, a 32-bit sum would wrap
    // to 1 and pass. A refused viewport leaves the old one in force.
    if (uint64_t(viewport.mX) + viewport.mWidth > target.mWidth
        || uint64_t(viewport.mY) + viewport.mHeight > target.mHeight || viewport.mWidth == 0
        || viewport.mHeight == 0)
        result = Result::InvalidCall;
    else
        mViewport = viewport;
    Trace().Addf("SetViewport x=%u y=%u w=%u h=%u z=%s..%s -> %s", viewport.mX, viewport.mY, viewport.mWidth,
                 viewport.mHeight, Number(viewport.mMinZ).c_str(), Number(viewport.mMaxZ).c_str(), ResultName(result));
    return result;
}

Result RecordingDevice::SetScissorRect(const Rect& rect)
{
    const SurfaceDesc target = mRenderTargets[0] ? mRenderTargets[0]->GetDesc() : SurfaceDesc{};
    // The rect is checked against target 0 and traced, but not kept.
    const Result result = RectWithin(rect, target.mWidth, target.mHeight) ? Result::Ok : Result::InvalidCall;
    Trace().Addf("SetScissorRect %s -> %s", RectText(rect).c_str(), ResultName(result));
    return result;
}

Result RecordingDevice::Clear(uint32_t rectCount, const Rect* rects, uint32_t clearFlags, uint32_t color, float z,
                              uint32_t stencil)
{
    // The viewport as edges instead of a size: x = 10 with a width of 100 becomes left 10 and
    // right 110. It is both the default area and the limit for the rects passed in.
    const Rect whole{int32_t(mViewport.mX), int32_t(mViewport.mY), int32_t(mViewport.mX + mViewport.mWidth),
                     int32_t(mViewport.mY + mViewport.mHeight)};
    std::vector<Rect> areas;
    std::string rectText;
    // Either a null pointer or a count of 0 means the whole viewport, so a zero count does not
    // turn the clear into a no-op.
    if (rects == nullptr || rectCount == 0) {
        areas.push_back(whole);
    } else {
        for (uint32_t i = 0; i < rectCount; ++i) {
            rectText += " [" + RectText(rects[i]) + "]";
            // Each rect is clipped to the viewport.
            areas.push_back({std::max(rects[i].mLeft, whole.mLeft), std::max(rects[i].mTop, whole.mTop),
                             std::min(rects[i].mRight, whole.mRight), std::min(rects[i].mBottom, whole.mBottom)});
        }
    }
    Result result = Result::Ok;
    auto* depth = AsRecording(mDepthStencil);
    // Everything is checked before the first pixel is written: a clear of color and z without a
    // depth surface fails as a whole and leaves the color alone. Stencil also needs a D24S8
    // surface.
    if ((clearFlags & (eClearZBuffer | eClearStencil)) && depth == nullptr)
        result = Result::InvalidCall;
    if ((clearFlags & eClearStencil) && depth != nullptr && depth->GetDesc().mFormat != eFormatD24S8)
        result = Result::InvalidCall;
    if (result == Result::Ok) {
        for (const Rect& area : areas) {
            if (clearFlags & eClearTarget) {
                // The same color goes into all bound targets, not just target 0. Empty slots give
                // null and are skipped.
                for (const SurfacePtr& target : mRenderTargets) {
                    if (auto* surface = AsRecording(target))
                        surface->FillColor(area, color);
                }
            }
            // The depth pointer cannot be null here, since the check above already refused these
            // flags without a depth surface. Z and stencil go in together, each with its own
            // switch, so one can be cleared without the other.
            if (clearFlags & (eClearZBuffer | eClearStencil))
                depth->FillDepthStencil(area, clearFlags & eClearZBuffer, z, clearFlags & eClearStencil, stencil);
        }
    }
    std::string flags;
    // Joins the names of the set flags, so color plus z gives "target|z". Other bits are not
    // named.
    for (const auto& [bit, name] : {std::pair{eClearTarget, "target"}, {eClearZBuffer, "z"}, {eClearStencil, "stencil"}}) {
        if (clearFlags & bit)
            flags += flags.empty() ? name : std::string("|") + name;
    }
    Trace().Addf("Clear%s %s color=0x%08X z=%s stencil=%u -> %s", rectText.c_str(), flags.c_str(), color,
                 Number(z).c_str(), stencil, ResultName(result));
    return result;
}

Result RecordingDevice::StretchRect(const SurfacePtr& source, const Rect* sourceRect, const SurfacePtr& dest,
                                    const Rect* destRect, TextureFilter filter)
{
    auto* from = AsRecording(source);
    auto* to = AsRecording(dest);
    // Copying a surface onto itself is refused, even between rects that do not overlap.
    Result result = from != nullptr && to != nullptr && from != to ? Result::Ok : Result::InvalidCall;
    Rect in{}, out{};
    if (result == Result::Ok) {
        const SurfaceDesc a = from->GetDesc();
        const SurfaceDesc b = to->GetDesc();
        in = sourceRect != nullptr ? *sourceRect : Rect{0, 0, int32_t(a.mWidth), int32_t(a.mHeight)};
        out = destRect != nullptr ? *destRect : Rect{0, 0, int32_t(b.mWidth), int32_t(b.mHeight)};
        // The signs are tested before the casts to unsigned. With left at least 0 and right
        // greater than left, right is positive and the cast keeps its value. Empty and mirrored
        // rects fail here too, so the divisions below never see a zero size.
        auto inside = [](const Rect& r, const SurfaceDesc& d) {
            return r.mLeft >= 0 && r.mTop >= 0 && r.mLeft < r.mRight && r.mTop < r.mBottom
                   && uint32_t(r.mRight) <= d.mWidth && uint32_t(r.mBottom) <= d.mHeight;
        };
        // Copies go into render targets; depth and compressed data only whole and unscaled.
        const bool special = IsDepthFormat(a.mFormat) || IsCompressedFormat(a.mFormat);
        // For depth and compressed data even a rect that spans the whole surface is refused,
        // because only null counts as whole. The destination must be a render target in every
        // case, and neither surface may be locked.
        if (!inside(in, a) || !inside(out, b) || !(b.mUsage & eUsageRenderTarget) || from->IsLocked() || to->IsLocked()
            || (special && (a.mFormat != b.mFormat || sourceRect != nullptr || destRect != nullptr
                            || a.mWidth != b.mWidth || a.mHeight != b.mHeight)))
            result = Result::InvalidCall;
    }
    if (result == Result::Ok) {
        const SurfaceDesc a = from->GetDesc();
        const SurfaceDesc b = to->GetDesc();
        if (IsDepthFormat(a.mFormat) || IsCompressedFormat(a.mFormat)) {
            // Formats and sizes are equal at this point, so whole rows can be copied as they are.
            // FormatRows gives the number of stored rows, which for compressed formats is not the
            // height in pixels.
            for (uint32_t row = 0; row < FormatRows(a.mFormat, a.mHeight); ++row)
                std::memcpy(to->Row(row), from->Row(row), from->GetPitch());
        } else {
            // Nearest texel; the filter is not applied.
            const uint32_t width = uint32_t(out.mRight - out.mLeft);
            const uint32_t height = uint32_t(out.mBottom - out.mTop);
            const uint32_t inWidth = uint32_t(in.mRight - in.mLeft);
            const uint32_t inHeight = uint32_t(in.mBottom - in.mTop);
            // With equal formats the raw bytes are copied, so no precision is lost. Otherwise each
            // pixel is read as a color and written back in the other format.
            const bool same = a.mFormat == b.mFormat;
            const uint32_t bytes = FormatBytes(a.mFormat);
            for (uint32_t y = 0; y < height; ++y) {
                // Maps a destination row to a source row, rounding down: 4 rows stretched to 8
                // read 0, 0, 1, 1, 2, 2, 3, 3, and 4 shrunk to 2 read 0 and 2. The product is made
                // in 64 bits so that large sizes do not overflow, and the result stays below
                // inHeight.
                const uint32_t sy = uint32_t(in.mTop) + uint32_t(uint64_t(y) * inHeight / height);
                for (uint32_t x = 0; x < width; ++x) {
                    const uint32_t sx = uint32_t(in.mLeft) + uint32_t(uint64_t(x) * inWidth / width);
                    if (same)
                        std::memcpy(to->Row(uint32_t(out.mTop) + y) + size_t(uint32_t(out.mLeft) + x) * bytes,
                                    from->Row(sy) + size_t(sx) * bytes, bytes);
                    else
                        to->WriteColor(uint32_t(out.mLeft) + x, uint32_t(out.mTop) + y, from->ReadColor(sx, sy));
                }
            }
        }
    }
    // Rects are traced as passed, with "all" for null, so the trace tells an explicit full rect
    // from none. The filter shows up as a number only.
    Trace().Addf("StretchRect %s [%s] -> %s [%s] filter=%u -> %s", Name(source.get()).c_str(),
                 sourceRect != nullptr ? RectText(*sourceRect).c_str() : "all", Name(dest.get()).c_str(),
                 destRect != nullptr ? RectText(*destRect).c_str() : "all", uint32_t(filter), ResultName(result));
    return result;
}

Result RecordingDevice::GetRenderTargetData(const SurfacePtr& renderTarget, const SurfacePtr& dest)
{
    auto* from = AsRecording(renderTarget);
    auto* to = AsRecording(dest);
    // Starts out as a failure and turns to Ok only after the copy, so any missed condition ends in
    // InvalidCall with the destination untouched.
    Result result = Result::InvalidCall;
    if (from != nullptr && to != nullptr) {
        const SurfaceDesc a = from->GetDesc();
        const SurfaceDesc b = to->GetDesc();
        // The read-back neither converts nor scales: format and size must match exactly. The
        // source must be a render target without multisampling, the destination an unlocked system
        // memory surface.
        if ((a.mUsage & eUsageRenderTarget) && a.mMultiSampleType == 0 && b.mPool == Pool::SystemMem
            && a.mFormat == b.mFormat && a.mWidth == b.mWidth && a.mHeight == b.mHeight && !to->IsLocked()) {
            for (uint32_t row = 0; row < FormatRows(a.mFormat, a.mHeight); ++row)
                std::memcpy(to->Row(row), from->Row(row), from->GetPitch());
            result = Result::Ok;
        }
    }
    Trace().Addf("GetRenderTargetData %s -> %s -> %s", Name(renderTarget.get()).c_str(), Name(dest.get()).c_str(),
                 ResultName(result));
    return result;
}

} // namespace Gfx
