// The render module: drawing a frame now, switching and delaying frame
// rendering, the anti-aliasing and render quality levels, the screen size and
// the adapter's display modes, the aspect ratio, the selection after-effect
// and the shadow quality. Entries kept for other platforms read their
// arguments and do nothing.
#include "GameApp/FrameLoop.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "platform/GameWindow.h"
#include "render/RenderDevice.h"
#include "render/RenderEngine.h"
#include "render/RenderFullScreen.h"
#include "render/SceneRenderState.h"
#include "render/Z4Texture.h"
#include "render/Z4TextureDescriptions.h"
#include "render/Z4EffectTypes.h"
#include "scene/AfterEffect.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

// Gives Lua scripts control of the renderer: entry points read script arguments, act on render
// state and answer through the number of values they leave on the Lua stack. Each starts with
// ScriptArguments::Begin and must read its arguments before lua_settop(L, 0) discards them; the
// small push helpers clear the stack themselves, so a call to one comes last. The state lies
// outside these functions, in static members of RenderDevice, the object cache's skip counter, the
// preferences and the effect types, so one script's setting holds for all callers. The static
// nodes at the end tie the functions to their script names in gRenderScriptFunctions.
int Nothing(lua_State* L)
{
    lua_settop(L, 0);
    return 0;
}

// The value arrives as a plain bool, worked out before the stack is cleared, so the clearing
// cannot disturb it and the result stands alone on the stack.
int PushBoolean(lua_State* L, bool value)
{
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

int PushInteger(lua_State* L, int32_t value)
{
    lua_settop(L, 0);
    lua_pushinteger(L, value);
    return 1;
}

// Draws through the frame's own guards; the arguments stay: they are its
// results.
int luaRender(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderFrame();
    // A C function's return value tells Lua how many values on top of the stack are results.
    // Returning the whole height hands every argument back: Render(a, b) yields a and b, Render()
    // yields nothing.
    return lua_gettop(L);
}

// Keeps its arguments: they are its results.
int luaRenderReset(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderDevice::EvictManagedResources();
    return lua_gettop(L);
}

// RenderSetRebootTexture, RenderSetIphoneEmulation, ResetShaderEmulation.
int luaIgnored(lua_State* L)
{
    ScriptArguments::Begin(L);
    return Nothing(L);
}

// Draws and presents at once, outside the frame's own drawing; a call made
// while one is running does nothing.
int luaRenderFullscreenTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The handle is built while the argument is still on the stack; the texture behind it is asked
    // for only once the guards below have passed.
    const Handle<Z4Texture> texture(
        ScriptArguments::GetParamHandleRecord(L, 1, MetaClassDescriptionStore<Z4Texture>::Get()).Get());
    lua_settop(L, 0);
    static int sRunning = 0;
    // mbInScene catches a scene opened elsewhere, such as the frame's own. sRunning catches a call
    // that comes back in while this function is at work, including the moments before BeginScene
    // and during Present.
    if (GameWindow::GetCurrent() == nullptr || RenderDevice::mbInScene || sRunning != 0)
        return 0;
    Z4Texture* picture = texture.Get();
    if (picture == nullptr)
        return 0;
    // No early return may be added between this line and the matching decrement: a count left
    // above 0 would make every later call do nothing.
    ++sRunning;
    // A scene that was begun is ended and presented even when the viewport could not be set; only
    // the clearing and drawing depend on the viewport.
    if (RenderDevice::BeginScene()) {
        if (RenderDevice::SetFrameViewport()) {
            RenderDevice::ClearBackBuffer();
            DrawFullScreenTexture(picture, Color(1.0f, 1.0f, 1.0f, 1.0f), true, false);
            RenderDevice::ResetFrameViewport();
        }
        RenderDevice::EndScene();
        RenderDevice::Present();
    }
    --sRunning;
    return 0;
}

int luaRenderEnable(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Lua's truth rules apply: a missing argument or nil counts as false and switches rendering
    // off, while the number 0 counts as true.
    RenderDevice::mbRenderingEnabled = lua_toboolean(L, 1) != 0;
    return Nothing(L);
}

// Never lowers a delay already asked for.
int luaRenderDelay(lua_State* L)
{
    ScriptArguments::Begin(L);
    // While the skip count is above 0, RenderIsRendering answers false even though rendering is
    // enabled.
    ObjCacheMgr::RaiseRenderSkipFrames(ScriptArguments::GetIntTruncated(L, 1));
    return Nothing(L);
}

int luaRenderIsRendering(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Both conditions must hold: the switch set by RenderEnable is on and no frames are left to
    // skip. A count of 0 or below means no delay.
    return PushBoolean(L, RenderDevice::mbRenderingEnabled && ObjCacheMgr::GetRenderSkipFrames() <= 0);
}

// The renderer watches both keys.
int luaRenderLightmaps(lua_State* L)
{
    ScriptArguments::Begin(L);
    const bool lightmaps = lua_toboolean(L, 1) != 0;
    // Without preferences the call has no effect. Otherwise both keys are written each time, so a
    // "Lightmaps only" left on earlier is cleared: true stores false and false, false stores true
    // for "Base Texture only" and false for "Lightmaps only".
    if (PropertySet* prefs = RenderEngine::GetPreferences()) {
        const bool baseOnly = !lightmaps;
        const bool lightmapsOnly = false;
        prefs->SetKeyValue<bool>(Symbol("Base Texture only"), &baseOnly, true);
        prefs->SetKeyValue<bool>(Symbol("Lightmaps only"), &lightmapsOnly, true);
    }
    return Nothing(L);
}

// The level in effect; a new one applies at the next device reset.
int luaRenderGetQualityLevel(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushInteger(L, RenderDevice::mMultisampleQuality);
}

// Because the change waits for a device reset, RenderGetQualityLevel can still answer with the old
// level right after this call.
int luaRenderSetQualityLevel(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderDevice::SetFullscreenAntialiasQuality(ScriptArguments::GetIntTruncated(L, 1));
    return Nothing(L);
}

int luaScreenShot(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The argument is read and dropped; no picture is taken and the script gets no result.
    lua_tostring(L, 1);
    return Nothing(L);
}

// Both sizes; each applies at the next device reset.
int luaRenderSetScreenSize(lua_State* L)
{
    ScriptArguments::Begin(L);
    // Each size passes through an integer before it becomes a float, so only whole pixels reach
    // the device: 1280.7 is stored as 1280.0.
    const Vector2 size(float(ScriptArguments::GetIntTruncated(L, 1)), float(ScriptArguments::GetIntTruncated(L, 2)));
    // Without a window the sizes are dropped silently, not kept for later.
    if (GameWindow::GetCurrent() != nullptr) {
        RenderDevice::SetWindowSize(size);
        RenderDevice::SetFullscreenSize(size);
    }
    return Nothing(L);
}

int luaTestResolution(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t width = ScriptArguments::GetIntTruncated(L, 1);
    const int32_t height = ScriptArguments::GetIntTruncated(L, 2);
    // The sign tests must come before the casts: -1 turned into uint32_t would be 4294967295 and
    // be looked up as a huge width. The && chain also keeps the device from being asked when there
    // is no window.
    const bool supported = GameWindow::GetCurrent() != nullptr && width >= 0 && height >= 0 &&
                           RenderDevice::IsFullscreenSizeSupported(uint32_t(width), uint32_t(height));
    return PushBoolean(L, supported);
}

// Each size once, in the adapter's order; nothing at all without one.
int luaRenderGetDisplayResolutions(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    DCArray<Vector2> sizes;
    RenderDevice::GetFullscreenSizes(sizes);
    if (sizes.GetSize() == 0)
        return 0;
    lua_newtable(L);
    for (int i = 0; i < sizes.GetSize(); ++i) {
        // Lua sequences start at 1, so sizes[0] is stored under key 1.
        lua_pushinteger(L, i + 1);
        // Text value mode pushes no Vector2.
        if (ScriptValues::PushVector2(L, sizes[i]) == 0)
            lua_pushnil(L);
        // lua_settable expects the key and value directly above the table, which is why a failed
        // push is replaced by nil: with only the key there, index -3 would no longer be the table.
        // Storing nil leaves that key absent.
        lua_settable(L, -3);
    }
    return 1;
}

// Three levels per hardware tier.
int luaRenderGetQualityLevels(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_newtable(L);
    const int32_t tiers = int32_t(RenderDevice::mPixelShaderLevel);
    // Each level is stored under its own number. A shader level of 2 gives 1 to 6, 3 gives 1 to 9,
    // anything higher stops at 9, and 0 gives an empty table.
    for (int32_t level = 1; level <= 3 * tiers && level <= 9; ++level) {
        lua_pushinteger(L, level);
        lua_pushinteger(L, level);
        lua_settable(L, -3);
    }
    return 1;
}

// This is the effect quality level, separate from the anti-aliasing level that
// RenderGetQualityLevel reports.
int luaRenderGetCurQualityLevel(lua_State* L)
{
    ScriptArguments::Begin(L);
    return PushInteger(L, Z4EffectTypes::GetQualityLevel());
}

int luaRenderUseLightsRadiusForDistances(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderDevice::mbLightsRadiusForDistances = lua_toboolean(L, 1) != 0;
    return Nothing(L);
}

// Any level is kept as given; unknown ones choose the lowest technique.
int luaRenderSetCurQualityLevel(lua_State* L)
{
    ScriptArguments::Begin(L);
    Z4EffectTypes::SetQualityLevel(ScriptArguments::GetIntTruncated(L, 1));
    // The answer is true whatever number was given, so it does not tell a script whether the level
    // is a known one.
    return PushBoolean(L, true);
}

int luaRenderSetAgentSelectableAE(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = ScriptSceneSupport::GetParamAgent(L, 1);
    const bool selectable = lua_toboolean(L, 2) != 0;
    // An agent for which no AfterEffect is found is passed over without a message.
    if (AfterEffect* module = AfterEffect::Find(agent))
        module->SetSelectable(selectable);
    return Nothing(L);
}

int luaRenderSetSelectDimAmountAE(lua_State* L)
{
    ScriptArguments::Begin(L);
    // lua_tonumber yields 0 for a missing or non-numeric argument, and no range is enforced here.
    SetDimSelectionAmount(float(lua_tonumber(L, 1)));
    return Nothing(L);
}

// Switches the forced ratio on for good, at 16/9; the argument has no effect.
int luaRenderForce_16_by_9_AspectRatio(lua_State* L)
{
    ScriptArguments::Begin(L);
    RenderDevice::SetForceAspectRatio(true);
    // The float literals matter: 16.0f / 9.0f is about 1.778, whereas the integer division 16 / 9
    // would give 1.
    RenderDevice::SetForcedAspectRatio(16.0f / 9.0f);
    return Nothing(L);
}

int luaRenderGetScreenResolution(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    uint32_t width = 0;
    uint32_t height = 0;
    RenderDevice::GetBackBufferSize(width, height);
    // PushVector2 returns 0 when it pushed nothing, as in text value mode. The result count has to
    // follow it, or Lua would be promised a value that is not on the stack.
    return ScriptValues::PushVector2(L, Vector2(float(width), float(height))) != 0 ? 1 : 0;
}

int luaRenderGetAspectRatio(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, RenderDevice::GetAspectRatio());
    return 1;
}

// Takes effect only while the forced ratio is on.
int luaRenderSetAspectRatio(lua_State* L)
{
    ScriptArguments::Begin(L);
    // In this module only RenderForce_16_by_9_AspectRatio switches the forced ratio on, and it
    // also writes 16/9 to the same setting. A script that wants another ratio must therefore call
    // this function after that one.
    RenderDevice::SetForcedAspectRatio(float(lua_tonumber(L, 1)));
    return Nothing(L);
}

int luaRenderSetFXToonRenderingQuality(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The quality is read and dropped; no render setting changes.
    ScriptArguments::GetIntNearest(L, 1);
    return Nothing(L);
}

// 0 or less: no shadow passes (2); 1: mode 1; 2 or more: mode 0.
int luaRenderSetFXShadowsRenderingQuality(lua_State* L)
{
    ScriptArguments::Begin(L);
    const int32_t quality = ScriptArguments::GetIntNearest(L, 1);
    // The stored modes run against the script's scale: quality 3 stores 0, quality 1 stores 1 and
    // quality -1 stores 2.
    RenderDevice::mFXShadowQuality = quality <= 0 ? 2 : quality == 1 ? 1 : 0;
    return Nothing(L);
}

int luaRenderAfterEffectsOnOff(lua_State* L)
{
    ScriptArguments::Begin(L);
    // A missing argument counts as false and turns the after-effects off.
    RenderDevice::mbAfterEffectsEnabled = lua_toboolean(L, 1) != 0;
    return Nothing(L);
}

// In the module's registration order.
ScriptFunctionNode sRender(gRenderScriptFunctions, &luaRender, "Render");
// Static objects in one source file are constructed from top to bottom, so moving a line here
// changes the order in which the functions are registered.
ScriptFunctionNode sRenderReset(gRenderScriptFunctions, &luaRenderReset, "RenderReset");
ScriptFunctionNode sRenderSetRebootTexture(gRenderScriptFunctions, &luaIgnored, "RenderSetRebootTexture");
ScriptFunctionNode sRenderFullscreenTexture(gRenderScriptFunctions, &luaRenderFullscreenTexture,
                                            "RenderFullscreenTexture");
ScriptFunctionNode sRenderEnable(gRenderScriptFunctions, &luaRenderEnable, "RenderEnable");
ScriptFunctionNode sRenderDelay(gRenderScriptFunctions, &luaRenderDelay, "RenderDelay");
ScriptFunctionNode sRenderIsRendering(gRenderScriptFunctions, &luaRenderIsRendering, "RenderIsRendering");
ScriptFunctionNode sRenderLightmaps(gRenderScriptFunctions, &luaRenderLightmaps, "RenderLightmaps");
ScriptFunctionNode sRenderGetQualityLevel(gRenderScriptFunctions, &luaRenderGetQualityLevel, "RenderGetQualityLevel");
ScriptFunctionNode sRenderSetQualityLevel(gRenderScriptFunctions, &luaRenderSetQualityLevel, "RenderSetQualityLevel");
ScriptFunctionNode sScreenShot(gRenderScriptFunctions, &luaScreenShot, "ScreenShot");
ScriptFunctionNode sRenderSetScreenSize(gRenderScriptFunctions, &luaRenderSetScreenSize, "RenderSetScreenSize");
ScriptFunctionNode sTestResolution(gRenderScriptFunctions, &luaTestResolution, "TestResolution");
ScriptFunctionNode sRenderGetDisplayResolutions(gRenderScriptFunctions, &luaRenderGetDisplayResolutions,
                                                "RenderGetDisplayResolutions");
ScriptFunctionNode sRenderGetQualityLevels(gRenderScriptFunctions, &luaRenderGetQualityLevels,
                                           "RenderGetQualityLevels");
ScriptFunctionNode sRenderGetCurQualityLevel(gRenderScriptFunctions, &luaRenderGetCurQualityLevel,
                                             "RenderGetCurQualityLevel");
ScriptFunctionNode sRenderUseLightsRadiusForDistances(gRenderScriptFunctions, &luaRenderUseLightsRadiusForDistances,
                                                      "RenderUseLightsRadiusForDistances");
ScriptFunctionNode sRenderSetCurQualityLevel(gRenderScriptFunctions, &luaRenderSetCurQualityLevel,
                                             "RenderSetCurQualityLevel");
// Shares luaIgnored with two other names; scripts can call all three, and the arguments are
// cleared without effect.
ScriptFunctionNode sRenderSetIphoneEmulation(gRenderScriptFunctions, &luaIgnored, "RenderSetIphoneEmulation");
ScriptFunctionNode sResetShaderEmulation(gRenderScriptFunctions, &luaIgnored, "ResetShaderEmulation");
ScriptFunctionNode sRenderSetAgentSelectableAE(gRenderScriptFunctions, &luaRenderSetAgentSelectableAE,
                                               "RenderSetAgentSelectableAE");
ScriptFunctionNode sRenderSetSelectDimAmountAE(gRenderScriptFunctions, &luaRenderSetSelectDimAmountAE,
                                               "RenderSetSelectDimAmountAE");
ScriptFunctionNode sRenderForce(gRenderScriptFunctions, &luaRenderForce_16_by_9_AspectRatio,
                                "RenderForce_16_by_9_AspectRatio");
ScriptFunctionNode sRenderGetScreenResolution(gRenderScriptFunctions, &luaRenderGetScreenResolution,
                                              "RenderGetScreenResolution");
ScriptFunctionNode sRenderGetAspectRatio(gRenderScriptFunctions, &luaRenderGetAspectRatio, "RenderGetAspectRatio");
ScriptFunctionNode sRenderSetAspectRatio(gRenderScriptFunctions, &luaRenderSetAspectRatio, "RenderSetAspectRatio");
ScriptFunctionNode sRenderSetFXToonRenderingQuality(gRenderScriptFunctions, &luaRenderSetFXToonRenderingQuality,
                                                    "RenderSetFXToonRenderingQuality");
ScriptFunctionNode sRenderSetFXShadowsRenderingQuality(gRenderScriptFunctions,
                                                       &luaRenderSetFXShadowsRenderingQuality,
                                                       "RenderSetFXShadowsRenderingQuality");
ScriptFunctionNode sRenderAfterEffectsOnOff(gRenderScriptFunctions, &luaRenderAfterEffectsOnOff,
                                            "RenderAfterEffectsOnOff");

} // namespace
