#include "render/Z4RenderBucket.h"

#include "render/RenderObjectInterface.h"
#include "render/RenderTargetPool.h"

Z4RenderBucket::Z4RenderBucket(Z4RenderTarget* target, Z4ZBuffer* depthBuffer, const RenderViewport* viewport)
    : mpTarget(target), mpDepthBuffer(depthBuffer), mbDirect(true), mpViewport(viewport)
{
    if (mpTarget == nullptr)
        UseBackBuffer();
}

Z4RenderBucket::Z4RenderBucket(Z4RenderTarget* target, bool direct, const RenderViewport* viewport)
    : mpTarget(target), mbDirect(direct), mpViewport(viewport)
{
    if (mpTarget == nullptr)
        UseBackBuffer();
}

Z4RenderBucket::~Z4RenderBucket()
{
    ClearPasses();
}

bool Z4RenderBucket::Render(bool resolve)
{
    ClearPasses();
    return false;
}

bool Z4RenderBucket::Begin()
{
    return false;
}

bool Z4RenderBucket::End()
{
    return true;
}

bool Z4RenderBucket::DrawObjects()
{
    return true;
}

void Z4RenderBucket::UseBackBuffer()
{
    mpTarget = RenderTargetPool::GetBackBufferTarget();
    mbTargetIsBackBuffer = true;
}

void Z4RenderBucket::PushViewport(const RenderViewport* viewport) {}

void Z4RenderBucket::PopViewport() {}

void Z4RenderBucket::SetClearColour(const Color& colour)
{
    mClearColour = colour;
    mbUseDefaultColour = false;
}

Z4RenderBucket& Z4RenderBucket::AddObjectPass(RenderItemLists& lists)
{
    return *this;
}

Z4RenderBucket& Z4RenderBucket::AddList(int32_t index)
{
    return *this;
}

Z4RenderBucket& Z4RenderBucket::AddQuadPass(const Handle<Z4EffectBinary>& effect, int32_t subPass, int32_t extra)
{
    return *this;
}

void Z4RenderBucket::ClearPasses()
{
    mpObjectPasses = mpLastObjectPass = nullptr;
    mpQuadPasses = mpLastQuadPass = nullptr;
    mObjectPassCount = mQuadPassCount = 0;
}
