// An effect that keeps what the parameter groups write: the last value per
// parameter id and the ids in the order they were written. It uses every
// parameter unless told otherwise.
#pragma once

#include "render/Z4Effect.h"
#include "render/Z4RenderInst.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

class ParameterRecordingEffect : public Z4Effect {
public:
    ParameterRecordingEffect() : Z4Effect(0, 0)
    {
        for (uint32_t& word : mUsedParameters.mWords)
            word = 0xFFFFFFFFu;
    }

    bool SetFloat(int32_t id, float value) override
    {
        Note(id);
        mFloats[id] = value;
        return true;
    }
    bool SetVector(int32_t id, const Vector4& value) override
    {
        Note(id);
        mVectors[id] = value;
        return true;
    }
    bool SetVectorArray(int32_t id, int32_t count, const Vector4* values) override
    {
        Note(id);
        mVectorArrays[id].assign(values, values + count);
        return true;
    }
    bool SetMatrix(int32_t id, const Matrix4& value) override
    {
        Note(id);
        mMatrices[id] = value;
        return true;
    }
    bool SetMatrixArray(int32_t id, int32_t count, const Matrix4* values) override
    {
        Note(id);
        mMatrixArrays[id].assign(values, values + count);
        return true;
    }
    bool SetTexture(int32_t id, Z4Texture* texture) override
    {
        Note(id);
        mTextures[id] = texture;
        return true;
    }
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
        for (int32_t written : mWritten)
            if (written == id)
                return true;
        return false;
    }
    void Forget()
    {
        mWritten.clear();
        mFloats.clear();
        mVectors.clear();
        mVectorArrays.clear();
        mMatrices.clear();
        mMatrixArrays.clear();
        mTextures.clear();
    }

    std::vector<int32_t> mWritten;
    std::map<int32_t, float> mFloats;
    std::map<int32_t, Vector4> mVectors;
    std::map<int32_t, std::vector<Vector4>> mVectorArrays;
    std::map<int32_t, Matrix4> mMatrices;
    std::map<int32_t, std::vector<Matrix4>> mMatrixArrays;
    std::map<int32_t, Z4Texture*> mTextures;

private:
    void Note(int32_t id) { mWritten.push_back(id); }
};

// An independent FNV-1 over the fold rules of the state keys.
class TestStateHash {
public:
    void U32(uint32_t v) { mHash = mHash * 16777619u ^ v; }
    void Real(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        U32(bits >> 16);
        U32(bits & 0xFFFF);
    }
    // 64-bit addresses go in as their two halves XORed into one word.
    void Pointer(const void* p)
    {
        const uint64_t bits = reinterpret_cast<uintptr_t>(p);
        U32(uint32_t(bits) ^ uint32_t(bits >> 32));
    }
    uint32_t mHash = 0x811C9DC5u;
};
