// RenderDevice: the single graphics device of the process and the settings
// that shape it (creation, presentation, loss and reset, shutdown), and the
// operations the renderer performs on it during a frame (scene begin and
// end, the frame viewport with its letterbox, clears, render targets, draws).
// All state is process-wide; every other renderer file reaches the device
// through it. The device itself is the graphics layer's (platform/gfx).
// Its blend modes name render-state blocks' blend fields by value.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Matrix4.h"
#include "core/Vector.h"
#include "platform/gfx/GfxDevice.h"

#include <cstdint>
#include <deque>
#include <memory>

class PropertySet;
class Z4RenderStateBlock;
class Z4RenderTarget;
class Z4Texture;
class Z4VertexBuffer;
class Z4ZBuffer;

// The renderer's viewport record.
struct RenderViewport {
    uint32_t mWidth = 0;
    uint32_t mHeight = 0;
    uint32_t mX = 0;
    uint32_t mY = 0;
    float mMinZ = 0.0f;
    float mMaxZ = 1.0f;
};

class RenderDevice {
public:
    // Stored as a 32-bit value in property sets and mesh data, so the order
    // is fixed and any stored number is a value of the type.
    enum BlendMode : int32_t {
        kBlendNormal = 0,
        kBlendAlpha = 1,
        kBlendAlphaAlphaTest = 2,
        kBlendAlphaTest = 3,
        kBlendInvAlphaTest = 4,
        kBlendAdd = 5,
        kBlendMultiply = 6,
        kBlendInvMultiply = 7,
        kBlendAlphaAdd = 8,
        kBlendAlphaSubtract = 9,
    };

    // ---- Creation, presenting, shutdown ------------------------------------
    // Creates the device on the first call and resets it on later ones. A
    // null window keeps the one used before.
    static bool Initialize(void* window);
    // Presents the frame and drives loss recovery and pending resets.
    static void Present();
    // Releases everything, the device and the driver last. Always true.
    static bool Shutdown();
    // An engine restart keeps the device: the cached render targets go back
    // to the pool, where the next cycle's frames find them again.
    static void ReleaseResourcesForReset();
    // Sets the shader levels from the capabilities; false below pixel
    // shaders 1.2.
    static bool CheckShaderCaps(const Gfx::Caps& caps);
    static void GetBackBufferSize(uint32_t& width, uint32_t& height);
    // The adapter's text as the back end gives it; empty without a device.
    static std::string GetAdapterDescription();
    static bool IsFullscreenSizeSupported(uint32_t width, uint32_t height);
    static void GetFullscreenSizes(DCArray<Vector2>& sizes);
    static int32_t GetFullscreenAntialiasQuality();
    static void SetFullscreenAntialiasQuality(int32_t quality);
    static void EvictManagedResources();
    static void OnFXAntiAliasingChanged(bool enabled);
    static void OnLowQualityRenderChanged(bool enabled);

    static bool HasDevice() { return spDevice != nullptr; }
    // A device whose next present reaches no one (no display, and no frame
    // to save): a frame need not be drawn.
    static bool IsNextPresentUnseen() { return spDevice != nullptr && !spDevice->IsNextPresentSeen(); }
    // When the last present's picture is shown (monotonic nanoseconds), where
    // the device knows it; else 0.
    static uint64_t GetLastPresentShowTime() { return spDevice != nullptr ? spDevice->GetLastPresentShowTime() : 0; }
    static bool IsDeviceLost() { return spDevice != nullptr && !mbDeviceValid; }
    static Gfx::Device* GetDevice() { return spDevice.get(); }
    static Gfx::Driver* GetDriver() { return spDriver.get(); }

    // ---- Display operations --------------------------------------------------
    static void SetForcedAspectRatio(float ratio);
    static void SetForceAspectRatio(bool force) { mbForceAspectRatio = force; }
    // The forced ratio while forced, else the back buffer's width / height.
    static float GetAspectRatio();
    static float GetWideAspectRatio() { return 16.0f / 9.0f; }
    static float GetBackBufferAspectRatio();
    // The whole back buffer, depth 0 to 1.
    static void SetFullViewport();
    // The letterboxed rectangle of a w × h surface while forced and the scene
    // is letterboxed, else all of it; depth 0 to 1.
    static void GetFrameViewport(int32_t w, int32_t h, RenderViewport& viewport);
    static void ComputeLetterboxRect(int32_t w, int32_t h, int32_t& x, int32_t& y, int32_t& vw, int32_t& vh);
    // The closest offered size: smallest width difference, then height.
    static void ChooseFullscreenSize(float& width, float& height);
    // Paints the bars above and below a letterboxed picture black, each grown
    // toward the picture by inset rows; bars under 2 rows are left.
    static void ClearLetterboxBars(int32_t inset);
    static void OnBackgroundColorChanged(Color color);
    static void OnTextureQualityChanged(int32_t quality);
    static void ToggleWindowed(bool save);
    static void SetWindowed(bool windowed);
    static void SetWindowSize(const Vector2& size);
    static void SetFullscreenSize(const Vector2& size);

    // ---- Frame operations ----------------------------------------------------
    static bool BeginScene();
    static void EndScene();
    static bool SetFrameViewport();
    static void ResetFrameViewport() { mbFrameViewportSet = false; }
    // (left, top, right, bottom).
    static void GetViewportRect(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom);
    static RenderViewport GetViewport();
    static void SetViewport(const RenderViewport& viewport);
    static void ClearBackBuffer();
    static void ClearDepthStencil();
    static void ClearCurrentDepthStencil();
    static void ClearDepthStencilRect(const RenderViewport& rect);
    static void ClearTarget(bool useClearColor, float r, float g, float b, float a);
    static void ClearTargetRect(const RenderViewport& rect, bool useClearColor, float r, float g, float b, float a);
    static bool SaveDefaultRenderTarget();
    // Binds the target (a texture's top level, or the back buffer) as render
    // target index; detachDepth unbinds the depth-stencil surface, clear
    // fills the target (only) with the colour. False without a device or a
    // surface.
    static bool SetRenderTarget(Z4RenderTarget* target, bool detachDepth = false, bool clear = false, float r = 0.0f,
                                float g = 0.0f, float b = 0.0f, float a = 0.0f, uint32_t index = 0);
    // Binds the depth buffer's surface as the depth-stencil surface; clear
    // empties depth (1.0) and stencil of the current viewport. False for no
    // depth buffer.
    static bool SetDepthStencilTarget(Z4ZBuffer* depthBuffer, bool clear);
    // Copies the back buffer into the target: all of it when the sizes
    // match, else the target's size from its top-left corner.
    static void CopyBackBufferToTarget(Z4RenderTarget* target);
    static void PushDepthStencil();
    static void PopDepthStencil();
    static void DrawIndexedPrimitive(Gfx::PrimitiveType type, uint32_t minIndex, uint32_t vertexCount,
                                     uint32_t startIndex, uint32_t primitiveCount);
    static void DrawPrimitive(Gfx::PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount);
    // An overlay picture: a quad of scale x × scale y pixels whose lower-left
    // corner is at (x, y) pixels from the bottom-left of a screenW × screenH
    // picture, tinted, alpha-blended. A texture without a device texture
    // (no image yet) draws the quad without one.
    static void DrawTexturedQuad(const Z4Texture* texture, float screenW, float screenH, float x, float y,
                                 float scaleX, float scaleY, const Color& color);
    // The states every overlay draw needs: alpha-blended, no depth test.
    static void SetOverlayRenderStates();
    // Counts the frames the device was asked for, drawn or lost.
    static void AdvanceFrameCounter() { ++mFrameCounter; }
    static uint32_t GetFrameCounter() { return mFrameCounter; }
    // Applies a packed render-state block, sending only the states that
    // differ from the block last applied.
    static void SetRenderStateBlock(const Z4RenderStateBlock& block);
    // The next render-state block is sent whole.
    static void InvalidateRenderStateCache();
    // While set, every block is sent with its colour write mask off: a pass
    // that needs only the depth its draws write.
    static void SetColourWritesOff(bool off) { mbColourWritesOff = off; }
    // Draws cut to the rect (in the target's pixels) until a null rect.
    static void SetScissor(const Gfx::Rect* rect);

    // A colour as the device takes it: each channel times 255, truncated,
    // low 8 bits, as alpha << 24 | red << 16 | green << 8 | blue. Not clamped.
    static uint32_t PackColor(float r, float g, float b, float a);

    // ---- Static resources ----------------------------------------------------
    // (Re)makes the default textures after every device creation and reset;
    // the ones buffer is made once and kept.
    static void InitStaticResources();
    // Deletes them all; at shutdown and when the device is given up.
    static void ReleaseStaticResources();
    // The 64 × 64 grey-to-white ramps of 2 to 7 steps, "ToonTexture_<n>".
    static void CreateToonTextures();
    // The ramp of 2, 3, 5, 6 or 7 steps; the 4-step ramp for any other value.
    static Z4Texture* GetToonTexture(int32_t ramp);
    // The named lookup resources, loaded on demand; null when missing.
    static Z4Texture* GetBeckmannLookupTexture();
    static Z4Texture* GetMLAALookupTexture();

    static inline Z4Texture* mpWhiteTexture = nullptr;
    static inline Z4Texture* mpBlackTexture = nullptr;
    static inline Z4Texture* mpSpotLightWhiteTexture = nullptr;
    static inline Z4Texture* mpBumpLookupTexture = nullptr;
    // 65535 vertices of one float 1.0, component slot 5.
    static inline Z4VertexBuffer* mpOnesVertexBuffer = nullptr;
    static constexpr int32_t kFirstToonRamp = 2;
    static constexpr int32_t kToonTextureCount = 6;
    static inline Z4Texture* mpToonTextures[kToonTextureCount] = {};

    // Tests: back to the state before the first Initialize (the device and
    // driver released).
    static void ResetForTests();

    // ---- State -----------------------------------------------------------------
    static inline void* mhWnd = nullptr;
    static inline bool mbDeviceReady = false;
    static inline bool mbDeviceValid = true;
    static inline bool mbResetPending = false;
    static inline bool mbWindowed = false;
    static inline Vector2 mWindowSize{800.0f, 450.0f};
    static inline Vector2 mFullscreenSize{1024.0f, 768.0f};
    static inline uint32_t mBackBufferWidth = 800;
    static inline uint32_t mBackBufferHeight = 450;
    static inline bool mbSoftwareVertexProcessing = false;
    static inline uint32_t mVertexShaderLevel = 0;
    static inline uint32_t mPixelShaderLevel = 0;
    static inline bool mbVertexShadersEmulated = false;
    static inline bool mbSRGBWrite = false;
    static inline bool mbForcedAlphaEnablesZWrites = false;
    static inline bool mbLegacyLightLimits = true;
    static inline bool mbFXAntiAliasing = false;
    static inline bool mbLowQualityRender = false;
    static inline bool mbForcedLowQuality = false;
    // Shadow passes draw with the soft shadow effects.
    static inline bool mbSoftShadows = false;
    // Every render-state block goes with its colour write mask off
    // (SetColourWritesOff).
    static inline bool mbColourWritesOff = false;
    // The transforms as last set for drawing.
    static inline Matrix4 mProjectionMatrix;
    static inline Matrix4 mViewMatrix;
    static inline Matrix4 mWorldMatrix;
    static inline int32_t mTextureQuality = 0;
    static inline int32_t mMultisampleQuality = 0;
    static inline uint32_t mBumpMapFormat = Gfx::eFormatX8R8G8B8;
    static inline Gfx::TextureFilter mMinFilter = Gfx::eFilterLinear;
    static inline Gfx::TextureFilter mMipFilter = Gfx::eFilterLinear;
    static inline Gfx::TextureFilter mMagFilter = Gfx::eFilterLinear;
    static inline int32_t mVertexComponentFormat[7] = {0, 1, 1, 3, 1, 1, 1};
    // 2: no shadow passes; 1: shadows with the shadow effect's extra
    // feature; 0: without it. Set to 2 once per process by the first
    // successful Initialize, as is the render quality level (Z4EffectTypes).
    static inline int32_t mFXShadowQuality = 1;
    // Scripts' switches: frames are drawn only while rendering is enabled;
    // the after-effect queue runs while enabled; the selection dims only
    // above 0. Nothing reads the lights-radius switch.
    static inline bool mbRenderingEnabled = true;
    static inline bool mbAfterEffectsEnabled = true;
    static inline float mSelectDimAmount = 0.0f;
    static inline bool mbLightsRadiusForDistances = false;

    static inline Color mClearColor{0.0f, 0.0f, 0.0f, 0.0f};
    static inline bool mbForceAspectRatio = false;
    static inline float mForcedAspectRatio = 16.0f / 9.0f;
    static inline bool mbLetterboxScene = true;
    static inline bool mbInScene = false;
    static inline bool mbFrameViewportSet = false;
    static inline uint32_t mFrameCounter = 0;
    static inline Gfx::SurfacePtr mpDefaultRenderTarget;
    static inline std::deque<Gfx::SurfacePtr> mDepthStencilStack;

private:
    static void ReleaseDeviceDependents();
    static void ReleaseLookupTextures();
    static void RegisterKeyCallbacks(PropertySet* prefs);
    static void SetLetterboxViewport();
    // Stores a size preference and asks for a reset, unless it is the same.
    static void SetSizeSetting(Vector2& member, const char* key, const Vector2& size);
    // Sizes closer than 1e-3 count as one (squared distance below 1e-6).
    static bool IsSameSize(const Vector2& a, const Vector2& b);
    // The whole-window clears: over the letterbox bars while forced.
    static void ClearWholeWindow(uint32_t flags);
    // The device could not be made or reset: give it up and run without.
    static void GiveUpDevice();

    static inline std::unique_ptr<Gfx::Driver> spDriver;
    static inline std::unique_ptr<Gfx::Device> spDevice;
    static inline bool sbFirstInitializeDone = false;
};
