// The three culling modes render objects are asked through while a scene
// collects its items: the camera's frustum, everything, and the cameras of
// the scene's shadow lights.
#pragma once

#include "core/Vector.h"
#include "render/Z4CullingMode.h"

#include <cstdint>

class Z4CullingModeDefault final : public Z4CullingModeInterface {
public:
    static const Z4CullingModeDefault& Get();
    bool TestBounds(RenderObjectInterface* object, const D3DMesh::TriangleSet& triangleSet,
                    Camera* camera) const override;
    bool TestObject(RenderObjectInterface* object, Camera* camera) const override;
};

class Z4CullingModeNone final : public Z4CullingModeInterface {
public:
    static const Z4CullingModeNone& Get();
    bool TestBounds(RenderObjectInterface*, const D3DMesh::TriangleSet&, Camera*) const override { return true; }
    bool TestObject(RenderObjectInterface*, Camera*) const override { return true; }
};

class Z4CullingModeShadows final : public Z4CullingModeInterface {
public:
    static const Z4CullingModeShadows& Get();
    bool TestBounds(RenderObjectInterface* object, const D3DMesh::TriangleSet& triangleSet,
                    Camera* camera) const override;
    bool TestObject(RenderObjectInterface* object, Camera* camera) const override;
};

// |scale - (1, 1, 1)|² below 1e-8.
bool IsUnitScale(const Vector3& scale);

// 0 default, 1 none, 2 shadows; null for any other id.
const Z4CullingModeInterface* GetCullingMode(int32_t id);
