/*
 * Maps slot numbers to pooled render targets and tracks which target of a slot is written and
 * which is read. Setup records only sizes; EnsureTarget takes a target from the pool when a slot
 * is first needed, and the release methods hand it back. During a ping-pong a slot holds a second
 * target, and SwapPingPong exchanges the written and the read one between passes. BeginSlot0Chain
 * and EndSlot0Chain bracket a run of such passes on slot 0, the end returning the targets of every
 * slot.
 */
#include "render/RenderTargetCache.h"

#include "render/RenderDevice.h"
#include "render/RenderTargetPool.h"
#include "render/Z4RenderTarget.h"

namespace {

constexpr int32_t kOutlineSlot = 20;

bool IsSquareSlot(int32_t id)
{
    return id >= 11 && id <= 18;
}

bool IsShadowSlot(int32_t id)
{
    return id >= 1 && id <= 4;
}

} // namespace

RenderTargetCache& RenderTargetCache::Get()
{
    static RenderTargetCache sCache;
    return sCache;
}

uint32_t RenderTargetCache::GetShadowTargetSize(uint32_t width, uint32_t height)
{
    // A 1920 by 1080 back buffer gives q = 480 and size 512, which GetSlotLayout halves per slot:
    // 512, 256, 128 and 64 for slots 1 to 4. The limits are strict, so a larger side of 1024 gives
    // q = 256 and size 256.
    const uint32_t q = std::max(width, height) / 4;
    return q > 256 ? 512 : q > 128 ? 256 : 128;
}

int32_t RenderTargetCache::GetKind(int32_t id)
{
    if (IsSquareSlot(id))
        return 2;
    switch (id) {
    case 23: return 5;
    case 26:
    case 27: return 4;
    case 28:
    case 29: return 6;
    default: return 1;
    }
}

void RenderTargetCache::GetSlotLayout(int32_t id, uint32_t backWidth, uint32_t backHeight, uint32_t& width,
                                      uint32_t& height, int32_t& kind)
{
    kind = GetKind(id);
    if (IsShadowSlot(id)) {
        width = height = GetShadowTargetSize(backWidth, backHeight) >> (id - 1);
    } else if (IsSquareSlot(id)) {
        width = height = 1024;
    } else {
        width = backWidth;
        height = backHeight;
    }
}

void RenderTargetCache::Setup()
{
    // Clearing forgets the target pointers without giving the targets back to the pool, so Release
    // belongs before a repeated Setup.
    mEntries.clear();
    uint32_t backWidth = 0;
    uint32_t backHeight = 0;
    RenderDevice::GetBackBufferSize(backWidth, backHeight);
    for (int32_t id = 0; id < kSlotCount; ++id) {
        Entry& entry = mEntries[id];
        entry.mId = id;
        int32_t kind = 0;
        GetSlotLayout(id, backWidth, backHeight, entry.mWidth, entry.mHeight, kind);
    }
}

void RenderTargetCache::Release()
{
    // Slots go first, while their targets still exist: the next call destroys them, and giving one
    // back calls a method on it.
    ReleaseAllTargets();
    RenderTargetPool::ReleaseAll();
    mEntries.clear();
}

RenderTargetCache::Entry& RenderTargetCache::GetEntry(int32_t id)
{
    return mEntries.try_emplace(id).first->second;
}

bool RenderTargetCache::EnsureTarget(int32_t id)
{
    Entry& entry = GetEntry(id);
    if (entry.mpTarget != nullptr)
        return true;
    const int32_t kind = GetKind(id);
    const int32_t width = int32_t(entry.mWidth);
    const int32_t height = int32_t(entry.mHeight);
    // The outline slot gets twice the back-buffer size in outline modes 0 and 1, for example 2560
    // by 1440 for 1280 by 720. When the pool cannot supply that, the normal size below is tried.
    // The entry keeps the normal size either way.
    if (id == kOutlineSlot && RenderDevice::mPixelShaderLevel >= 3 && spOutlineMode != nullptr) {
        const int32_t mode = spOutlineMode();
        if (mode == 0 || mode == 1)
            entry.mpTarget = RenderTargetPool::AcquireTarget(2 * width, 2 * height, kind);
    }
    if (entry.mpTarget == nullptr)
        entry.mpTarget = RenderTargetPool::AcquireTarget(width, height, kind);
    return entry.mpTarget != nullptr;
}

Z4RenderTarget* RenderTargetCache::GetTarget(int32_t id)
{
    // The range check comes before GetEntry, which would otherwise add an entry for a bad id to
    // the map.
    if (id < 0 || id >= kSlotCount || !EnsureTarget(id))
        return nullptr;
    return GetCurrentTarget(GetEntry(id));
}

Z4RenderTarget* RenderTargetCache::GetCurrentTarget(const Entry& entry)
{
    return entry.mpSecondTarget != nullptr ? entry.mpCurrentTarget : entry.mpTarget;
}

Z4RenderTarget* RenderTargetCache::GetInputTarget(int32_t id)
{
    // Redirection applies to slot 0 alone. If several flags were set, slot 6 would win over slot
    // 7, and both over the shadow maps, lowest index first.
    if (id == 0) {
        if (mbInputFromSlot6)
            return GetCurrentTarget(GetEntry(6));
        if (mbInputFromSlot7)
            return GetCurrentTarget(GetEntry(7));
        for (int32_t k = 0; k < kShadowMapCount; ++k) {
            if (mbInputFromShadowMap[k])
                return GetSceneShadowTarget(k);
        }
    }
    const Entry& entry = GetEntry(id);
    return entry.mpPreviousTarget != nullptr ? entry.mpPreviousTarget : GetCurrentTarget(entry);
}

Z4RenderTarget* RenderTargetCache::GetSceneShadowTarget(int32_t k) const
{
    if (spSceneShadowTargets == nullptr || k < 0)
        return nullptr;
    std::vector<Z4RenderTarget*> targets;
    // Finds the first scene that has more than k targets; k is not counted across scenes. With k =
    // 2 and scenes holding 1 and 3 targets, the answer is the third target of the second scene.
    for (int32_t scene = 0;; ++scene) {
        targets.clear();
        if (!spSceneShadowTargets(scene, targets))
            return nullptr;
        if (targets.size() > size_t(k))
            return targets[size_t(k)];
    }
}

void RenderTargetCache::SetTexelSize(int32_t id)
{
    if (id < 0 || id >= kSlotCount)
        return;
    const Z4RenderTarget* target = GetCurrentTarget(GetEntry(id));
    if (target == nullptr || target->mTexture.mWidth == 0 || target->mTexture.mHeight == 0)
        return;
    // Uses the texture's real size because the outline slot's target can be larger than its entry
    // says. The early returns leave the last published texel size in place.
    const float width = 1.0f / float(target->mTexture.mWidth);
    const float height = IsShadowSlot(id) || IsSquareSlot(id) ? width : 1.0f / float(target->mTexture.mHeight);
    mTexelSize = Vector2(width, height);
}

void RenderTargetCache::BeginPingPong(int32_t id, int32_t passCount)
{
    Entry& entry = GetEntry(id);
    EndPingPong(entry);
    entry.mpSecondTarget = IsSquareSlot(id)
                               ? RenderTargetPool::AcquireTarget(1024, 1024, 3)
                               : RenderTargetPool::AcquireTarget(int32_t(entry.mWidth), int32_t(entry.mHeight), 1);
    // Without a second target there is no ping-pong: passes write the slot's
    // own target and never read what they write.
    if (entry.mpSecondTarget == nullptr)
        return;
    // The parity makes the last pass land in the slot's own target, given one swap between passes.
    // Two passes write second, then own, the first reading own; three write own, second, own, and
    // nothing counts as previous until the first swap.
    if (passCount % 2 != 0) {
        entry.mpCurrentTarget = entry.mpTarget;
    } else {
        entry.mpCurrentTarget = entry.mpSecondTarget;
        entry.mpPreviousTarget = entry.mpTarget;
    }
}

void RenderTargetCache::EndPingPong(int32_t id)
{
    EndPingPong(GetEntry(id));
}

void RenderTargetCache::EndPingPong(Entry& entry)
{
    if (entry.mpSecondTarget == nullptr)
        return;
    // Only the second target goes back; the slot keeps its own, which holds the result of a
    // completed ping-pong.
    RenderTargetPool::ReleaseTarget(entry.mpSecondTarget);
    entry.mpSecondTarget = nullptr;
    entry.mpCurrentTarget = nullptr;
    entry.mpPreviousTarget = nullptr;
}

bool RenderTargetCache::SwapPingPong(int32_t id)
{
    Entry& entry = GetEntry(id);
    if (entry.mpSecondTarget == nullptr)
        return false;
    // The target just written becomes the one to read, so this must be saved before the current
    // pointer changes.
    entry.mpPreviousTarget = entry.mpCurrentTarget;
    entry.mpCurrentTarget = entry.mpCurrentTarget == entry.mpSecondTarget ? entry.mpTarget : entry.mpSecondTarget;
    return true;
}

void RenderTargetCache::BeginSlot0Chain()
{
    for (auto& [id, entry] : mEntries)
        entry.mbRendered = false;
    BeginPingPong(0, 2);
}

void RenderTargetCache::EndSlot0Chain()
{
    EndPingPong(0);
    ReleaseAllTargets();
}

void RenderTargetCache::SwapSlot0(bool swap)
{
    if (swap)
        SwapPingPong(0);
}

void RenderTargetCache::SwapSlot0AndReleaseIntermediates(bool swap)
{
    SwapSlot0(swap);
    ReleaseIntermediateTargets();
}

void RenderTargetCache::ReleaseSlot(Entry& entry)
{
    // A ping-pong still running gives its second target back too, so that
    // neither target stays taken once the slot forgets them.
    EndPingPong(entry);
    if (entry.mpTarget != nullptr)
        RenderTargetPool::ReleaseTarget(entry.mpTarget);
    entry.mpTarget = nullptr;
}

void RenderTargetCache::ReleaseIntermediateTargets()
{
    // Slots 0, 6 and 7 are not in the list, so the chain and its redirected inputs survive between
    // trees. Clearing the rendered flag makes a later tree produce the input again instead of
    // counting on a target that is gone.
    for (int32_t id : {1, 2, 3, 4, 5, 8, 9, 10, 24, 25}) {
        Entry& entry = GetEntry(id);
        if (GetCurrentTarget(entry) == nullptr)
            continue;
        ReleaseSlot(entry);
        entry.mbRendered = false;
    }
}

void RenderTargetCache::ReleaseAllTargets()
{
    for (auto& [id, entry] : mEntries) {
        // The second test catches a ping-pong whose current target is null because the slot had no
        // target of its own. Rendered flags stay as they are here; BeginSlot0Chain resets them.
        if (GetCurrentTarget(entry) != nullptr || entry.mpSecondTarget != nullptr)
            ReleaseSlot(entry);
    }
}
