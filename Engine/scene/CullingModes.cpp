#include "scene/CullingModes.h"

const Z4CullingModeDefault& Z4CullingModeDefault::Get()
{
    static const Z4CullingModeDefault sMode;
    return sMode;
}

bool Z4CullingModeDefault::TestBounds(RenderObjectInterface*, const D3DMesh::TriangleSet&, Camera*) const
{
    return true;
}

bool Z4CullingModeDefault::TestObject(RenderObjectInterface*, Camera*) const
{
    return true;
}

const Z4CullingModeNone& Z4CullingModeNone::Get()
{
    static const Z4CullingModeNone sMode;
    return sMode;
}

const Z4CullingModeShadows& Z4CullingModeShadows::Get()
{
    static const Z4CullingModeShadows sMode;
    return sMode;
}

bool Z4CullingModeShadows::TestBounds(RenderObjectInterface*, const D3DMesh::TriangleSet&, Camera*) const
{
    return false;
}

bool Z4CullingModeShadows::TestObject(RenderObjectInterface*, Camera*) const
{
    return false;
}

const Z4CullingModeInterface* GetCullingMode(int32_t id)
{
    switch (id) {
    case 0:
        return &Z4CullingModeDefault::Get();
    case 1:
        return &Z4CullingModeNone::Get();
    case 2:
        return &Z4CullingModeShadows::Get();
    default:
        return nullptr;
    }
}
