// Z4Effect: the renderer's handle on one compiled effect variant. It takes
// parameter values by parameter id, binds its passes' shaders and reports
// whether the device took them. Z4HlslEffect_D3D is the implementation over
// shader-model 1 to 3 bytecode.
//
// Main thread only.
#pragma once

#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Vector.h"
#include "render/Z4EffectParameters.h"

#include <cstdint>

class Z4RenderInst;
class Z4Texture;

class Z4Effect {
public:
    Z4Effect(int32_t effectType, uint32_t variance) : mEffectType(effectType), mVariance(variance) {}
    Z4Effect(const Z4Effect&) = delete;
    Z4Effect& operator=(const Z4Effect&) = delete;
    virtual ~Z4Effect() = default;

    // The setters answer true when the current pass uses the parameter in
    // either shader.
    virtual bool SetFloat(int32_t id, float value) { return false; }
    virtual bool SetVector(int32_t id, const Vector4& value) { return false; }
    virtual bool SetVectorArray(int32_t id, int32_t count, const Vector4* values) { return false; }
    virtual bool SetMatrix(int32_t id, const Matrix4& value) { return false; }
    virtual bool SetMatrixArray(int32_t id, int32_t count, const Matrix4* values) { return false; }
    virtual bool SetTexture(int32_t id, Z4Texture* texture) { return false; }
    virtual int32_t GetPassCount() = 0;
    virtual int32_t Begin() = 0;
    virtual void End() = 0;
    virtual void BeginPass(int32_t index) = 0;
    virtual void EndPass() = 0;
    // Chooses the register ranges of one parameter kind for CommitChanges.
    virtual void SelectConstantBlock(int32_t kind) {}
    // Uploads what the setters wrote in the selected ranges.
    virtual void CommitChanges(int32_t kind) {}
    virtual bool IsValid() = 0;
    virtual void GetUsedParameters(Z4EffectParameterSet& used) = 0;
    virtual void OnCreated() {}
    // Within a pass: uploads the item's parameter groups, applies its render
    // state and vertex input and issues its draw calls.
    virtual void Draw(const Z4RenderInst& item) = 0;

    // Converts r, g, b to linear space first while the device writes sRGB,
    // unless they are linear already.
    bool SetColor(int32_t id, const Color& color, bool alreadyLinear);
    bool SetVector(int32_t id, const Vector3& value, float w) { return SetVector(id, Vector4(value, w)); }
    // False for a null texture.
    bool BindTexture(int32_t id, Z4Texture* texture);

    int32_t mEffectType = 0;
    uint32_t mVariance = 0;
    Z4EffectParameterSet mUsedParameters;
    uint32_t mEffectFeatures = 0;
};
