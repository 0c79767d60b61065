/*
 * Keeps the single table of callbacks, made on first use, and answers null or 0 for empty entries.
 */
#include "render/RenderEngine.h"

RenderEngine& RenderEngine::Get()
{
    static RenderEngine sEngine;
    return sEngine;
}

PropertySet* RenderEngine::GetPreferences()
{
    auto get = Get().mpGetPreferences;
    return get != nullptr ? get() : nullptr;
}

int32_t RenderEngine::GetFrameNumber()
{
    auto get = Get().mpGetFrameNumber;
    return get != nullptr ? get() : 0;
}
