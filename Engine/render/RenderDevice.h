// RenderDevice: the renderer's device. Here so far: its blend modes, which
// render-state blocks, materials and texture properties name by value.
#pragma once

#include <cstdint>

class RenderDevice {
public:
    // Stored as a 32-bit value in property sets and mesh data, so the order
    // is fixed and any stored number is a value of the type.
    enum BlendMode : int32_t {
        kBlendNormal = 0,
        kBlendAlpha = 1,
        kBlendAlphaAlphaTest = 2,
        kBlendAlphaTest = 3,
        kBlendInvAlphaTest = 4,
        kBlendAdd = 5,
        kBlendMultiply = 6,
        kBlendInvMultiply = 7,
        kBlendAlphaAdd = 8,
        kBlendAlphaSubtract = 9,
    };
};
