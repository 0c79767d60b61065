// Whether a render object is seen in the pass its items are collected for.
// The modes hold no data; the scene library provides the three singletons
// (camera frustum, everything, the shadow lights' cameras), since they read
// agents, skeletons and cameras.
#pragma once

#include "render/D3DMesh.h"

class Camera;
class RenderObjectInterface;

class Z4CullingModeInterface {
public:
    // One triangle set of a mesh object.
    virtual bool TestBounds(RenderObjectInterface* object, const D3DMesh::TriangleSet& triangleSet,
                            Camera* camera) const = 0;
    // The whole object.
    virtual bool TestObject(RenderObjectInterface* object, Camera* camera) const = 0;

protected:
    ~Z4CullingModeInterface() = default;
};
