/*
 * Remembers, per parameter kind, the key and interface last uploaded, so that ApplyAll can leave
 * the constants alone when the next item brings an equal key. The record is shared by all callers
 * and does not note which effect was used; ResetAppliedState ends the pass and empties it, after
 * which earlier uploads no longer count.
 */
#include "render/Z4EffectParameterInterface.h"

#include "render/Z4Effect.h"
#include "render/Z4RenderInst.h"

namespace {

// What was uploaded in the current pass, per kind.
struct AppliedState {
    // 0 stands for nothing uploaded, so an interface whose mStateKey is still 0 matches an empty
    // slot and ApplyAll skips it.
    uint32_t mKeys[kParameterKindCount] = {};
    const Z4EffectParameterInterface* mpInterfaces[kParameterKindCount] = {};
};

AppliedState sApplied;

} // namespace

const Z4EffectParameterSet& Z4EffectParameterInterface::GetKindParameters(int32_t kind)
{
    return Z4EffectParameterTable::GetKindMask(kind);
}

bool Z4EffectParameterInterface::ApplyAll(Z4Effect& effect, const Z4RenderInst& item)
{
    const Z4EffectParameterSet& used = effect.mUsedParameters;
    bool applied = false;
    for (int32_t kind = 0; kind < kKindCount; ++kind) {
        if (!used.Intersects(GetKindParameters(kind)))
            continue;
        Z4EffectParameterInterface* current = item.GetInterface(kind);
        if (current == nullptr)
            continue;
        // Keys, not identities: an equal state from another object is
        // already in the constants.
        if (current->mStateKey == sApplied.mKeys[kind])
            continue;
        // Read before the slot is overwritten, because Apply receives the interface being
        // replaced. That object must stay alive until its slot is replaced or cleared.
        const Z4EffectParameterInterface* previous = sApplied.mpInterfaces[kind];
        sApplied.mKeys[kind] = current->mStateKey;
        sApplied.mpInterfaces[kind] = current;
        effect.SelectConstantBlock(kind);
        current->Apply(effect, used, previous);
        effect.CommitChanges(kind);
        applied = true;
    }
    return applied;
}

void Z4EffectParameterInterface::ResetAppliedState(Z4Effect& effect)
{
    effect.EndPass();
    ClearAppliedState();
}

void Z4EffectParameterInterface::ClearAppliedState()
{
    sApplied = AppliedState();
}

uint32_t Z4EffectParameterInterface::GetAppliedKey(int32_t kind)
{
    return kind >= 0 && kind < kKindCount ? sApplied.mKeys[kind] : 0;
}

const Z4EffectParameterInterface* Z4EffectParameterInterface::GetAppliedInterface(int32_t kind)
{
    return kind >= 0 && kind < kKindCount ? sApplied.mpInterfaces[kind] : nullptr;
}
