// What passes draw into: colour render targets (a texture of their own, or
// the back buffer), depth-stencil buffers and occlusion queries. Targets and
// depth buffers sit in process-wide lists from their creation until
// DestroyAll, the only way they go; the render-target pool hands them out.
//
// Main thread only.
#pragma once

#include "core/Ptr.h"
#include "platform/gfx/GfxDevice.h"
#include "render/Z4RenderResource.h"
#include "render/Z4Texture.h"

#include <cstdint>

// A process-wide list in order of creation.
template <typename T>
struct Z4TargetList {
    int32_t mCount = 0;
    T* mpHead = nullptr;
    T* mpTail = nullptr;

    void Append(T* entry)
    {
        entry->mpPrev = mpTail;
        entry->mpNext = nullptr;
        (mpTail != nullptr ? mpTail->mpNext : mpHead) = entry;
        mpTail = entry;
        ++mCount;
    }
    void Unlink(T* entry)
    {
        (entry->mpPrev != nullptr ? entry->mpPrev->mpNext : mpHead) = entry->mpNext;
        (entry->mpNext != nullptr ? entry->mpNext->mpPrev : mpTail) = entry->mpPrev;
        entry->mpPrev = nullptr;
        entry->mpNext = nullptr;
        --mCount;
    }
    T* PopHead()
    {
        T* entry = mpHead;
        if (entry != nullptr)
            Unlink(entry);
        return entry;
    }
};

class Z4RenderTarget : public WeakPointerID {
public:
    Z4RenderTarget();
    Z4RenderTarget(const Z4RenderTarget&) = delete;
    Z4RenderTarget& operator=(const Z4RenderTarget&) = delete;
    ~Z4RenderTarget() override = default;

    // Kinds: 0 colour, 1 colour read as sRGB, 2 R32F unfiltered with border
    // colour 1, 3 half-float colour with border colour 1, 4 and 6 half-float
    // colour, 5 R16F; others as 0. The object cache makes room first.
    bool Create(int32_t width, int32_t height, int32_t kind);
    bool CreateFromBackBuffer();
    // False when already handed out; stamps the engine frame.
    bool Acquire();
    // False when not handed out.
    bool Release();

    static void DestroyAll();
    // Takes a target that could not be made out of the list and deletes it.
    static void Destroy(Z4RenderTarget* target);
    static const Z4TargetList<Z4RenderTarget>& GetList() { return sList; }
    Z4RenderTarget* GetNext() const { return mpNext; }

    Z4Texture mTexture;
    int32_t mKind = -1;
    bool mbInUse = false;
    int32_t mLastUseFrame = 0;

private:
    friend struct Z4TargetList<Z4RenderTarget>;
    Z4RenderTarget* mpPrev = nullptr;
    Z4RenderTarget* mpNext = nullptr;
    static inline Z4TargetList<Z4RenderTarget> sList;
};

class Z4ZBuffer : public WeakPointerID, public Z4RenderResource {
public:
    Z4ZBuffer();
    Z4ZBuffer(const Z4ZBuffer&) = delete;
    Z4ZBuffer& operator=(const Z4ZBuffer&) = delete;
    ~Z4ZBuffer() override = default;

    // A D24S8 surface; multisampled as the back buffer when asked.
    bool Create(int32_t width, int32_t height, bool multisample);
    bool Acquire();

    static void DestroyAll();
    static void Destroy(Z4ZBuffer* buffer);
    static const Z4TargetList<Z4ZBuffer>& GetList() { return sList; }
    Z4ZBuffer* GetNext() const { return mpNext; }

    Gfx::SurfacePtr mpSurface;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbMultisample = false;
    bool mbInUse = false;
    int32_t mLastUseFrame = 0;

private:
    friend struct Z4TargetList<Z4ZBuffer>;
    Z4ZBuffer* mpPrev = nullptr;
    Z4ZBuffer* mpNext = nullptr;
    static inline Z4TargetList<Z4ZBuffer> sList;
};

class Z4OcclusionQuery : public Z4RenderResource {
public:
    virtual void Begin() = 0;
    virtual void End() = 0;
    // The visible-pixel count.
    virtual uint32_t GetResult() = 0;
    virtual bool IsDone() = 0;
};

class Z4OcclusionQuery_D3D final : public Z4OcclusionQuery {
public:
    // What GetResult answers for a query never begun.
    static constexpr uint32_t kNoResult = 0x7FFFFFF;

    // The query is made at the first Begin, and again after a reset.
    void ReleaseDeviceObjects() override { mpQuery.reset(); }
    void Begin() override;
    void End() override;
    uint32_t GetResult() override;
    bool IsDone() override;

    bool HasDeviceQuery() const { return mpQuery != nullptr; }

private:
    Gfx::QueryPtr mpQuery;
};
