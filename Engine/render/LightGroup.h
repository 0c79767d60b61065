// LightGroup: a named set of lights of one scene (its scene owns it, finds it
// by name and makes it on demand); render objects ask it which of its lights
// reach them. LightGroupInstance: the lights a render object's lighting group
// chose for it: the per-pixel slots with their weights, the lights that go
// into the spherical harmonics only, the further point lights, and the
// object's bounding sphere.
//
// Main thread only. Nothing here owns a light.
#pragma once

#include "core/GPool.h"
#include "core/PoolSizes.h"
#include "core/Sphere.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "render/LightInstance.h"
#include "scene/ShaderParams.h"

#include <cstdint>
#include <list>
#include <set>
#include <vector>

class LightGroupInstance;

class LightGroup : public ListNode<LightGroup, 0> {
    DECLARE_POOLED_CLASS(LightGroup)

public:
    // Above this many candidates the order of equal scores is left to the
    // sort; at or below it, it is the member order.
    static constexpr size_t kStableOrderLimit = 32;
    // What "Legacy Light Limits" keeps of each list.
    static constexpr size_t kLegacyPointLights = 3;
    static constexpr size_t kLegacyDirectionalLights = 1;
    static constexpr size_t kLegacyNoSpecularLights = 0;

    // Appends without looking for duplicates.
    void AddLight(LightInstance* light) { mLights.push_back(light); }
    // Every occurrence.
    void RemoveLight(LightInstance* light) { mLights.remove(light); }
    // The first shadow light that is switched on; out unchanged when none.
    void FindShadowLight(LightInstance*& out) const;
    // Switched on or off.
    bool HasShadowLight() const;
    bool HasSpotLight() const;
    // The nearest switched-on, contributing local ambient light (the first
    // of equal distances), or null.
    void FindNearestLocalAmbient(const Vector3& position, LightInstance*& out) const;
    // The lights worth lighting an object (its sphere, seen from the
    // camera), best first, appended to the three lists: point lights,
    // directional lights, point lights without specular.
    void SelectLights(const LightGroupInstance& instance, const Vector3& centre, float radius,
                      const Vector3& cameraPosition, std::vector<LightInstance*>& pointLights,
                      std::vector<LightInstance*>& directionalLights,
                      std::vector<LightInstance*>& noSpecularLights) const;
    // The spot lights of both kinds, switched on or off, in member order.
    void CollectSpotLights(std::list<LightInstance*>& out) const
    {
        out.clear();
        for (LightInstance* light : mLights) {
            const int32_t type = light->mLightType.mLightType;
            if (type == LightType::eSpotLight || type == LightType::eSpotLightMultiply)
                out.push_back(light);
        }
    }

    Symbol mName;
    std::list<LightInstance*> mLights;
};

class LightGroupInstance : public ShaderParams {
public:
    static constexpr int32_t kSlotCount = 4;

    struct Slot {
        LightInstance* mpLight = nullptr;
        // The share of the light drawn per pixel (0 to 1).
        float mWeight = 0.0f;
    };

    Vector3 GetBoundingSphereCenter() const override { return mBoundingSphereCenter; }
    float GetBoundingSphereRadius() const override { return mBoundingSphereRadius; }
    const Symbol& GetLightingGroup() const override { return mGroupName; }

    // Whether a slot holds the light.
    bool HasLight(const LightInstance* light) const
    {
        for (const Slot& slot : mSlots)
            if (slot.mpLight == light)
                return light != nullptr;
        return false;
    }
    // Empty slots and sets; the name, the sphere and the slot count stay.
    void ClearLights()
    {
        for (Slot& slot : mSlots)
            slot = Slot();
        mLightSetA.clear();
        mLightSetB.clear();
        mLastCameraPosition = Vector3();
    }
    // Grows the sphere to hold a texture's sphere (a first texture's is
    // taken as it is).
    void AddTextureSphere(const Sphere& sphere)
    {
        Sphere own;
        own.mCenter = mBoundingSphereCenter;
        own.mRadius = mBoundingSphereRadius;
        Sphere merged;
        own.Merge(sphere, merged);
        mBoundingSphereCenter = merged.mCenter;
        mBoundingSphereRadius = merged.mRadius;
    }

    Slot mSlots[kSlotCount];
    // Selected lights without a slot (with the selection's first further
    // set), and the selection's second further set.
    std::set<LightInstance*> mLightSetA;
    std::set<LightInstance*> mLightSetB;
    int32_t mMaxLights = 0;
    Vector3 mLastCameraPosition;
    // The scene's group of that name, looked up before each update.
    LightGroup* mpLightGroup = nullptr;
    Symbol mGroupName{"default"};
    // Directional and ambient lights: spherical harmonics only.
    std::vector<LightInstance*> mSHLights;
    std::vector<LightInstance*> mPointLights;
    // In the object's own space.
    Vector3 mBoundingSphereCenter;
    float mBoundingSphereRadius = 0.0f;
};
