// Z4EffectSkinningInterface: the skinning group of a render item, the matrix
// palette of one bone palette of a mesh posed by a skeleton instance, taken
// from the frame's bone-palette cache. Raises no variance.
//
// Main thread only; the skeleton and the mesh must outlive the draw.
#pragma once

#include "core/Vector.h"
#include "render/Z4EffectParameterInterface.h"

#include <cstdint>

class D3DMesh;
class SkeletonInstance;

class Z4EffectSkinningInterface : public Z4EffectParameterInterface {
public:
    void SetPalette(SkeletonInstance* skeleton, D3DMesh* mesh, int32_t paletteIndex, const Vector3& scale);

    uint32_t GetStateKey() override;
    void Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
               const Z4EffectParameterInterface* previous) override;

    SkeletonInstance* mpSkeleton = nullptr;
    D3DMesh* mpMesh = nullptr;
    int32_t mPaletteIndex = 0;
    Vector3 mScale;
};
