// RenderTargetCache: thirty numbered render-target slots whose sizes follow
// the back buffer. Pass code renders into slots by number and screen-space
// effects read them back; the targets come from the render-target pool when
// first asked for and go back to it at the end of the frame. A slot can run
// a ping-pong: a second target, and the two swapped between passes.
//
// Part of the render device: Setup after every device creation or reset,
// Release before a reset and at shutdown. Main thread only.
#pragma once

#include "core/Vector.h"

#include <cstdint>
#include <map>
#include <vector>

class Z4RenderTarget;

class RenderTargetCache {
public:
    static constexpr int32_t kSlotCount = 30;
    static constexpr int32_t kShadowMapCount = 8;

    struct Entry {
        int32_t mId = kSlotCount;
        Z4RenderTarget* mpTarget = nullptr;
        // Set while a ping-pong runs.
        Z4RenderTarget* mpSecondTarget = nullptr;
        // Written during a ping-pong.
        Z4RenderTarget* mpCurrentTarget = nullptr;
        // Read during a ping-pong: the one written before.
        Z4RenderTarget* mpPreviousTarget = nullptr;
        bool mbRendered = false;
        uint32_t mWidth = 0;
        uint32_t mHeight = 0;
    };

    // The shadow targets of the idx-th visible scene of the render list (in
    // list order) into out; false when there is no such scene. Set by the
    // scene layer; without it no scene has shadow targets.
    using SceneShadowTargets = bool (*)(int32_t index, std::vector<Z4RenderTarget*>& out);
    // The effect system's outline mode; without it none is set.
    using OutlineMode = int32_t (*)();

    static RenderTargetCache& Get();

    // Entries 0 to 29, empty, sized from the back buffer.
    void Setup();
    // Every target back to the pool, the pool emptied, the map cleared.
    void Release();
    // Inserts a default entry for an id it does not have.
    Entry& GetEntry(int32_t id);
    // False when the slot has no target and the pool gives none.
    bool EnsureTarget(int32_t id);
    // Null for ids above 29 or when no target can be had.
    Z4RenderTarget* GetTarget(int32_t id);
    static Z4RenderTarget* GetCurrentTarget(const Entry& entry);
    // What a screen-space effect reads for the slot; acquires nothing.
    Z4RenderTarget* GetInputTarget(int32_t id);
    Z4RenderTarget* GetSceneShadowTarget(int32_t k) const;
    // 1/width and 1/height of the slot's current target, for the screen-space
    // effects; the shadow and square slots publish 1/width for both.
    void SetTexelSize(int32_t id);
    const Vector2& GetTexelSize() const { return mTexelSize; }

    void BeginPingPong(int32_t id, int32_t passCount);
    void EndPingPong(int32_t id);
    bool SwapPingPong(int32_t id);
    // Clears every slot's rendered flag, then a two-pass ping-pong on slot 0.
    void BeginSlot0Chain();
    void EndSlot0Chain();
    // The slot-0 swap when swap is set; the second form then lets the
    // intermediate slots go in any case.
    void SwapSlot0(bool swap);
    void SwapSlot0AndReleaseIntermediates(bool swap);
    // Slots 1-5, 8-10, 24 and 25 back to the pool, their flags cleared.
    void ReleaseIntermediateTargets();
    void ReleaseAllTargets();

    // q = the larger side / 4: 512 above 256, 256 above 128, else 128.
    static uint32_t GetShadowTargetSize(uint32_t width, uint32_t height);
    // The slot's size and kind for the back buffer's size.
    static void GetSlotLayout(int32_t id, uint32_t backWidth, uint32_t backHeight, uint32_t& width,
                              uint32_t& height, int32_t& kind);

    // Input redirection of slot 0; the pass tree sets at most one for a pass.
    bool mbInputFromSlot6 = false;
    bool mbInputFromSlot7 = false;
    bool mbInputFromShadowMap[kShadowMapCount] = {};

    static inline SceneShadowTargets spSceneShadowTargets = nullptr;
    static inline OutlineMode spOutlineMode = nullptr;

private:
    static int32_t GetKind(int32_t id);
    static void EndPingPong(Entry& entry);
    // Returns the slot's targets to the pool: the second one, and the own.
    void ReleaseSlot(Entry& entry);

    std::map<int32_t, Entry> mEntries;
    Vector2 mTexelSize;
};
