// The compiled variants inside an effect binary ("z4fxb"): the raw byte
// buffer of a shader program, the vertex-input flags of a pass, and the three
// layers of effect data (platform-neutral base, the shader-program form with
// passes and sampler states, and the Direct3D 9 form that makes effects).
//
// Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/LinkedList.h"
#include "core/Long32.h"
#include "core/SArray.h"
#include "meta/MetaOperation.h"
#include "render/BinaryBuffer.h"
#include "render/RenderStateBlock.h"

#include <cstdint>

class MetaClassDescription;
class Z4Effect;
class Z4EffectBinary;

// Bit n set when the vertex shader reads vertex attribute slot n.
struct Z4VertexDeclaration {
    ULong32 mStreamFlags = 0;
};

class Z4EffectBinaryData : public ListNode<Z4EffectBinaryData> {
public:
    // The platform identifier of the running program.
    static constexpr int32_t kCurrentPlatform = 2;

    Z4EffectBinaryData() = default;
    Z4EffectBinaryData(const Z4EffectBinaryData&) = default;
    Z4EffectBinaryData& operator=(const Z4EffectBinaryData&) = default;
    virtual ~Z4EffectBinaryData() = default;

    // Null in the base and the shader-program form.
    virtual Z4Effect* CreateEffect(Z4EffectBinary& binary) { return nullptr; }
    virtual uint32_t GetDeviceMemorySize() const { return 0; }
    virtual MetaClassDescription* GetMetaClassDescription() const;
    void* GetThisPointer() { return this; }

    int32_t mPlatform = 0;
    ULong32 mVariance = 0;
};

class Z4EffectBinaryDataCg : public Z4EffectBinaryData {
public:
    struct ParameterLocation {
        int32_t mParameter = 0;
        int32_t mLocation = 0;
    };

    struct ConstAssignment {
        int32_t mLocation = 0;
        SArray<float, 4> mValue{};
    };

    struct SamplerState {
        int32_t mParameter = 0;
        Z4SamplerStateBlock mStateBlock;
        Z4SamplerStateBlock mStateMask;
    };

    struct Pass {
        BinaryBuffer mVertexProgram;
        BinaryBuffer mFragmentProgram;
        Z4VertexDeclaration mVertexDecl;
        DCArray<ParameterLocation> mVertexParameters;
        DCArray<ParameterLocation> mFragmentParameters;
        DCArray<ConstAssignment> mVertexConstants;
        DCArray<ConstAssignment> mFragmentConstants;
        Z4RenderStateBlock mStateBlock;
        Z4RenderStateBlock mStateMask;
    };

    MetaClassDescription* GetMetaClassDescription() const override;

    DCArray<Pass> mPasses;
    DCArray<SamplerState> mSamplerState;
};

class Z4EffectBinaryDataHlsl_D3D : public Z4EffectBinaryDataCg {
public:
    Z4EffectBinaryDataHlsl_D3D() { mPlatform = kCurrentPlatform; }

    Z4Effect* CreateEffect(Z4EffectBinary& binary) override;
    MetaClassDescription* GetMetaClassDescription() const override;
};
