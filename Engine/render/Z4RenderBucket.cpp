/*
 * Collects object and quad passes for one render target and draws them in a single Render call.
 * The Add methods link passes from the frame arena into two lists; Render then runs Begin, which
 * binds and clears the target, DrawObjects, and on request End, which copies a multisampled result
 * across. Render empties both lists whether or not drawing succeeded, so passes have to be added
 * again for the next one. Each pass draws under its own viewport, and the device's earlier
 * viewport is put back afterwards.
 */
#include "render/Z4RenderBucket.h"

#include "render/RenderObjectInterface.h"
#include "core/LinearHeap.h"
#include "render/RenderFullScreen.h"
#include "render/RenderTargetPool.h"
#include "render/Z4EffectBinary.h"
#include "render/Z4RenderTarget.h"

namespace {

// Head and tail must be null together: a null tail is what marks the list as empty and makes the
// new pass its head.
template <class Pass>
void Append(Pass*& head, Pass*& tail, int32_t& count, Pass* pass)
{
    if (tail != nullptr)
        tail->mpNext = pass;
    else
        head = pass;
    tail = pass;
    ++count;
}

// Unlinked entries stay in the arena, which destroys them at its reset.
template <class Pass>
void UnlinkAll(Pass*& head, Pass*& tail, int32_t& count)
{
    for (Pass* pass = head; pass != nullptr;) {
        // Read before the link is cleared, or the walk would stop at the first pass.
        Pass* next = pass->mpNext;
        pass->mpNext = nullptr;
        pass = next;
    }
    head = tail = nullptr;
    count = 0;
}

} // namespace

Z4RenderBucket::Z4RenderBucket(Z4RenderTarget* target, Z4ZBuffer* depthBuffer, const RenderViewport* viewport)
    : mpTarget(target), mpDepthBuffer(depthBuffer), mbDirect(true), mpViewport(viewport)
{
    // A null target stands for the back buffer, which also rules out the resolve copy and the
    // binding of a separate depth buffer in Begin.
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

// With no passes the target is neither bound nor cleared, even if clearing was asked for. Passing
// false for resolve leaves the copy to a later call of End.
bool Z4RenderBucket::Render(bool resolve)
{
    if (mpObjectPasses == nullptr && mpQuadPasses == nullptr) {
        ClearPasses();
        return false;
    }
    if (!Begin()) {
        ClearPasses();
        return false;
    }
    DrawObjects();
    ClearPasses();
    if (resolve && !End())
        return false;
    return true;
}

bool Z4RenderBucket::Begin()
{
    if (mpTarget == nullptr)
        return false;
    // The viewport covers the whole target while it is bound and cleared; the caller's is restored
    // before any pass is drawn.
    const RenderViewport saved = RenderDevice::GetViewport();
    RenderViewport whole;
    whole.mWidth = mpTarget->mTexture.mWidth;
    whole.mHeight = mpTarget->mTexture.mHeight;
    RenderDevice::SetViewport(whole);
    // The default colour is looked up here, so a change to the device's clear colour after the
    // bucket was set up still counts.
    const Color colour = mbUseDefaultColour ? RenderDevice::mClearColor : mClearColour;
    auto clearColour = [&] {
        if (!mbClearColour)
            return;
        // A bucket viewport limits the clear to its rectangle and leaves the rest of the target as
        // it was.
        if (mpViewport != nullptr)
            RenderDevice::ClearTargetRect(*mpViewport, false, colour.r, colour.g, colour.b, colour.a);
        else
            RenderDevice::ClearTarget(false, colour.r, colour.g, colour.b, colour.a);
    };
    auto clearDepth = [&] {
        if (mpViewport != nullptr)
            RenderDevice::ClearDepthStencilRect(*mpViewport);
        else
            RenderDevice::ClearCurrentDepthStencil();
    };
    // The detour needs all three: a bucket that is not direct, multisampling switched on, and a
    // target other than the back buffer. Otherwise the passes draw straight into the target and
    // End has nothing to copy.
    if (!mbDirect && RenderDevice::mMultisampleQuality != 0 && !mbTargetIsBackBuffer) {
        // Drawn multisampled into the back buffer; End copies it across.
        RenderDevice::SetRenderTarget(RenderTargetPool::GetBackBufferTarget());
        clearColour();
        if (mbClearDepth)
            clearDepth();
        mbResolvePending = true;
    } else {
        RenderDevice::SetRenderTarget(mpTarget);
        clearColour();
        if (mpDepthBuffer != nullptr && !mbTargetIsBackBuffer) {
            // The target's own depth buffer starts empty, rectangle or not.
            RenderDevice::SetDepthStencilTarget(mpDepthBuffer, true);
        } else if (!mbDirect && mbClearDepth) {
            clearDepth();
        }
        mbResolvePending = false;
    }
    RenderDevice::SetViewport(saved);
    return true;
}

bool Z4RenderBucket::End()
{
    if (mbResolvePending && !mbTargetIsBackBuffer)
        RenderDevice::CopyBackBufferToTarget(mpTarget);
    return true;
}

// The pass's own viewport wins, then the bucket's, then one computed from the target's size. The
// last is written to frame, so the result may point into the caller's variable and is valid only
// as long as that is.
const RenderViewport* Z4RenderBucket::ChooseViewport(const RenderViewport* own, RenderViewport& frame) const
{
    if (own != nullptr)
        return own;
    if (mpViewport != nullptr)
        return mpViewport;
    RenderDevice::GetFrameViewport(int32_t(mpTarget->mTexture.mWidth), int32_t(mpTarget->mTexture.mHeight), frame);
    return &frame;
}

bool Z4RenderBucket::DrawObjects()
{
    if (mpTarget == nullptr)
        return false;
    // One variable serves every pass, since PushViewport hands the values to the device before the
    // next pass overwrites them.
    RenderViewport frame;
    for (ManagerPass* pass = mpObjectPasses; pass != nullptr; pass = pass->mpNext) {
        PushViewport(ChooseViewport(pass->mpViewport, frame));
        if (pass->mpLists != nullptr)
            pass->mpLists->DrawLists(pass->mListMask);
        PopViewport();
    }
    // Quads come after all object passes, whatever order they were added in, so screen effects
    // draw over the objects.
    for (QuadPass* pass = mpQuadPasses; pass != nullptr; pass = pass->mpNext) {
        PushViewport(ChooseViewport(pass->mpViewport, frame));
        DrawScreenSpaceEffect(pass->mhEffect, pass->mSubPass, nullptr);
        PopViewport();
    }
    return true;
}

void Z4RenderBucket::UseBackBuffer()
{
    mpTarget = RenderTargetPool::GetBackBufferTarget();
    mbTargetIsBackBuffer = true;
}

// There is room for one saved viewport, so each push needs its pop before the next. A null
// viewport changes nothing and makes the matching pop do nothing.
void Z4RenderBucket::PushViewport(const RenderViewport* viewport)
{
    if (viewport == nullptr) {
        mbViewportPushed = false;
        return;
    }
    mPushedViewport = RenderDevice::GetViewport();
    mbViewportPushed = true;
    RenderDevice::SetViewport(*viewport);
}

void Z4RenderBucket::PopViewport()
{
    if (!mbViewportPushed)
        return;
    mbViewportPushed = false;
    RenderDevice::SetViewport(mPushedViewport);
}

// Sets the colour only; whether the target is cleared at all still depends on mbClearColour.
void Z4RenderBucket::SetClearColour(const Color& colour)
{
    mClearColour = colour;
    mbUseDefaultColour = false;
}

// Keeps the address of the lists, not their contents, so they must live until Render. AddList
// calls that follow apply to this pass.
Z4RenderBucket& Z4RenderBucket::AddObjectPass(RenderItemLists& lists)
{
    auto* pass = GetRenderFrameArena().New<Z4RenderBucket::ManagerPass>();
    if (pass == nullptr)
        return *this;
    pass->mpLists = &lists;
    Append(mpObjectPasses, mpLastObjectPass, mObjectPassCount, pass);
    return *this;
}

Z4RenderBucket& Z4RenderBucket::AddList(int32_t index)
{
    // One bit for each list: index 3 adds 8 to the mask, and adding it twice changes nothing. An
    // index out of range, or a call before any object pass, is ignored.
    if (mpLastObjectPass != nullptr && index >= 0 && index < RenderItemLists::kListCount)
        mpLastObjectPass->mListMask |= 1u << index;
    return *this;
}

Z4RenderBucket& Z4RenderBucket::AddQuadPass(const Handle<Z4EffectBinary>& effect, int32_t subPass, int32_t extra)
{
    auto* pass = GetRenderFrameArena().New<Z4RenderBucket::QuadPass>();
    // When the arena has no room the pass is left out and the chain of calls goes on.
    if (pass == nullptr)
        return *this;
    pass->mhEffect = effect;
    pass->mSubPass = subPass;
    pass->mExtra = extra;
    Append(mpQuadPasses, mpLastQuadPass, mQuadPassCount, pass);
    return *this;
}

void Z4RenderBucket::ClearPasses()
{
    UnlinkAll(mpObjectPasses, mpLastObjectPass, mObjectPassCount);
    UnlinkAll(mpQuadPasses, mpLastQuadPass, mQuadPassCount);
}
