#include "render/RenderTargetPool.h"

#include "render/Z4RenderTarget.h"

#include <new>

namespace {

Z4RenderTarget* sBackBufferTarget = nullptr;

} // namespace

Z4RenderTarget* RenderTargetPool::GetBackBufferTarget()
{
    if (sBackBufferTarget == nullptr) {
        sBackBufferTarget = new (std::nothrow) Z4RenderTarget();
        if (sBackBufferTarget == nullptr)
            return nullptr;
        sBackBufferTarget->CreateFromBackBuffer();
    }
    return sBackBufferTarget;
}

Z4RenderTarget* RenderTargetPool::AcquireTarget(int32_t width, int32_t height, int32_t kind)
{
    for (Z4RenderTarget* target = Z4RenderTarget::GetList().mpHead; target != nullptr; target = target->GetNext()) {
        if (!target->mbInUse && target->mKind != 0 && target->mKind == kind
            && target->mTexture.mWidth == uint32_t(width) && target->mTexture.mHeight == uint32_t(height)) {
            target->Acquire();
            return target;
        }
    }
    Z4RenderTarget* target = new (std::nothrow) Z4RenderTarget();
    if (target == nullptr)
        return nullptr;
    if (!target->Create(width, height, kind)) {
        Z4RenderTarget::Destroy(target);
        return nullptr;
    }
    target->Acquire();
    return target;
}

bool RenderTargetPool::ReleaseTarget(Z4RenderTarget* target)
{
    return target->Release();
}

Z4ZBuffer* RenderTargetPool::AcquireDepthBuffer(int32_t width, int32_t height, bool multisample)
{
    for (Z4ZBuffer* buffer = Z4ZBuffer::GetList().mpHead; buffer != nullptr; buffer = buffer->GetNext()) {
        if (!buffer->mbInUse && buffer->mWidth == width && buffer->mHeight == height
            && buffer->mbMultisample == multisample) {
            buffer->Acquire();
            return buffer;
        }
    }
    Z4ZBuffer* buffer = new (std::nothrow) Z4ZBuffer();
    if (buffer == nullptr)
        return nullptr;
    if (!buffer->Create(width, height, multisample)) {
        Z4ZBuffer::Destroy(buffer);
        return nullptr;
    }
    buffer->Acquire();
    return buffer;
}

bool RenderTargetPool::ReleaseDepthBuffer(Z4ZBuffer* depthBuffer)
{
    if (!depthBuffer->mbInUse)
        return false;
    depthBuffer->mbInUse = false;
    return true;
}

void RenderTargetPool::ReleaseAll()
{
    Z4RenderTarget::DestroyAll();
    Z4ZBuffer::DestroyAll();
    sBackBufferTarget = nullptr;
}
