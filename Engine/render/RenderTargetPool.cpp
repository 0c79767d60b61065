/*
 * Reuses render targets and depth buffers by searching the process-wide list of each type for a
 * free entry with the same properties, and creates one only when none matches. Acquiring marks an
 * entry as in use and releasing makes it available again, so memory grows to the highest
 * simultaneous demand per size and kind. The back-buffer target is kept apart in a static pointer
 * and made on demand.
 */
#include "render/RenderTargetPool.h"

#include "render/Z4RenderTarget.h"

#include <new>

namespace {

Z4RenderTarget* sBackBufferTarget = nullptr;

// The oldest free entry that matches, taken.
template <typename T, typename Match>
T* FindFree(Match match)
{
    // The in-use test comes first, so match sees free entries only.
    for (T* entry = T::GetList().GetHead(); entry != nullptr; entry = entry->GetNext()) {
        if (!entry->mbInUse && match(*entry)) {
            entry->Acquire();
            return entry;
        }
    }
    return nullptr;
}

// A new entry made by make, taken; one that cannot be made leaves no trace in
// the list.
template <typename T, typename Make>
T* CreateEntry(Make make)
{
    T* entry = new (std::nothrow) T();
    if (entry == nullptr)
        return nullptr;
    // The entry is marked as in use only after make succeeds; a failed one is destroyed and the
    // caller gets null.
    if (!make(*entry)) {
        T::Destroy(entry);
        return nullptr;
    }
    entry->Acquire();
    return entry;
}

Z4RenderTarget* FindFreeTarget(int32_t width, int32_t height, int32_t kind)
{
    return FindFree<Z4RenderTarget>([&](const Z4RenderTarget& target) {
        // Sizes must be equal; a larger free target is not used for a smaller request. The test
        // against 0 keeps the back-buffer kind out even when kind 0 is asked for.
        return target.mKind != 0 && target.mKind == kind && target.mTexture.mWidth == uint32_t(width) &&
               target.mTexture.mHeight == uint32_t(height);
    });
}

Z4RenderTarget* CreateTarget(int32_t width, int32_t height, int32_t kind)
{
    return CreateEntry<Z4RenderTarget>([&](Z4RenderTarget& target) { return target.Create(width, height, kind); });
}

Z4ZBuffer* FindFreeDepthBuffer(int32_t width, int32_t height, bool multisample)
{
    return FindFree<Z4ZBuffer>([&](const Z4ZBuffer& buffer) {
        return buffer.mWidth == width && buffer.mHeight == height && buffer.mbMultisample == multisample;
    });
}

Z4ZBuffer* CreateDepthBuffer(int32_t width, int32_t height, bool multisample)
{
    return CreateEntry<Z4ZBuffer>([&](Z4ZBuffer& buffer) { return buffer.Create(width, height, multisample); });
}

} // namespace

Z4RenderTarget* RenderTargetPool::GetBackBufferTarget()
{
    if (sBackBufferTarget == nullptr) {
        sBackBufferTarget = new (std::nothrow) Z4RenderTarget();
        // A failed allocation leaves the pointer null, so the next call tries again.
        if (sBackBufferTarget == nullptr)
            return nullptr;
        sBackBufferTarget->CreateFromBackBuffer();
    }
    return sBackBufferTarget;
}

Z4RenderTarget* RenderTargetPool::AcquireTarget(int32_t width, int32_t height, int32_t kind)
{
    if (Z4RenderTarget* target = FindFreeTarget(width, height, kind))
        return target;
    return CreateTarget(width, height, kind);
}

bool RenderTargetPool::ReleaseTarget(Z4RenderTarget* target)
{
    return target->Release();
}

Z4ZBuffer* RenderTargetPool::AcquireDepthBuffer(int32_t width, int32_t height, bool multisample)
{
    if (Z4ZBuffer* buffer = FindFreeDepthBuffer(width, height, multisample))
        return buffer;
    return CreateDepthBuffer(width, height, multisample);
}

bool RenderTargetPool::ReleaseDepthBuffer(Z4ZBuffer* depthBuffer)
{
    return depthBuffer->Release();
}

void RenderTargetPool::ReleaseAll()
{
    Z4RenderTarget::DestroyAll();
    Z4ZBuffer::DestroyAll();
    // Without this reset, GetBackBufferTarget would return the destroyed target instead of making
    // a new one. Pointers held elsewhere are not cleared, which is why RenderTargetCache::Release
    // also empties its entries.
    sBackBufferTarget = nullptr;
}
