/*
 * Remembers which skeleton, mesh, palette index and scale a draw needs and hashes those four
 * values into its key. The matrices are not held here; Apply looks them up with the same four
 * values.
 */
#include "render/Z4EffectSkinningInterface.h"

#include "render/BonePaletteCache.h"
#include "render/Z4Effect.h"

void Z4EffectSkinningInterface::SetPalette(SkeletonInstance* skeleton, D3DMesh* mesh, int32_t paletteIndex,
                                           const Vector3& scale)
{
    mpSkeleton = skeleton;
    mpMesh = mesh;
    mPaletteIndex = paletteIndex;
    mScale = scale;
}

uint32_t Z4EffectSkinningInterface::GetStateKey()
{
    Z4StateKeyHash hash;
    hash.FoldPointer(mpSkeleton);
    hash.FoldPointer(mpMesh);
    hash.FoldS32(mPaletteIndex);
    hash.FoldVector3(mScale);
    mStateKey = hash.Get();
    return mStateKey;
}

void Z4EffectSkinningInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet&, const Z4EffectParameterInterface*)
{
    // A missing or empty palette uploads nothing, so this call leaves the effect's earlier
    // skinning matrices in place.
    const BonePaletteCache::Node* node = BonePaletteCache::Find({mpSkeleton, mpMesh, mPaletteIndex, mScale});
    if (node != nullptr && node->mCount > 0)
        effect.SetMatrixArray(eParamSkinningMatrices, node->mCount, node->mpPaletteMatrices);
}
