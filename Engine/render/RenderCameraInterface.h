// What the renderer reads of a camera: its matrices, field of view and world
// placement, and the 2D-shadow depth range of its scene. The scene's Camera
// implements it; the renderer's own fixed views (full-screen quads) may too.
// The renderer sits below the scene library, so it reaches cameras only
// through this. Main thread only.
#pragma once

#include "core/Matrix4.h"
#include "core/Transform.h"

class RenderCameraInterface {
public:
    virtual const Matrix4& GetViewMatrix() = 0;
    virtual const Matrix4& GetProjectionMatrix() = 0;
    // Horizontal and vertical, radians.
    virtual void GetFieldOfView(float& horizontal, float& vertical) const = 0;
    // The world placement of the camera's agent, brought up to date first;
    // identity without an agent.
    virtual Transform GetRenderWorldTransform() = 0;
    // "2D Shadow Min Z" and "2D Shadow Max Z" of the agent's scene; 0 and 0
    // without one.
    virtual void Get2DShadowRange(float& zMin, float& zMax) = 0;

protected:
    ~RenderCameraInterface() = default;
};
