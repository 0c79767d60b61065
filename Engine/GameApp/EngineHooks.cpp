/*
 * Owns the one hook table that installers and frame loop share.
 */
#include "GameApp/EngineHooks.h"

EngineHooks& EngineHooks::Get()
{
    // Built on the first call, every entry null.
    static EngineHooks sHooks;
    return sHooks;
}
