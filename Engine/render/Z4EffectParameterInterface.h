// Z4EffectParameterInterface: the base of the eight groups of effect
// parameters a render item carries (matrices, skinning, material, textures,
// lights, shadows, spot lights, screen-space effects). Each group keys its
// state with one 32-bit hash, says which variance bits it needs and writes
// its parameters into an effect on request. ApplyAll uploads the groups an
// effect uses, skipping a group whose key was already uploaded in the
// current pass.
//
// Interfaces hold plain values and pointers (nothing owned) so that they can
// live in the frame arena without destructors. Main thread only: the
// applied-state cache is process-wide.
#pragma once

#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "core/Vector.h"
#include "render/Z4EffectParameters.h"

#include <cstdint>
#include <cstring>

class Z4Effect;
class Z4RenderInst;

// FNV-1 over the values of a state, in the order each kind lists them.
class Z4StateKeyHash {
public:
    static constexpr uint32_t kOffsetBasis = 0x811C9DC5u;
    static constexpr uint32_t kPrime = 0x01000193u;

    // A real goes in as two 16-bit halves of its bit pattern, high first.
    void FoldRealBits(uint32_t bits)
    {
        FoldU32(bits >> 16);
        FoldU32(bits & 0xFFFFu);
    }
    void FoldReal(float value)
    {
        uint32_t bits;
        std::memcpy(&bits, &value, sizeof(bits));
        FoldRealBits(bits);
    }
    void FoldU32(uint32_t value) { mHash = (mHash * kPrime) ^ value; }
    void FoldS32(int32_t value) { FoldU32(uint32_t(value)); }
    void FoldByte(uint8_t value) { FoldU32(value); }
    void FoldBool(bool value) { FoldByte(value ? 1 : 0); }
    // Identity, not contents. A 64-bit address enters as one word made of
    // its two halves, so the key keeps the one-step-per-pointer shape.
    void FoldPointer(const void* pointer)
    {
        const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(pointer));
        FoldU32(uint32_t(bits) ^ uint32_t(bits >> 32));
    }
    void FoldVector3(const Vector3& v)
    {
        FoldReal(v.x);
        FoldReal(v.y);
        FoldReal(v.z);
    }
    void FoldVector4(const Vector4& v)
    {
        FoldReal(v.x);
        FoldReal(v.y);
        FoldReal(v.z);
        FoldReal(v.w);
    }
    void FoldQuaternion(const Quaternion& q)
    {
        FoldReal(q.x);
        FoldReal(q.y);
        FoldReal(q.z);
        FoldReal(q.w);
    }
    void FoldColor(const Color& c)
    {
        FoldReal(c.r);
        FoldReal(c.g);
        FoldReal(c.b);
        FoldReal(c.a);
    }
    // Row by row (memory order).
    void FoldMatrix(const Matrix4& m)
    {
        for (float entry : m.mEntries)
            FoldReal(entry);
    }

    uint32_t Get() const { return mHash; }

private:
    uint32_t mHash = kOffsetBasis;
};

class Z4EffectParameterInterface {
public:
    // The kinds, in the order of a render item's interface slots.
    using Kind = Z4EffectParameterKind;
    static constexpr Kind eKindMatrices = ::eKindMatrices;
    static constexpr Kind eKindSkinning = ::eKindSkinning;
    static constexpr Kind eKindMaterial = ::eKindMaterial;
    static constexpr Kind eKindTextures = ::eKindTextures;
    static constexpr Kind eKindLights = ::eKindLights;
    static constexpr Kind eKindShadows = ::eKindShadows;
    static constexpr Kind eKindSpotLight = ::eKindSpotLight;
    static constexpr Kind eKindScreenSpace = ::eKindScreenSpace;
    static constexpr int32_t kKindCount = kParameterKindCount;

    Z4EffectParameterInterface() = default;
    virtual ~Z4EffectParameterInterface() = default;

    // Recomputes mStateKey (and, for the kinds that raise variance bits,
    // mVariance) from the whole state; answers the key. Called once the
    // interface is filled, before its item is submitted; a later change
    // needs another call.
    virtual uint32_t GetStateKey() = 0;
    // Writes the group's parameters through the effect's setters. used is
    // the effect's used-parameter set; previous is the interface of this
    // kind applied last in the current pass, or null.
    virtual void Apply(Z4Effect& effect, const Z4EffectParameterSet& used,
                       const Z4EffectParameterInterface* previous) = 0;

    // The parameter ids of a kind; an empty set outside 0 to 7.
    static const Z4EffectParameterSet& GetKindParameters(int32_t kind);

    // Uploads every group of the item that the effect uses and that was not
    // uploaded with the same key earlier in this pass. Answers whether any
    // group was applied.
    static bool ApplyAll(Z4Effect& effect, const Z4RenderInst& item);
    // Ends the effect's pass and forgets what was uploaded in it.
    static void ResetAppliedState(Z4Effect& effect);
    // The applied-state cache without ending a pass (device resets, tests).
    static void ClearAppliedState();
    static uint32_t GetAppliedKey(int32_t kind);
    static const Z4EffectParameterInterface* GetAppliedInterface(int32_t kind);

    uint32_t mStateKey = 0;
    uint32_t mVariance = 0;

protected:
    Z4EffectParameterInterface(const Z4EffectParameterInterface&) = default;
    Z4EffectParameterInterface& operator=(const Z4EffectParameterInterface&) = default;
};
