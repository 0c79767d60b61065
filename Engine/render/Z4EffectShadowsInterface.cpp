#include "render/Z4EffectShadowsInterface.h"

#include "render/LightInstance.h"
#include "render/RenderCameraInterface.h"
#include "render/RenderDevice.h"
#include "render/Z4Effect.h"
#include "render/Z4EffectTypes.h"

#include <algorithm>

namespace {

ShadowSceneSource* spSceneSource = nullptr;

int32_t EntryCount(int32_t count)
{
    return std::clamp(count, 0, Z4EffectShadowsInterface::kMaxEntries);
}

int32_t MapCount(int32_t count)
{
    return std::clamp(count, 0, Z4ShadowLightEntry::kMaxMaps);
}

// By the number of enabled maps; 8 has no variant.
constexpr uint32_t kMapCountVariance[8] = {
    0, eVariance1SL, eVariance2SL, eVariance3SL, eVariance4SL, eVariance5SL, eVariance6SL, eVariance7SL,
};

} // namespace

void Z4EffectShadowsInterface::SetSceneSource(ShadowSceneSource* source)
{
    spSceneSource = source;
}

ShadowSceneSource* Z4EffectShadowsInterface::GetSceneSource()
{
    return spSceneSource;
}

bool Z4EffectShadowsInterface::SetShadowLights(Agent* agent, const Transform& xf, RenderCameraInterface* camera,
                                               bool allMaps)
{
    mpCamera = camera;
    mpAgent = agent;
    mObjectTransform = xf;
    mShadowLightCount = 0;
    if (agent == nullptr || spSceneSource == nullptr)
        return false;
    std::vector<LightInstance*> lights;
    spSceneSource->GetShadowLights(*agent, lights);
    if (lights.empty())
        return false;
    std::vector<Z4Texture*> maps;
    for (LightInstance* light : lights) {
        if (mShadowLightCount >= kMaxEntries)
            break;
        if (light == nullptr)
            continue;
        maps.clear();
        spSceneSource->GetShadowTargets(*agent, *light, maps);
        if (maps.empty())
            continue;
        Z4ShadowLightEntry& entry = mShadowLights[mShadowLightCount];
        entry = Z4ShadowLightEntry();
        entry.mpLight = light;
        entry.mShadowMapCount = MapCount(int32_t(maps.size()));
        for (int32_t i = 0; i < entry.mShadowMapCount; ++i)
            entry.mpShadowMaps[i] = maps[size_t(i)];
        for (int32_t i = 0; i < Z4ShadowLightEntry::kMaxMaps; ++i)
            entry.mbMapEnabled[i] = allMaps || light->IsLightCameraVisible(uint32_t(i));
        ++mShadowLightCount;
    }
    return true;
}

uint32_t Z4EffectShadowsInterface::GetStateKey()
{
    Z4StateKeyHash hash;
    hash.FoldPointer(mpAgent);
    hash.FoldPointer(mpCamera);
    hash.FoldS32(mShadowLightCount);
    hash.FoldQuaternion(mObjectTransform.mRot);
    hash.FoldVector3(mObjectTransform.mTrans);
    int32_t enabled = 0;
    for (int32_t e = 0; e < EntryCount(mShadowLightCount); ++e) {
        const Z4ShadowLightEntry& entry = mShadowLights[e];
        hash.FoldS32(entry.mShadowMapCount);
        hash.FoldPointer(entry.mpLight);
        for (int32_t i = 0; i < Z4ShadowLightEntry::kMaxMaps; ++i) {
            hash.FoldBool(entry.mbMapEnabled[i]);
            hash.FoldPointer(entry.mpShadowMaps[i]);
        }
        for (int32_t i = 0; i < MapCount(entry.mShadowMapCount); ++i)
            enabled += entry.mbMapEnabled[i] ? 1 : 0;
    }
    mStateKey = hash.Get();

    mVariance = enabled < 8 ? kMapCountVariance[enabled] : 0;
    if (RenderDevice::mFXShadowQuality == 1)
        mVariance |= eVarianceBit13;
    return mStateKey;
}

void Z4EffectShadowsInterface::Apply(Z4Effect& effect, const Z4EffectParameterSet&, const Z4EffectParameterInterface*)
{
    if (mpAgent == nullptr || spSceneSource == nullptr)
        return;
    Matrix4 cameraWorld;
    if (mpCamera != nullptr)
        mpCamera->GetViewMatrix().Inverse(cameraWorld);
    else
        cameraWorld.SetIdentity();
    const Quaternion toObject = mObjectTransform.mRot.Conjugate();
    int32_t n = 0;
    for (int32_t e = 0; e < EntryCount(mShadowLightCount); ++e) {
        const Z4ShadowLightEntry& entry = mShadowLights[e];
        const LightInstance* light = entry.mpLight;
        if (light == nullptr)
            continue;
        const int32_t cameras = std::min(light->GetLightCameraCount(), Z4ShadowLightEntry::kMaxMaps);
        for (int32_t i = 0; i < cameras && n < kMaxEntries; ++i) {
            RenderCameraInterface* lightCamera = light->GetLightCamera(uint32_t(i));
            if (!entry.mbMapEnabled[i] || lightCamera == nullptr)
                continue;
            const Matrix4& view = lightCamera->GetViewMatrix();
            Matrix4 toMap;
            cameraWorld.Multiply(view, toMap);
            toMap *= lightCamera->GetProjectionMatrix();
            effect.SetMatrix(eParamLightDirShadow0Matrix + n, toMap);
            effect.SetMatrix(eParamLightDirShadow0ViewMatrix + n, view);
            effect.SetFloat(eParamLightDirShadow0Intensity + n,
                            light->mIntensity * spSceneSource->GetShadowValue(*lightCamera));
            effect.BindTexture(eParamShadowMap + n, entry.mpShadowMaps[i]);
            const Vector3 world =
                Quaternion::RotateVector(Vector3(0.0f, 0.0f, 1.0f), lightCamera->GetRenderWorldTransform().mRot);
            effect.SetVector(eParamLightDirShadow0Direction + n,
                             Vector4(Quaternion::RotateVector(world, toObject), 1.0f));
            ++n;
        }
    }
}
