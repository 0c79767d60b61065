// The light agent module: what makes an agent's LightInstance follow its
// agent. It mirrors the light keys of the agent's property set into the
// light's fields, hears when the agent's node moves (the cached placement is
// refreshed on next use), keeps the light in its scene's list and in the
// groups its "Light Groups" name, and makes the shadow cameras.
//
// Main thread only.
#pragma once

#include "core/GPool.h"
#include "core/PoolSizes.h"
#include "render/LightInstance.h"
#include "scene/Node.h"

class LightModule final : public LightInstance, public NodeListener {
    DECLARE_POOLED_CLASS(LightModule)

public:
    // Binds the keys, runs them once, joins the scene and listens to the
    // agent's node.
    explicit LightModule(Agent* agent);
    ~LightModule() override;

    void NodeInvalidated() override { mbTransformDirty = true; }
    void RefreshTransform() const override;

    // "Light Groups": out of the old groups, into the new ones (made when
    // missing).
    void SetGroups(const Set<String>& groups);
};
