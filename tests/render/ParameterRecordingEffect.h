// An effect that keeps what parameter interfaces write into it, by id, for
// the interface tests: the last value per id of every setter and the ids in
// the order they were written. It uses every parameter unless told otherwise.
#pragma once

#include "render/Z4Effect.h"
#include "render/Z4RenderInst.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <vector>

namespace RenderTest {

class ParameterRecordingEffect : public Z4Effect {
public:
    ParameterRecordingEffect() : Z4Effect(0, 0)
    {
        for (uint32_t& word : mUsedParameters.mWords)
            word = 0xFFFFFFFFu;
    }

    bool SetFloat(int32_t id, float value) override
    {
        mOrder.push_back(id);
        mFloats[id] = value;
        return true;
    }
    bool SetVector(int32_t id, const Vector4& value) override
    {
        mOrder.push_back(id);
        mVectors[id] = value;
        return true;
    }
    bool SetVectorArray(int32_t id, int32_t count, const Vector4* values) override
    {
        mOrder.push_back(id);
        mVectorArrays[id].assign(values, values + count);
        return true;
    }
    bool SetMatrix(int32_t id, const Matrix4& value) override
    {
        mOrder.push_back(id);
        mMatrices[id] = value;
        return true;
    }
    bool SetMatrixArray(int32_t id, int32_t count, const Matrix4* values) override
    {
        mOrder.push_back(id);
        mMatrixArrays[id].assign(values, values + count);
        return true;
    }
    bool SetTexture(int32_t id, Z4Texture* texture) override
    {
        mOrder.push_back(id);
        mTextures[id] = texture;
        return true;
    }
    using Z4Effect::SetVector;
    int32_t GetPassCount() override { return 1; }
    int32_t Begin() override { return 1; }
    void End() override {}
    void BeginPass(int32_t) override {}
    void EndPass() override {}
    bool IsValid() override { return true; }
    void GetUsedParameters(Z4EffectParameterSet& used) override { used = mUsedParameters; }
    void Draw(const Z4RenderInst&) override {}

    bool Wrote(int32_t id) const
    {
        for (int32_t written : mOrder)
            if (written == id)
                return true;
        return false;
    }
    void Forget()
    {
        mOrder.clear();
        mFloats.clear();
        mVectors.clear();
        mVectorArrays.clear();
        mMatrices.clear();
        mMatrixArrays.clear();
        mTextures.clear();
    }

    std::vector<int32_t> mOrder;
    std::map<int32_t, float> mFloats;
    std::map<int32_t, Vector4> mVectors;
    std::map<int32_t, std::vector<Vector4>> mVectorArrays;
    std::map<int32_t, Matrix4> mMatrices;
    std::map<int32_t, std::vector<Matrix4>> mMatrixArrays;
    std::map<int32_t, Z4Texture*> mTextures;
};

// Every parameter id.
inline Z4EffectParameterSet AllParameters()
{
    Z4EffectParameterSet all;
    for (int32_t id = 0; id < kParameterCount; ++id)
        all.Set(id);
    return all;
}

// FNV-1 over 32-bit values, folded as the state keys fold them, written
// out here so that the keys are checked against their definition rather
// than against the code under test.
class ReferenceKey {
public:
    void Whole(uint32_t v) { mHash = (mHash * 0x01000193u) ^ v; }
    void Real(float f)
    {
        uint32_t v = 0;
        std::memcpy(&v, &f, sizeof v);
        Whole(v >> 16);
        Whole(v & 0xFFFF);
    }
    void Byte(uint8_t b) { Whole(b); }
    // A 64-bit address as one word: its two halves exclusive-ored.
    void Pointer(const void* p)
    {
        const uint64_t bits = reinterpret_cast<uintptr_t>(p);
        Whole(uint32_t(bits) ^ uint32_t(bits >> 32));
    }
    void Reals(std::initializer_list<float> values)
    {
        for (float f : values)
            Real(f);
    }
    uint32_t Get() const { return mHash; }

private:
    uint32_t mHash = 0x811C9DC5u;
};

} // namespace RenderTest
