// Z4HlslEffect_D3D: an effect variant over shader-model 1 to 3 bytecode. The
// setters write into two renderer-wide shadows of the constant registers (one
// per shader kind); CommitChanges uploads the register range of one parameter
// kind when something was written. Textures go to sampler stages with the
// sampler states merged from the texture and the effect, filtered through
// per-stage caches.
//
// Main thread only; the shadows and caches are shared by all effects.
#pragma once

#include "core/DCArray.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderStateBlock.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectBinaryData.h"

#include <cstdint>
#include <vector>

class Z4VertexArray;

class Z4HlslEffect_D3D : public Z4Effect {
public:
    static constexpr int32_t kConstantRegisters = 512;
    static constexpr int32_t kSamplerStages = 16;
    static constexpr int32_t kSamplerSlots = kLastTextureParameter - kFirstTextureParameter + 1;
    // The "unset" state of a stage cache.
    static constexpr uint32_t kUnsetSamplerState = 0xFFFFFFFF;

    struct RegisterRange {
        int32_t mFirst = 0;
        int32_t mCount = 0;
    };

    struct PassData {
        PassData();

        Gfx::VertexShaderPtr mpVertexShader;
        Gfx::PixelShaderPtr mpPixelShader;
        uint32_t mVertexStreamFlags = 0;
        int32_t mVertexRegisters[kParameterCount];
        int32_t mPixelRegisters[kParameterCount];
        RegisterRange mVertexRanges[kParameterKindCount];
        RegisterRange mPixelRanges[kParameterKindCount];
        Z4RenderStateBlock mStateBlock;
        Z4RenderStateBlock mStateMask;
        bool mbFixedFunctionFog = false;
    };

    Z4HlslEffect_D3D(int32_t effectType, uint32_t variance);
    ~Z4HlslEffect_D3D() override;

    // Builds the effect from a data item. A refused or failed shader leaves
    // the effect with no passes (invalid); a missing program leaves its pass
    // without that shader (also invalid).
    static Z4HlslEffect_D3D* Create(const Z4EffectBinaryDataHlsl_D3D& data, int32_t effectType,
                                    uint32_t effectFeatures);

    bool SetFloat(int32_t id, float value) override;
    bool SetVector(int32_t id, const Vector4& value) override;
    bool SetVectorArray(int32_t id, int32_t count, const Vector4* values) override;
    bool SetMatrix(int32_t id, const Matrix4& value) override;
    bool SetMatrixArray(int32_t id, int32_t count, const Matrix4* values) override;
    bool SetTexture(int32_t id, Z4Texture* texture) override;
    int32_t GetPassCount() override { return mPasses.GetSize(); }
    int32_t Begin() override { return mPasses.GetSize(); }
    void End() override;
    void BeginPass(int32_t index) override;
    void EndPass() override;
    void SelectConstantBlock(int32_t kind) override;
    void CommitChanges(int32_t kind) override;
    bool IsValid() override;
    void GetUsedParameters(Z4EffectParameterSet& used) override;
    void Draw(const Z4RenderInst& item) override;

    using Z4Effect::SetVector;

    const PassData* GetPass(int32_t index) const;
    const PassData* GetCurrentPass() const { return mpCurrentPass; }

    // Device set-up: the next texture bind starts from empty stage caches.
    static void InvalidateStageCaches() { sbStageCachesStale = true; }
    // Tests: the shadows, dirty flags, stage caches, last vertex input and
    // applied-state cache as at start-up.
    static void ResetSharedState();
    static const float* GetVertexShadow() { return sVertexShadow; }
    static const float* GetPixelShadow() { return sPixelShadow; }

private:
    struct StageCache {
        Z4Texture* mpTexture = nullptr;
        uint32_t mState = kUnsetSamplerState;
    };

    // Creates one shader of a pass and fills its registers and ranges. A
    // missing program is logged and leaves no shader; false when the device
    // refused the program or its bindings do not fit.
    template <class ShaderPtr>
    static bool SetUpShader(const BinaryBuffer& program,
                            const DCArray<Z4EffectBinaryDataCg::ParameterLocation>& locations, uint32_t level,
                            uint32_t level1Max, uint32_t level2Max, const char* missing, ShaderPtr& shader,
                            int32_t (&registers)[kParameterCount], RegisterRange (&ranges)[kParameterKindCount]);
    // False when the pass refers to registers or stages outside what the
    // shadows and caches hold, or to unknown parameter ids.
    static bool FillRegisters(const DCArray<Z4EffectBinaryDataCg::ParameterLocation>& locations,
                              int32_t (&registers)[kParameterCount]);
    static void ComputeRanges(const int32_t (&registers)[kParameterCount],
                              RegisterRange (&ranges)[kParameterKindCount]);
    // Writes count registers from registerCount x 4 floats at the id's
    // registers of the current pass; answers whether either shader uses it.
    bool WriteRegisters(int32_t id, const float* values, int32_t registerCount);
    void BindStage(uint32_t stage, int32_t slot, Z4Texture* texture);
    void ReleaseShaders();

    DCArray<PassData> mPasses;
    Z4SamplerStateBlock mSamplerStateBlocks[kSamplerSlots];
    Z4SamplerStateBlock mSamplerStateMasks[kSamplerSlots];
    PassData* mpCurrentPass = nullptr;
    const RegisterRange* mpCurrentVertexRange = nullptr;
    const RegisterRange* mpCurrentPixelRange = nullptr;
    uint32_t mUsedSamplerStages = 0;

    static float sVertexShadow[kConstantRegisters * 4];
    static float sPixelShadow[kConstantRegisters * 4];
    static inline bool sbVertexDirty = false;
    static inline bool sbPixelDirty = false;
    static StageCache sStageCaches[kSamplerStages];
    static inline bool sbStageCachesStale = false;
    // The vertex input Draw bound last; End forgets it.
    static inline Z4VertexArray* spLastVertexArray = nullptr;
    static inline uint32_t sLastStreamFlags = 0;
};
