/*
 * Answers which lights of a group matter to an object. SelectLights drops lights that are off, add
 * nothing or are out of reach, scores the rest into three local lists and hands each to
 * SortAndAppend, which adds them to the caller's lists. The find and has queries scan the same
 * member list and change nothing in the group.
 */
#include "render/LightGroup.h"

#include "render/RenderDevice.h"

#include <algorithm>

namespace {

// A key light scoring 0.5 ends at 10000.5, so it outranks ordinary lights whose scores stay below
// 10000.
constexpr float kKeyLightBonus = 10000.0f;
constexpr float kCameraSteadyDistance = 0.2f;
// Keeps the falloff division away from zero when a light's two distances coincide.
constexpr float kSmallestFalloffRange = 0.001f;
constexpr float kFarthestAmbient = 10000000.0f;

bool IsShadowType(int32_t type)
{
    return type == LightType::eDirectionalCastingShadows || type == LightType::ePointCastingShadows;
}

struct ScoredLight {
    LightInstance* mpLight;
    float mScore;
};

// Best first; equal scores keep the member order (a stable sort gives that
// for every size, which also serves the larger lists).
void SortAndAppend(std::vector<ScoredLight>& scored, size_t limit, std::vector<LightInstance*>& out)
{
    std::stable_sort(scored.begin(), scored.end(),
                     [](const ScoredLight& a, const ScoredLight& b) { return a.mScore > b.mScore; });
    const size_t kept = std::min(limit, scored.size());
    for (size_t i = 0; i < kept; ++i)
        out.push_back(scored[i].mpLight);
}

} // namespace

DEFINE_POOLED_CLASS(LightGroup, PoolSizes::kLightGroup)

void LightGroup::FindShadowLight(LightInstance*& out) const
{
    for (LightInstance* light : mLights) {
        if (light->mbTurnedOn && IsShadowType(light->mLightType.mLightType)) {
            out = light;
            return;
        }
    }
}

bool LightGroup::HasShadowLight() const
{
    return std::any_of(mLights.begin(), mLights.end(),
                       [](const LightInstance* light) { return IsShadowType(light->mLightType.mLightType); });
}

bool LightGroup::HasSpotLight() const
{
    return std::any_of(mLights.begin(), mLights.end(), [](const LightInstance* light) {
        const int32_t type = light->mLightType.mLightType;
        return type == LightType::eSpotLight || type == LightType::eSpotLightMultiply;
    });
}

void LightGroup::FindNearestLocalAmbient(const Vector3& position, LightInstance*& out) const
{
    out = nullptr;
    float nearest = kFarthestAmbient;
    for (LightInstance* light : mLights) {
        if (light->mLightType.mLightType != LightType::eLocalAmbientLight || !light->mbTurnedOn ||
            !light->IsContributing())
            continue;
        const float d = Vector3::Distance(light->GetWorldTransform().mTrans, position);
        if (d < nearest) {
            nearest = d;
            out = light;
        }
    }
}

void LightGroup::SelectLights(const LightGroupInstance& instance, const Vector3& centre, float radius,
                              const Vector3& cameraPosition, std::vector<LightInstance*>& pointLights,
                              std::vector<LightInstance*>& directionalLights,
                              std::vector<LightInstance*>& noSpecularLights) const
{
    const Vector3 viewDirection = (cameraPosition - centre).Normalized();
    const float cameraMove = Vector3::Distance(cameraPosition, instance.mLastCameraPosition);
    // Falls from 1 for a still camera to 0 at a move of 0.2 units: a move of 0.05 gives 0.15 / 0.2
    // = 0.75.
    const float slotBonus = std::max(kCameraSteadyDistance - cameraMove, 0.0f) / kCameraSteadyDistance;

    std::vector<ScoredLight> points;
    std::vector<ScoredLight> directionals;
    std::vector<ScoredLight> noSpecular;
    for (LightInstance* light : mLights) {
        if (!light->mbTurnedOn || !light->IsContributing())
            continue;
        const Color& c = light->mColor;
        // The weights add up to 1, so a white light's brightness is its intensity times its
        // dimmer.
        const float brightness = (0.3f * c.r + 0.59f * c.g + 0.11f * c.b) * light->mIntensity * light->mDimmer;
        float bonus = light->mbKeyLight ? kKeyLightBonus : 0.0f;
        const int32_t type = light->mLightType.mLightType;
        if (type == LightType::eDirectional) {
            directionals.push_back({light, bonus + brightness});
            continue;
        }
        // Spot, shadow-casting and local ambient lights end here; the group's other queries find
        // them.
        if (type != LightType::ePointLight && type != LightType::ePointLightNoSpecular)
            continue;
        const Vector3 position = light->GetShadingPosition();
        const float d = Vector3::Distance(centre, position);
        // Reach is tested against the sphere, not its centre: with radius 1 and distance 3.5, a
        // maximum distance of 2 falls short of 2.5 and the light is dropped.
        if (light->mMaxDistance < d - radius)
            continue;
        if (type == LightType::ePointLightNoSpecular) {
            noSpecular.push_back({light, bonus + brightness});
            continue;
        }
        const float range = std::max(light->mMaxDistance - light->mMinDistance, kSmallestFalloffRange);
        // Full up to the minimum distance, zero from the maximum: for 1 and 3, a centre at
        // distance 2 gives 0.5, squared below to 0.25. A light that reaches only the sphere's edge
        // gets 0 but stays in the list.
        const float falloff = std::max(1.0f - std::max(d - light->mMinDistance, 0.0f) / range, 0.0f);
        // At most 1 and added outside the product, this favours lights that already hold a slot,
        // so near-equal scores do not swap them while the camera rests.
        if (instance.HasLight(light))
            bonus += slotBonus;
        const Vector3 lightDirection = (position - centre).Normalized();
        const float facing = std::max(Vector3::Dot(lightDirection, viewDirection), 0.0f);
        points.push_back({light, falloff * falloff * brightness * facing + bonus});
    }

    const bool legacy = RenderDevice::mbLegacyLightLimits;
    // Without the legacy limits each list passes its own size, so nothing is cut.
    SortAndAppend(points, legacy ? kLegacyPointLights : points.size(), pointLights);
    SortAndAppend(directionals, legacy ? kLegacyDirectionalLights : directionals.size(), directionalLights);
    SortAndAppend(noSpecular, legacy ? kLegacyNoSpecularLights : noSpecular.size(), noSpecularLights);
}
