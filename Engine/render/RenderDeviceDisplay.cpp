// The render device's display arithmetic and display preferences: aspect
// ratio and letterbox, the fullscreen size, the windowed switch and the
// background colour; the toon ramps and the two lookup textures.
#include "render/RenderDevice.h"

#include "core/Console.h"
#include "core/Symbol.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/RenderEngine.h"
#include "meta/Handle.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"

#include <cmath>
#include <cstdlib>
#include <new>
#include <string>

namespace {

// Never destroyed: a handle let go after the object cache at exit would
// touch a freed record. ReleaseStaticResources empties them.
Handle<Z4Texture>& BeckmannLookup()
{
    static auto* handle = new Handle<Z4Texture>();
    return *handle;
}

Handle<Z4Texture>& MLAALookup()
{
    static auto* handle = new Handle<Z4Texture>();
    return *handle;
}

// The name is bound only while the handle gives no object, so a loaded texture costs no lookup,
// while one that could not be found is asked for again on every call.
Z4Texture* LookupTexture(Handle<Z4Texture>& handle, const char* name)
{
    if (handle.Get() == nullptr)
        handle.SetObjectByName(String(name), MetaClassDescriptionStore<Z4Texture>::Get());
    if (handle.IsEmpty())
        return nullptr;
    // The last-used mark is refreshed on every call that finds the texture, not just on the one
    // that loads it.
    if (HandleObjectInfo* record = handle.GetHandleObjectInfo())
        record->UpdateLastUsedFrame();
    return handle.Get();
}

} // namespace

// Only the number is stored. It takes effect through GetAspectRatio while mbForceAspectRatio is
// set, and a frame viewport already set keeps its old rectangle until ResetFrameViewport allows
// another.
void RenderDevice::SetForcedAspectRatio(float ratio)
{
    // The letterbox divides by the ratio and turns the products into pixels.
    if (!std::isfinite(ratio) || ratio <= 0.0f) {
        ConsoleLog(0) << "RenderDevice::SetForcedAspectRatio: aspect ratio " << ratio
                      << " refused: not a finite positive number; " << mForcedAspectRatio << " kept\n";
        return;
    }
    mForcedAspectRatio = ratio;
}

float RenderDevice::GetAspectRatio()
{
    if (mbForceAspectRatio)
        return mForcedAspectRatio;
    return float(mBackBufferWidth) / float(mBackBufferHeight);
}

// Ignores the forced ratio, unlike GetAspectRatio: 1024 × 768 gives 1.333 even while 16/9 is
// forced.
float RenderDevice::GetBackBufferAspectRatio()
{
    return float(int32_t(mBackBufferWidth)) / float(int32_t(mBackBufferHeight));
}

void RenderDevice::SetFullViewport()
{
    // Position and depth range stay at the record's defaults, so only the size needs filling in.
    RenderViewport viewport;
    viewport.mWidth = mBackBufferWidth;
    viewport.mHeight = mBackBufferHeight;
    SetViewport(viewport);
}

// Only computes the rectangle, for a surface of any size; binding it is left to the caller. Every
// field of the record is overwritten.
void RenderDevice::GetFrameViewport(int32_t w, int32_t h, RenderViewport& viewport)
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t vw = w;
    int32_t vh = h;
    if (mbForceAspectRatio && mbLetterboxScene)
        ComputeLetterboxRect(w, h, x, y, vw, vh);
    viewport.mX = uint32_t(x);
    viewport.mY = uint32_t(y);
    viewport.mWidth = uint32_t(vw);
    viewport.mHeight = uint32_t(vh);
    viewport.mMinZ = 0.0f;
    viewport.mMaxZ = 1.0f;
}

void RenderDevice::ComputeLetterboxRect(int32_t w, int32_t h, int32_t& x, int32_t& y, int32_t& vw, int32_t& vh)
{
    const float a = GetAspectRatio();
    const float r = float(w) / float(h);
    // The products are taken in double from the float values; 1/a of the
    // float 16/9 lies just below 0.5625, so a surface of exactly that shape
    // gets a picture one row short. Kept: pictures are framed by it.
    if (a < r) {
        // The surface is wider than the picture, so the height is kept and the bars go left and
        // right: 2560 × 1080 at 16/9 gives a 1920 × 1080 picture at x 320.
        vw = int32_t(double(h) * double(a));
        vh = h;
        x = (w - vw) / 2;
        y = 0;
    } else {
        // The surface is narrower or of equal shape, so the width is kept and the bars go above
        // and below. 1024 × 768 at 16/9 gives 575 rows, cut from 575.99, at y 96; the odd row left
        // over falls below the picture.
        vw = w;
        vh = int32_t(double(w) * (1.0 / double(a)));
        x = 0;
        y = (h - vh) / 2;
    }
}

// The arguments carry the request in and the choice out. With no sizes offered the request comes
// back, cut to whole numbers. For 1366 × 768 among 1280 × 720, 1360 × 768 and 1440 × 900 the width
// differences are 86, 6 and 74, so 1360 × 768 is chosen.
void RenderDevice::ChooseFullscreenSize(float& width, float& height)
{
    const int32_t w0 = int32_t(width);
    const int32_t h0 = int32_t(height);
    DCArray<Vector2> sizes;
    GetFullscreenSizes(sizes);
    int32_t bestW = w0;
    int32_t bestH = h0;
    // The best size starts as the request itself, at difference zero, which only an exact match
    // could replace. This flag makes the first offered size win regardless, so the result is one
    // the display offers.
    bool any = false;
    for (int i = 0; i < sizes.GetSize(); ++i) {
        const int32_t mw = int32_t(sizes[i].x);
        const int32_t mh = int32_t(sizes[i].y);
        const int32_t dw = std::abs(mw - w0);
        const int32_t dh = std::abs(mh - h0);
        const int32_t bestDw = std::abs(bestW - w0);
        const int32_t bestDh = std::abs(bestH - h0);
        // On a full tie the later size wins.
        if (!any || dw < bestDw || (dw == bestDw && dh <= bestDh)) {
            bestW = mw;
            bestH = mh;
            any = true;
        }
    }
    width = float(bestW);
    height = float(bestH);
}

void RenderDevice::ClearLetterboxBars(int32_t inset)
{
    if (!mbForceAspectRatio || !spDevice)
        return;
    const int32_t w = int32_t(mBackBufferWidth);
    const int32_t h = int32_t(mBackBufferHeight);
    const float a = GetAspectRatio();
    const float r = float(w) / float(h);
    if (a < r)
        return;
    // Same arithmetic as ComputeLetterboxRect, so the bars follow the picture. 1024 × 768 at 16/9
    // gives (768 - 575) / 2 = 96; an inset of 2 then clears rows 0 to 97 and 670 to 767.
    const int32_t bar = (h - int32_t(double(w) * (1.0 / double(a)))) / 2;
    if (bar < 2)
        return;
    // ClearTarget takes no rectangle and fills the current viewport, so the viewport is moved onto
    // each bar in turn and must be put back afterwards.
    const RenderViewport saved = GetViewport();
    RenderViewport top;
    top.mWidth = uint32_t(w);
    top.mHeight = uint32_t(bar + inset);
    SetViewport(top);
    ClearTarget(false, 0.0f, 0.0f, 0.0f, 0.0f);
    RenderViewport bottom = top;
    bottom.mY = uint32_t(h - bar - inset);
    SetViewport(bottom);
    ClearTarget(false, 0.0f, 0.0f, 0.0f, 0.0f);
    SetViewport(saved);
}

// Alpha is left alone, so clears with the background colour keep the alpha they had.
void RenderDevice::OnBackgroundColorChanged(Color color)
{
    mClearColor.r = color.r;
    mClearColor.g = color.g;
    mClearColor.b = color.b;
}

void RenderDevice::OnTextureQualityChanged(int32_t quality)
{
    if (quality == mTextureQuality)
        return;
    // Stored before the unload, so whatever reads the quality while textures go or come back sees
    // the new value.
    mTextureQuality = quality;
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAllOfType(MetaClassDescriptionStore<Z4Texture>::Get());
}

// The flag flips at once but the device does not: the pending reset carries the change out later.
// The window callback runs only on the way to windowed mode, and the preference is already written
// by then.
void RenderDevice::ToggleWindowed(bool save)
{
    mbWindowed = !mbWindowed;
    if (save) {
        if (PropertySet* prefs = RenderEngine::GetPreferences())
            prefs->SetKeyValue<bool>(Symbol("Windowed"), &mbWindowed, true);
    }
    if (mbWindowed && RenderEngine::Get().mpApplyWindowed != nullptr)
        RenderEngine::Get().mpApplyWindowed(true);
    mbResetPending = true;
}

void RenderDevice::SetWindowed(bool windowed)
{
    if (windowed != mbWindowed)
        ToggleWindowed(true);
}

void RenderDevice::SetWindowSize(const Vector2& size)
{
    SetSizeSetting(mWindowSize, "Window Size", size);
}

void RenderDevice::SetFullscreenSize(const Vector2& size)
{
    SetSizeSetting(mFullscreenSize, "Fullscreen Size", size);
}

// The member changes even when there are no preferences to write to. Since the reset is only a
// flag, several changes before it is acted on share one reset.
void RenderDevice::SetSizeSetting(Vector2& member, const char* key, const Vector2& size)
{
    if (IsSameSize(member, size))
        return;
    member = size;
    if (PropertySet* prefs = RenderEngine::GetPreferences())
        prefs->SetKeyValue<Vector2>(Symbol(key), &size, true);
    mbResetPending = true;
}

bool RenderDevice::IsSameSize(const Vector2& a, const Vector2& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy < 1e-6f;
}

void RenderDevice::CreateToonTextures()
{
    constexpr uint32_t kSize = 64;
    const Color from(0.7f, 0.7f, 0.7f, 1.0f);
    const Color to(1.0f, 1.0f, 1.0f, 1.0f);
    for (int32_t i = 0; i < kToonTextureCount; ++i) {
        const int32_t steps = kFirstToonRamp + i;
        // This runs again after each device reset, so the old ramp is freed first. Pointers handed
        // out earlier by GetToonTexture are dead from here on.
        delete mpToonTextures[i];
        mpToonTextures[i] = new (std::nothrow) Z4Texture();
        // When memory runs out this slot is left null and the later slots keep what they held.
        if (mpToonTextures[i] == nullptr)
            return;
        Z4Texture& texture = *mpToonTextures[i];
        texture.CreateColorRamp(kSize, kSize, from, to, uint32_t(steps));
        // Clamped in U and V.
        texture.mSamplerState.SetState(0, 0);
        texture.mSamplerState.SetState(1, 0);
        texture.mName = String(("ToonTexture_" + std::to_string(steps)).c_str());
    }
}

// Slot n holds the ramp of n + 2 steps, so 5 maps to slot 3, and 4 reaches slot 2 through the
// default case. The result is null until CreateToonTextures has filled the slot.
Z4Texture* RenderDevice::GetToonTexture(int32_t ramp)
{
    switch (ramp) {
    case 2:
    case 3:
    case 5:
    case 6:
    case 7:
        return mpToonTextures[ramp - kFirstToonRamp];
    default:
        return mpToonTextures[4 - kFirstToonRamp];
    }
}

Z4Texture* RenderDevice::GetBeckmannLookupTexture()
{
    return LookupTexture(BeckmannLookup(), "beckmann_lookup.d3dtx");
}

Z4Texture* RenderDevice::GetMLAALookupTexture()
{
    return LookupTexture(MLAALookup(), "mlaa_lookup.d3dtx");
}

// Only the references are dropped; the handles themselves live on, so a later request loads the
// texture by name again.
void RenderDevice::ReleaseLookupTextures()
{
    BeckmannLookup().Clear();
    MLAALookup().Clear();
}
