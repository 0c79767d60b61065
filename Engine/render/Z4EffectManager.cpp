/*
 * Resolves requests for an effect to handles of precompiled binaries and owns the single loader
 * that does so. Initialize must come first: without the loader, requests return empty handles. The
 * same request path serves the technique test, which checks that a real variant can be made.
 */
#include "render/Z4EffectManager.h"

#include "core/Console.h"
#include "meta/ObjCacheMgr.h"
#include "render/BonePaletteCache.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectTypes.h"

namespace {

// The features and variance key of the technique test.
constexpr uint32_t kProbeFeatures = 0x3F;
constexpr uint32_t kProbeVariance = eVarianceFOG | eVarianceCC | eVarianceA;

} // namespace

Handle<Z4EffectBinary>& Z4EffectManagerFXBImpl::LoadEffect(Handle<Z4EffectBinary>& out, int32_t type,
                                                           uint32_t features, int32_t technique)
{
    // The features come masked already; masking again changes nothing.
    const String name = Z4EffectTypes::GetEffectResourceName(type, features, technique);
    out.Clear();
    out.SetObjectByName(name, MetaClassDescriptionStore<Z4EffectBinary>::Get());
    // Asking for the object here shows a failed load at once, while the name is at hand for the
    // log.
    if (out.Get() == nullptr)
        ConsoleLog(0) << "Failed to load effect " << name << "\n";
    return out;
}

bool Z4EffectManager::Initialize()
{
    if (spImpl != nullptr)
        return true;
    Z4EffectTypes::ComputeStateCrc();
    // The test goes through GetEffectBinary, so it can only succeed once spImpl is set below.
    Z4EffectTypes::SetTechniqueProbe(&ProbeTechnique);
    spImpl = new Z4EffectManagerFXBImpl();
    if (spImpl->IsAvailable())
        return true;
    ConsoleLog(0, "Render") << "Failed to initialize Z4EffectManagerImpl\n";
    delete spImpl;
    spImpl = nullptr;
    return false;
}

void Z4EffectManager::Shutdown()
{
    if (spImpl == nullptr)
        return;
    // The cache may be gone already; the bone palettes and the loader are released either way.
    if (ObjCacheMgr* cache = ObjCacheMgr::Get())
        cache->UnloadAllOfType(MetaClassDescriptionStore<Z4EffectBinary>::Get());
    BonePaletteCache::Clear();
    delete spImpl;
    spImpl = nullptr;
}

Handle<Z4EffectBinary> Z4EffectManager::GetEffectBinary(int32_t type, uint32_t features, int32_t technique)
{
    Handle<Z4EffectBinary> handle;
    const Z4EffectTypeInfo& info = Z4EffectTypeInfo::Get(type);
    if (spImpl == nullptr || technique > info.mMaxTechnique)
        return handle;
    // Masking before the name is built makes requests that differ only in ignored features share
    // one binary.
    spImpl->LoadEffect(handle, type, Z4EffectTypes::MaskFeatures(type, features, technique), technique);
    return handle;
}

Handle<Z4EffectBinary> Z4EffectManager::GetEffectBinary(int32_t type, uint32_t features)
{
    return GetEffectBinary(type, features, Z4EffectTypes::GetCurrentTechnique());
}

bool Z4EffectManager::ProbeTechnique(int32_t technique)
{
    Handle<Z4EffectBinary> handle = GetEffectBinary(eEffectNormalMap3Lights, kProbeFeatures, technique);
    Z4EffectBinary* binary = handle.Get();
    if (binary == nullptr)
        return false;
    // A binary that loads is not enough: the variant must exist and its effect must be valid.
    Z4Effect* effect = binary->GetEffect(kProbeVariance);
    return effect != nullptr && effect->IsValid();
}
