#include "render/RenderEngine.h"

RenderEngine& RenderEngine::Get()
{
    static RenderEngine sEngine;
    return sEngine;
}
