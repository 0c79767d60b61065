// Z4EffectManager: the renderer's one entry point for shader effects. It is
// created with the device, and turns every request for an effect type,
// feature set and technique into a handle of a precompiled effect binary
// ("z4fxb") that the object cache loads on demand. Effects are never
// compiled at run time.
//
// Main thread only.
#pragma once

#include "meta/Handle.h"
#include "render/Z4EffectBinary.h"

#include <cstdint>

// The manager interface; Z4EffectManagerFXBImpl loads effect binaries.
class Z4EffectManagerImpl {
public:
    virtual ~Z4EffectManagerImpl() = default;
    virtual bool IsAvailable() { return true; }
    virtual Handle<Z4EffectBinary>& LoadEffect(Handle<Z4EffectBinary>& out, int32_t type, uint32_t features,
                                               int32_t technique) = 0;
    // Once per rendered frame, after the device has begun the scene.
    virtual void FrameUpdate() {}
    // Whether lights are given in view space rather than object space.
    virtual bool UsesViewSpaceLighting() { return false; }
};

class Z4EffectManagerFXBImpl : public Z4EffectManagerImpl {
public:
    // On a failed load the handle still names the resource; its object stays
    // empty and "Failed to load effect <name>" is logged.
    Handle<Z4EffectBinary>& LoadEffect(Handle<Z4EffectBinary>& out, int32_t type, uint32_t features,
                                       int32_t technique) override;
};

class Z4EffectManager {
public:
    // Computes the state CRC and creates the manager; true at once when the
    // manager exists.
    static bool Initialize();
    // Unloads every effect binary from the object cache and deletes the
    // manager; nothing without one.
    static void Shutdown();
    static Z4EffectManagerImpl* Get() { return spImpl; }

    // Empty for a technique above the type's maximum; else the type's feature
    // mask applies, and technique 3 also drops SCM and SPC.
    static Handle<Z4EffectBinary> GetEffectBinary(int32_t type, uint32_t features, int32_t technique);
    // At the current technique.
    static Handle<Z4EffectBinary> GetEffectBinary(int32_t type, uint32_t features);

private:
    // The technique test of the effect-type table: the "NormalMap3Lights"
    // binary of the technique has a valid effect for the fog, colour and
    // alpha variant.
    static bool ProbeTechnique(int32_t technique);

    static inline Z4EffectManagerImpl* spImpl = nullptr;
};
