// Z4RenderBucket: one unit of drawing of the render frame. A target (or the
// back buffer), how to clear it, an optional rectangle, and two ordered lists
// of work: object passes, each drawing chosen item lists of a scene or
// viewport, and quad passes, each drawing one sub-pass of a full-screen
// effect. Each scene pass, after-effect sub-pass and shadow-map pass fills
// one short-lived bucket, renders it and destroys it. The pass entries live
// in the frame arena until it is reset after present.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "meta/Handle.h"
#include "render/RenderDevice.h"

#include <cstdint>

class RenderItemLists;
class Z4EffectBinary;
class Z4RenderTarget;
class Z4ZBuffer;

class Z4RenderBucket {
public:
    struct ManagerPass {
        RenderItemLists* mpLists = nullptr;
        const RenderViewport* mpViewport = nullptr;
        // Bit N selects item list N.
        uint32_t mListMask = 0;
        ManagerPass* mpNext = nullptr;
    };

    struct QuadPass {
        Handle<Z4EffectBinary> mhEffect;
        const RenderViewport* mpViewport = nullptr;
        int32_t mSubPass = 0;
        int32_t mExtra = 0;
        QuadPass* mpNext = nullptr;
    };

    // A null target stands for the back buffer. Direct: draw straight into
    // the target even when the device is multisampled.
    Z4RenderBucket(Z4RenderTarget* target, Z4ZBuffer* depthBuffer, const RenderViewport* viewport);
    Z4RenderBucket(Z4RenderTarget* target, bool direct, const RenderViewport* viewport);
    Z4RenderBucket(const Z4RenderBucket&) = delete;
    Z4RenderBucket& operator=(const Z4RenderBucket&) = delete;
    virtual ~Z4RenderBucket();

    // False when there is nothing to draw or no target; resolve copies a
    // multisampled drawing into a texture target.
    virtual bool Render(bool resolve);
    virtual bool Begin();
    virtual bool End();
    virtual bool DrawObjects();
    virtual void UseBackBuffer();
    virtual void PushViewport(const RenderViewport* viewport);
    virtual void PopViewport();

    void SetClearColour(const Color& colour);
    void SetClearColourFlag(bool clear) { mbClearColour = clear; }
    void SetClearDepthFlag(bool clear) { mbClearDepth = clear; }
    // Passes chain: AddObjectPass(lists).AddList(0).AddList(3).
    Z4RenderBucket& AddObjectPass(RenderItemLists& lists);
    // The same for a scene's own lists (a template: the renderer does not
    // link the scene library).
    template <class SceneType>
    Z4RenderBucket& AddSceneObjectPass(SceneType& scene)
    {
        return AddObjectPass(scene.GetRenderItemLists());
    }
    // Sets the bit in the last object pass; nothing without one.
    Z4RenderBucket& AddList(int32_t index);
    Z4RenderBucket& AddQuadPass(const Handle<Z4EffectBinary>& effect, int32_t subPass, int32_t extra);
    void ClearPasses();

    Z4RenderTarget* GetTarget() const { return mpTarget; }
    const ManagerPass* GetObjectPasses() const { return mpObjectPasses; }
    int32_t GetObjectPassCount() const { return mObjectPassCount; }
    int32_t GetQuadPassCount() const { return mQuadPassCount; }

    bool IsResolvePending() const { return mbResolvePending; }

private:
    // A pass's own viewport, else the bucket's rectangle, else the frame
    // viewport of the target (kept in frame).
    const RenderViewport* ChooseViewport(const RenderViewport* own, RenderViewport& frame) const;

    Z4RenderTarget* mpTarget = nullptr;
    Z4ZBuffer* mpDepthBuffer = nullptr;
    ManagerPass* mpObjectPasses = nullptr;
    ManagerPass* mpLastObjectPass = nullptr;
    int32_t mObjectPassCount = 0;
    QuadPass* mpQuadPasses = nullptr;
    QuadPass* mpLastQuadPass = nullptr;
    int32_t mQuadPassCount = 0;
    bool mbDirect = false;
    bool mbClearColour = true;
    bool mbClearDepth = false;
    bool mbUseDefaultColour = true;
    Color mClearColour{0.0f, 0.0f, 0.0f, 0.0f};
    bool mbTargetIsBackBuffer = false;
    bool mbResolvePending = false;
    const RenderViewport* mpViewport = nullptr;
    RenderViewport mPushedViewport;
    bool mbViewportPushed = false;
};
