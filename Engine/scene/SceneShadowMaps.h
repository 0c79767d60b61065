// SceneShadowMaps: a scene's dynamic shadows. Each shadow light that is on
// (a "Directional casting shadows" or "Point casting shadows" light) gives
// every shadow-casting mesh of its scene that it lights a 512 x 512 shadow
// map of its own, drawn from a light camera fitted around the mesh. The maps
// and one shared depth buffer are borrowed from the render-target pool for
// one frame; the casters and lights are gathered every frame and the map
// rebuilt only when they changed.
//
// Main thread only (render frame).
#pragma once

#include "core/Sphere.h"

#include <cstdint>
#include <map>
#include <vector>

class LightInstance;
class RenderObject_Mesh;
class Scene;
class Z4RenderTarget;

class SceneShadowMaps {
public:
    struct Z4ShadowLight {
        LightInstance* mpLight = nullptr;
        // Caster i uses light camera i and shadow map i.
        std::vector<RenderObject_Mesh*> mCasters;
        std::vector<Z4RenderTarget*> mShadowMaps;
    };

    explicit SceneShadowMaps(Scene* scene) : mpScene(scene) {}
    SceneShadowMaps(const SceneShadowMaps&) = delete;
    SceneShadowMaps& operator=(const SceneShadowMaps&) = delete;
    ~SceneShadowMaps() { ReleaseShadowMaps(); }

    // The frame's shadow step; false when nothing was drawn.
    bool RenderShadowMaps();
    // Every map back to the pool, then the shared depth buffer; true when a
    // depth buffer was given back.
    bool ReleaseShadowMaps();
    // The lights in map order; true when any.
    bool GetShadowLights(std::vector<LightInstance*>& lights) const;
    // The light's maps in caster order; false when it has no entry.
    bool GetShadowMaps(LightInstance* light, std::vector<Z4RenderTarget*>& maps) const;
    bool GetAllShadowMaps(std::vector<Z4RenderTarget*>& maps) const;
    // The caster's sphere in the world, grown by 1.3 when it is scaled.
    static Sphere GetCasterBounds(RenderObject_Mesh& caster);

    bool Update();
    void Rebuild();
    bool UpdateShadowCameras();
    bool AcquireShadowMaps();
    bool RenderPasses();

    std::map<LightInstance*, Z4ShadowLight> mEntries;
    std::vector<RenderObject_Mesh*> mCasters;
    std::vector<LightInstance*> mLights;
    int32_t mShadowMapSize = 512;
    Scene* mpScene;
};
