/*
 * Gathers render items into linked lists, copies each list into a pointer array in the frame
 * arena, and walks that array to draw it. AddItem fills a list, SortLists builds its array and
 * DrawLists reads only the array, so items added after the sort stay undrawn until the list is
 * sorted again. Every array ends with a pointer to the object's own terminator item, which makes
 * the draw walk close its last effect run and stop.
 */
#include "render/RenderItemLists.h"

#include "core/LinearHeap.h"
#include "render/RenderDevice.h"
#include "render/RenderObjectInterface.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectParameterInterface.h"
#include "render/Z4EffectShadowsInterface.h"
#include "render/RenderStateBlock.h"

#include <algorithm>
#include <functional>

namespace {

// Stands for "no real effect" at the end of every sorted array.
class TerminatorEffect final : public Z4Effect {
public:
    TerminatorEffect() : Z4Effect(-1, 0) {}
    int32_t GetPassCount() override { return 0; }
    int32_t Begin() override { return 0; }
    void End() override {}
    void BeginPass(int32_t) override {}
    void EndPass() override {}
    bool IsValid() override { return false; }
    void GetUsedParameters(Z4EffectParameterSet&) override {}
    void Draw(const Z4RenderInst&) override {}
};

// The list must stay below 32 for the shift to be defined; the loops here stop at 27. Mask 0x4001,
// for instance, selects lists 0 and 14.
bool HasBit(uint32_t mask, int list)
{
    return ((mask >> list) & 1u) != 0;
}

int32_t LayerOf(const Z4RenderInst& item)
{
    return item.mpObject != nullptr ? item.mpObject->GetRenderLayer() : 0;
}

uint32_t StateKeyOf(const Z4EffectParameterInterface* pInterface)
{
    return pInterface != nullptr ? pInterface->mStateKey : 0;
}

void ApplyDefaultRenderState()
{
    RenderDevice::SetRenderStateBlock(Z4RenderStateBlock());
}

} // namespace

Z4Effect* RenderItemLists::GetTerminatorEffect()
{
    static TerminatorEffect sEffect;
    return &sEffect;
}

// The constructor relies on this: the three tables have no initialisers, so their first values
// come from here.
void RenderItemLists::Reset()
{
    Clear();
    mTerminator = Z4RenderInst();
}

void RenderItemLists::Clear()
{
    ClearLists(~0u);
}

void RenderItemLists::ClearLists(uint32_t mask)
{
    for (int list = 0; list < kListCount; ++list) {
        if (!HasBit(mask, list))
            continue;
        mpHeads[list] = nullptr;
        // The array is arena memory, so a pointer kept past the arena's reset would dangle.
        mpSorted[list] = nullptr;
        mCounts[list] = 0;
    }
}

bool RenderItemLists::AddItem(int list, Z4RenderInst* item)
{
    // Callers pass only 0 to 26 and real items; anything else is dropped
    // rather than written outside the tables.
    if (!IsList(list) || item == nullptr)
        return true;
    // The link is stored in the item itself, so an item can be on one list only; adding it to a
    // second would cut the first chain. Adding A, B, C gives the chain C, B, A.
    item->mpNext = mpHeads[list];
    mpHeads[list] = item;
    ++mCounts[list];
    return true;
}

int32_t RenderItemLists::CountItems(uint32_t mask) const
{
    int32_t count = 0;
    for (int list = 0; list < kListCount; ++list)
        if (HasBit(mask, list))
            count += mCounts[list];
    return count;
}

void RenderItemLists::SortLists(uint32_t mask)
{
    for (int list = 0; list < kListCount; ++list)
        if (HasBit(mask, list))
            SortList(list);
}

bool RenderItemLists::ComesBefore(const Z4RenderInst& a, const Z4RenderInst& b)
{
    const int32_t layerA = LayerOf(a);
    const int32_t layerB = LayerOf(b);
    // Without an effect on both sides only the layer decides, so on equal layers neither item
    // comes before the other.
    if (layerA != layerB || a.mpEffect == nullptr || b.mpEffect == nullptr)
        return layerA < layerB;
    // The address order means nothing in itself; it brings items of one effect together so that
    // DrawList can share a Begin. std::less orders unrelated pointers, which a plain < does not
    // promise.
    if (a.mpEffect != b.mpEffect)
        return std::less<const Z4Effect*>()(a.mpEffect, b.mpEffect);
    for (int word = 0; word < Z4RenderStateBlock::kWordCount; ++word)
        if (a.mRenderState.mData[word] != b.mRenderState.mData[word])
            return uint32_t(a.mRenderState.mData[word]) < uint32_t(b.mRenderState.mData[word]);
    if (a.mpVertexArray != b.mpVertexArray)
        return std::less<const Z4VertexArray*>()(a.mpVertexArray, b.mpVertexArray);
    Z4EffectParameterInterface* Z4RenderInst::* const kKeyed[] = {
        &Z4RenderInst::mpMatrices, &Z4RenderInst::mpSkinning, &Z4RenderInst::mpMaterial,
        &Z4RenderInst::mpTextures, &Z4RenderInst::mpLights,
    };
    // A missing interface counts as key 0 and so ties with an interface whose key is 0.
    for (auto slot : kKeyed) {
        const uint32_t keyA = StateKeyOf(a.*slot);
        const uint32_t keyB = StateKeyOf(b.*slot);
        if (keyA != keyB)
            return keyA < keyB;
    }
    return false;
}

void RenderItemLists::SortList(int index)
{
    if (!IsList(index))
        return;
    const int32_t n = mCounts[index];
    if (n <= 0)
        return;
    // One slot more than the items, for the terminator.
    Z4RenderInst** sorted = GetRenderFrameArena().AllocArray<Z4RenderInst*>(size_t(n) + 1);
    // Stored before the null test, so a failed allocation also replaces an older array and
    // DrawList skips the list.
    mpSorted[index] = sorted;
    if (sorted == nullptr)
        return;
    mTerminator.mpEffect = GetTerminatorEffect();
    sorted[n] = &mTerminator;
    // The head was added last: it goes to the end.
    int32_t filled = n;
    // Filling backwards restores the order of adding: the chain C, B, A with n = 3 puts C in slot
    // 2, B in 1 and A in 0. The test on filled keeps a chain longer than its count from writing
    // before the array.
    for (Z4RenderInst* item = mpHeads[index]; item != nullptr && filled > 0; item = item->mpNext)
        sorted[--filled] = item;
    if (filled > 0) {
        // A chain shorter than its count: keep what is there, in order.
        std::move(sorted + filled, sorted + n + 1, sorted);
    }
    // Leaves the terminator out of the sort, so it stays last. With n = 3 and two items found,
    // filled is 1, the items sit in slots 0 and 1 and the terminator in slot 2.
    Z4RenderInst** end = sorted + (n - filled);
    // The comparator is not a strict weak order (an item without effect
    // ties with every item of its layer), so only a sort that stays within
    // its range whatever the comparator says is used.
    if (index == kDepthSortedList) {
        // Stability matters in both sorts: items that tie keep the order in which they were added.
        std::stable_sort(sorted, end, [](const Z4RenderInst* a, const Z4RenderInst* b) { return a->mDepth < b->mDepth; });
    } else if (index != kInsertionOrderList) {
        std::stable_sort(sorted, end, [](const Z4RenderInst* a, const Z4RenderInst* b) { return ComesBefore(*a, *b); });
    }
}

void RenderItemLists::DrawLists(uint32_t mask)
{
    for (int list = 0; list < kListCount; ++list)
        if (HasBit(mask, list))
            DrawList(list);
}

void RenderItemLists::DrawItem(const Z4RenderInst& item, int list)
{
    if (item.mpEffect != nullptr && IsShadowReceiverList(list) && item.mpShadows != nullptr) {
        // A receiver changes only the pixels its maps reach: the rest of it
        // is neither shaded nor blended.
        Gfx::Rect reach;
        Gfx::Device* device = RenderDevice::GetDevice();
        auto* shadows = static_cast<Z4EffectShadowsInterface*>(item.mpShadows);
        // When no reach can be given, the item falls through to the plain draw below. An empty
        // reach still returns, with nothing drawn.
        if (device != nullptr && shadows->GetScreenReach(device->GetViewport(), reach)) {
            if (reach.mLeft < reach.mRight && reach.mTop < reach.mBottom) {
                RenderDevice::SetScissor(&reach);
                item.mpEffect->Draw(item);
                RenderDevice::SetScissor(nullptr);
            }
            return;
        }
    }
    if (item.mpEffect != nullptr) {
        item.mpEffect->Draw(item);
    } else if (item.mpObject != nullptr) {
        // The hook does its own drawing, so it starts from the default state and not from what the
        // previous item's effect left.
        ApplyDefaultRenderState();
        item.mpObject->NotifyHook(list);
    }
}

void RenderItemLists::DrawList(int index)
{
    if (!IsList(index) || mCounts[index] == 0 || mpSorted[index] == nullptr)
        return;
    Z4RenderInst* const* sorted = mpSorted[index];
    Z4Effect* current = nullptr;
    int32_t passCount = 0;
    int32_t pass = 0;
    size_t runStart = 0;
    size_t i = 0;
    // Each run of one effect is walked once per pass. For A1, A2, B with two passes in A, the walk
    // draws A1 and A2, meets B, goes back to A1 for pass 1, meets B again, ends A and only then
    // begins B.
    for (;;) {
        const Z4RenderInst& item = *sorted[i];
        const bool terminator = &item == &mTerminator;
        // The terminator needs an effect that is not null: after items without effect current is
        // null, and a null here would match it and carry the walk past the end of the array.
        Z4Effect* effect = terminator ? GetTerminatorEffect() : item.mpEffect;
        // Also takes items without effect while no effect is open, since both sides are then null.
        if (effect == current) {
            DrawItem(item, index);
            ++i;
            continue;
        }
        if (current != nullptr) {
            // Ending a pass also forgets which parameter groups it uploaded.
            Z4EffectParameterInterface::ResetAppliedState(*current);
            if (++pass < passCount) {
                current->BeginPass(pass);
                i = runStart;
                continue;
            }
            current->End();
            current = nullptr;
        }
        if (terminator) {
            ApplyDefaultRenderState();
            return;
        }
        if (effect != nullptr) {
            runStart = i;
            // The count only decides whether the run is repeated; pass 0 is begun whatever Begin
            // returns.
            passCount = effect->Begin();
            pass = 0;
            effect->BeginPass(0);
            current = effect;
        }
        DrawItem(item, index);
        ++i;
    }
}
