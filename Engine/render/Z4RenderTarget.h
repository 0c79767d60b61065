// What passes draw into: colour render targets (a texture of their own, or
// the back buffer), depth-stencil buffers and occlusion queries. Targets and
// depth buffers sit in process-wide lists from their creation until
// DestroyAll, the only way they go; the render-target pool hands them out.
//
// Main thread only.
#pragma once

#include "core/LinkedList.h"
#include "core/Ptr.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderEngine.h"
#include "render/Z4RenderResource.h"
#include "render/Z4Texture.h"

#include <cstdint>

// What targets and depth buffers share: a process-wide list in order of
// creation, left only through DestroyAll (or Destroy of one that could not be
// made), and the pool's in-use mark.
template <typename T>
class Z4PoolEntry : public ListNode<T> {
public:
    Z4PoolEntry() = default;
    Z4PoolEntry(const Z4PoolEntry&) = delete;
    Z4PoolEntry& operator=(const Z4PoolEntry&) = delete;

    // False when already handed out; stamps the engine frame.
    bool Acquire()
    {
        if (mbInUse)
            return false;
        mbInUse = true;
        mLastUseFrame = RenderEngine::GetFrameNumber();
        return true;
    }
    // False when not handed out.
    bool Release()
    {
        if (!mbInUse)
            return false;
        mbInUse = false;
        return true;
    }

    static void DestroyAll()
    {
        while (T* head = sList.GetHead())
            Destroy(head);
    }
    static void Destroy(T* entry)
    {
        sList.Remove(entry);
        delete entry;
    }
    static const LinkedList<T>& GetList() { return sList; }
    T* GetNext() const { return LinkedList<T>::GetNext(static_cast<const T*>(this)); }

    bool mbInUse = false;
    int32_t mLastUseFrame = 0;

protected:
    ~Z4PoolEntry() = default;
    // From the entry's own constructor, once it is a T.
    static void Link(T* entry) { sList.Insert(nullptr, entry); }

private:
    static inline LinkedList<T> sList;
};

class Z4RenderTarget : public WeakPointerID, public Z4PoolEntry<Z4RenderTarget> {
public:
    Z4RenderTarget() { Link(this); }
    ~Z4RenderTarget() override = default;

    // Kinds: 0 colour, 1 colour read as sRGB, 2 R32F unfiltered with border
    // colour 1, 3 half-float colour with border colour 1, 4 and 6 half-float
    // colour, 5 R16F; others as 0. The object cache makes room first.
    bool Create(int32_t width, int32_t height, int32_t kind);
    bool CreateFromBackBuffer();

    Z4Texture mTexture;
    int32_t mKind = -1;
};

class Z4ZBuffer : public WeakPointerID, public Z4RenderResource, public Z4PoolEntry<Z4ZBuffer> {
public:
    Z4ZBuffer() { Link(this); }
    ~Z4ZBuffer() override = default;

    // A D24S8 surface; multisampled as the back buffer when asked.
    bool Create(int32_t width, int32_t height, bool multisample);

    Gfx::SurfacePtr mpSurface;
    int32_t mWidth = 0;
    int32_t mHeight = 0;
    bool mbMultisample = false;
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
