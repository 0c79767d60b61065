// The cursor module: the cursors' visibility, input switch, position,
// picture, size, hot-spot offset and tint; confining the system cursor to
// the game window; the camera rays through the cursor or a screen position;
// the agent under a cursor and where the cursor's ray meets an agent's
// selection box. A cursor is named by its index, the last of a function's
// fixed arguments, 0 when not given.
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "platform/GameWindow.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

using ScriptSceneSupport::GetParamAgent;
using ScriptSceneSupport::GetParamScene;
using ScriptSceneSupport::PushAgent;

// Returns the count of results along with pushing, so that a function can end with "return
// PushNil(L)".
int PushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

// The cursor whose index is at position when the call has that many
// arguments, else cursor 0; a missing one is reported when asked.
Cursor* CursorArgument(lua_State* L, int n, int position, bool report = true)
{
    // For CursorSetColor the position is 5: a call with four arguments means cursor 0, and with a
    // fifth that argument is the index. A value that is not a number also reads as 0. Call this
    // before the stack is cleared.
    const int32_t index = n >= position ? int32_t(lua_tointeger(L, position)) : 0;
    Cursor* cursor = Cursor::GetCursor(index);
    // Callers get null whether or not it is reported, so each must test for it. CursorHidden and
    // CursorGetAgent ask for silence and just answer nil.
    if (cursor == nullptr && report)
        ScriptManager::ScriptErrorStream(0) << "Cursor " << index << " does not exist\n";
    return cursor;
}

// This switch belongs to the Cursor class as a whole, so the function takes no index.
int luaCursorEnableMultiple(lua_State* L)
{
    ScriptArguments::Begin(L);
    const bool enable = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    Cursor::SetMultipleEnabled(enable);
    return 0;
}

int luaCursorHidden(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1, false);
    lua_settop(L, 0);
    // Nil for a cursor that does not exist keeps it apart from false, which means one that is
    // showing.
    if (cursor == nullptr)
        return PushNil(L);
    lua_pushboolean(L, cursor->IsHidden() ? 1 : 0);
    return 1;
}

// (flag, [index]) given to a setter of the cursor.
int SetFlag(lua_State* L, void (Cursor::*setter)(bool))
{
    const int n = ScriptArguments::Begin(L);
    // A missing flag reads as false, so CursorHide() with no arguments shows cursor 0.
    // CursorHide(true, 1) hides cursor 1.
    const bool flag = lua_toboolean(L, 1) != 0;
    Cursor* cursor = CursorArgument(L, n, 2);
    lua_settop(L, 0);
    if (cursor != nullptr)
        (cursor->*setter)(flag);
    return 0;
}

int luaCursorHide(lua_State* L)
{
    return SetFlag(L, &Cursor::SetHidden);
}

int luaCursorEnable(lua_State* L)
{
    return SetFlag(L, &Cursor::SetEnabled);
}

int luaCursorIsEnabled(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1);
    lua_settop(L, 0);
    // The same three answers as CursorHidden, but here the missing cursor has already been
    // reported.
    if (cursor == nullptr)
        return PushNil(L);
    lua_pushboolean(L, cursor->IsEnabled() ? 1 : 0);
    return 1;
}

int luaCursorReset(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1);
    lua_settop(L, 0);
    if (cursor != nullptr)
        cursor->ResetToModuleProps();
    return 0;
}

int luaCursorSet(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // The set is checked before the cursor is looked up, so when both are bad not even the missing
    // cursor is reported.
    const Handle<PropertySet> props = ScriptArguments::GetParamPropertySetHandle(L, 1);
    // A set that does not resolve is passed over without a word.
    if (props.IsEmpty() || props.Get() == nullptr) {
        lua_settop(L, 0);
        return 0;
    }
    Cursor* cursor = CursorArgument(L, n, 2);
    lua_settop(L, 0);
    if (cursor != nullptr)
        cursor->SetFromProps(props);
    return 0;
}

int luaCursorSetTexture(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // Unlike the property set in CursorSet, the handle is not tested: whatever the argument
    // yields, an empty handle included, goes on to SetTexture.
    const Handle<Z4Texture> texture(
        ScriptArguments::GetParamHandleRecord(L, 1, MetaClassDescriptionStore<Z4Texture>::Get()).Get());
    Cursor* cursor = CursorArgument(L, n, 2);
    lua_settop(L, 0);
    if (cursor != nullptr)
        cursor->SetTexture(texture);
    return 0;
}

int luaCursorGetTexture(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1);
    lua_settop(L, 0);
    if (cursor == nullptr)
        return PushNil(L);
    // PushValue takes an address, so the handle is first put in a local that lasts through the
    // call.
    const Handle<Z4Texture> texture = cursor->GetTexture();
    ScriptValues::PushValue(L, &texture, MetaClassDescriptionStore<Handle<Z4Texture>>::Get());
    return 1;
}

int luaCursorSetSize(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // A missing or non-numeric size reads as 0 and is still set.
    const float size = float(lua_tonumber(L, 1));
    Cursor* cursor = CursorArgument(L, n, 2);
    lua_settop(L, 0);
    if (cursor != nullptr)
        cursor->SetSize(size);
    return 0;
}

int luaCursorSetOffset(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // The two numbers are separate arguments, not a vector as in CursorSetPos, which puts the
    // index third.
    const float x = float(lua_tonumber(L, 1));
    const float y = float(lua_tonumber(L, 2));
    Cursor* cursor = CursorArgument(L, n, 3);
    lua_settop(L, 0);
    if (cursor != nullptr)
        cursor->SetOffset(x, y);
    return 0;
}

int luaCursorSetColor(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // All four components are fixed arguments, so an index cannot take the place of the fourth:
    // CursorSetColor(1, 0, 0, 2) gives cursor 0 a fourth component of 2. A component left out
    // reads as 0.
    const Color color(float(lua_tonumber(L, 1)), float(lua_tonumber(L, 2)), float(lua_tonumber(L, 3)),
                      float(lua_tonumber(L, 4)));
    Cursor* cursor = CursorArgument(L, n, 5);
    lua_settop(L, 0);
    if (cursor != nullptr)
        cursor->SetColor(color);
    return 0;
}

int luaCursorGetPos(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1);
    lua_settop(L, 0);
    if (cursor == nullptr)
        return PushNil(L);
    // Scripts get the two-part position as a three-part vector with z at 0; CursorGetDevicePos
    // does the same with its pixels.
    const Vector2 position = cursor->GetPos();
    return ScriptValues::PushVector3(L, Vector3(position.x, position.y, 0.0f));
}

int luaCursorGetDevicePos(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1);
    lua_settop(L, 0);
    if (cursor == nullptr)
        return PushNil(L);
    const Cursor::Point pixels = cursor->GetDevicePos();
    return ScriptValues::PushVector3(L, Vector3(float(pixels.mX), float(pixels.mY), 0.0f));
}

float ClampFraction(float value)
{
    // Written as a negated test so that NaN, for which every comparison is false, also ends up as
    // 0. So -0.2 gives 0, 0.25 stays and 1.5 gives 1.
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

int luaCursorSetPos(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // The zeros are the position used if the argument leaves the vector unwritten.
    Vector2 position(0.0f, 0.0f);
    ScriptArguments::GetParamVector2(L, 1, position);
    Cursor* cursor = CursorArgument(L, n, 2);
    lua_settop(L, 0);
    if (cursor == nullptr)
        return 0;
    // Clamping comes before the conversion: (1.5, 0.25) is placed as (1, 0.25), at the edge and
    // not beyond it. The cursor itself is then set in pixels.
    const GameWindow::Point pixels =
        GameWindow::NormalizedToScreen(ClampFraction(position.x), ClampFraction(position.y));
    cursor->SetDevicePos(pixels.mX, pixels.mY);
    return 0;
}

int luaCursorSetAtScreenCenter(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1);
    lua_settop(L, 0);
    if (cursor == nullptr)
        return 0;
    GameWindow* window = GameWindow::GetCurrent();
    // The cursor was checked first, so this message appears only for a cursor that exists.
    if (window == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "There is no game window\n";
        return 0;
    }
    const Rect rect = window->GetDisplayRect();
    // Half the width and height, without adding the rectangle's left and top, so the point is
    // relative to its corner: from 100 to 1380 across and 50 to 770 down gives (640, 360). Odd
    // sizes are truncated, 1281 giving 640.
    cursor->SetDevicePos(int32_t(float(rect.mRight - rect.mLeft) * 0.5f),
                         int32_t(float(rect.mBottom - rect.mTop) * 0.5f));
    return 0;
}

int luaCursorConfine(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    GameWindow* window = GameWindow::GetCurrent();
    // Without a window the call ends silently, unlike CursorSetAtScreenCenter.
    if (window == nullptr) {
        lua_settop(L, 0);
        return 0;
    }
    // The number of arguments picks the form: none confines to the window, one boolean switches
    // that on or off, and two tables give the corners of an area.
    if (n == 0) {
        window->ConfineCursorToWindow(true);
    } else if (n == 1) {
        // Anything but a real boolean is ignored. Plain Lua truth would have made CursorConfine(0)
        // confine the cursor.
        if (lua_isboolean(L, 1))
            window->ConfineCursorToWindow(lua_toboolean(L, 1) != 0);
    } else if (n == 2) {
        // Both arguments must be tables, else the present confinement stays as it is.
        if (lua_istable(L, 1) && lua_istable(L, 2)) {
            Vector2 first(0.0f, 0.0f), second(0.0f, 0.0f);
            ScriptArguments::GetParamVector2(L, 1, first);
            ScriptArguments::GetParamVector2(L, 2, second);
            // The corners are converted without ClampFraction, so fractions outside 0 to 1 reach
            // the window as they are.
            const GameWindow::Point a = GameWindow::NormalizedToScreen(first.x, first.y);
            const GameWindow::Point b = GameWindow::NormalizedToScreen(second.x, second.y);
            window->ConfineCursor(a.mX, a.mY, b.mX, b.mY);
        }
    } else {
        // Goes to the console and not to the script error stream that the other functions here
        // use; the confinement does not change.
        ConsoleLog(0) << "Too many arguments:  " << n << "\n";
    }
    lua_settop(L, 0);
    return 0;
}

int luaCursorGetAgent(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Cursor* cursor = CursorArgument(L, n, 1, false);
    lua_settop(L, 0);
    if (cursor == nullptr)
        return PushNil(L);
    const Cursor::Point p = cursor->GetDevicePos();
    // The search works in the cursor's device pixels. One result is claimed whatever is found, so
    // PushAgent has to leave exactly one value on the stack.
    PushAgent(L, GameWindow::GetAgentAtScreenPos(p.mX, p.mY, 1));
    return 1;
}

// The scene of the ray functions: the one argument when there is exactly
// one, else the bottom scene.
Scene* RaySceneArgument(lua_State* L, int n)
{
    // The count must be exactly 1: with two or more arguments the bottom scene is used and the
    // arguments are ignored. A single argument that is no scene gives null, which RayCamera
    // accepts.
    return n == 1 ? GetParamScene(L, 1) : Scene::GetBottomScene();
}

// The scene's camera with an agent; null when any of the three is missing.
Camera* RayCamera(Scene* scene)
{
    // Folding the three tests into one lets callers use camera->GetAgent() without a check of
    // their own.
    Camera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
    return camera != nullptr && camera->GetAgent() != nullptr ? camera : nullptr;
}

int luaCursorGet3DOrigin(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Camera* camera = RayCamera(RaySceneArgument(L, n));
    lua_settop(L, 0);
    if (camera == nullptr)
        return PushNil(L);
    // The ray starts at the camera agent's position in the world, wherever the cursor is; only the
    // direction depends on the cursor.
    return ScriptValues::PushVector3(L, camera->GetAgent()->GetWorldPos());
}

// Cursor 0's ray. Its position is in window pixels and the ray is asked in
// viewport pixels, so a letterboxed picture's corner comes off first, as
// picking does: the ray goes through what the cursor points at.
Vector3 CursorRay(Camera* camera)
{
    const Cursor::Point p = Cursor::GetCursorDevicePos(0);
    return camera->GetScreenRayFromWindowPos(p.mX, p.mY);
}

// Picks its scene and camera exactly as CursorGet3DOrigin does, so the two called with the same
// argument describe one ray: origin plus direction times a distance.
int luaCursorGet3DDirection(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Camera* camera = RayCamera(RaySceneArgument(L, n));
    lua_settop(L, 0);
    if (camera == nullptr)
        return PushNil(L);
    return ScriptValues::PushVector3(L, CursorRay(camera));
}

int luaScreenPosToWorldDir(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Vector2 position(0.0f, 0.0f);
    ScriptArguments::GetParamVector2(L, 1, position);
    // Here the scene is the second argument and further ones are harmless, so RaySceneArgument
    // with its test for exactly one does not fit.
    Scene* scene = n >= 2 ? GetParamScene(L, 2) : Scene::GetBottomScene();
    lua_settop(L, 0);
    // On failure the script gets this zero vector and not nil, so the result is a vector on each
    // path.
    Vector3 direction(0.0f, 0.0f, 0.0f);
    // The camera's agent is not asked for, as RayCamera would, because only a direction is worked
    // out here.
    Camera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
    // The scene is tested first because the second message needs its name.
    if (scene == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Invalid Scene\n";
    } else if (camera == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Scene '" << scene->GetName() << "' has no view Camera\n";
    } else {
        // The position is turned straight into viewport pixels, which is what GetScreenRay takes,
        // so the window conversion that CursorRay needs does not apply. Fractions of a pixel are
        // cut off.
        const Vector2 pixels = Camera::NormalizedToViewportPixels(position);
        direction = camera->GetScreenRay(int32_t(pixels.x), int32_t(pixels.y));
    }
    return ScriptValues::PushVector3(L, direction);
}

int luaCursorGetPointOnAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    // Stays at zero when the agent cannot be hit or the ray misses, so a script cannot tell a miss
    // from a hit at the world's origin.
    Vector3 result(0.0f, 0.0f, 0.0f);
    Selectable* selectable = Selectable::Find(agent);
    // The camera comes from the agent's own scene, not the bottom one. It can be non-null only if
    // the agent is, so the test below may read agent->mpNode once the camera has passed.
    Camera* camera = agent != nullptr && agent->mpScene != nullptr ? agent->mpScene->GetCamera() : nullptr;
    if (selectable != nullptr && selectable->mbGameSelectable && camera != nullptr && agent->mpNode) {
        Agent* cameraAgent = camera->GetAgent();
        const Vector3 origin = cameraAgent != nullptr ? cameraAgent->GetWorldPos() : Vector3();
        // The box is given in the agent's own space. Moving the ray into that space keeps the box
        // aligned with the axes however the agent is turned, and the hit is moved back with
        // ToWorld.
        const Transform& place = agent->mpNode->GetGlobalTransform();
        const Vector3 start = place.ToLocal(origin);
        // The far end is worked out in the world and then converted as a point, so the agent's
        // transform applies to the whole segment and not just to its start.
        const Vector3 end = place.ToLocal(origin + CursorRay(camera) * Selectable::kRayLength);
        const BoundingBox& box = selectable->mBoundingBox;
        // Filled in by GetSegmentEntry as a fraction of the segment from start to end: 0.25 means
        // a quarter of the way along, not a distance.
        float t = 0.0f;
        // A camera inside the box is its own hit; a far end inside it (a box
        // longer than the ray) is the hit at the end.
        if (box.GetOutcode(start) == 0)
            result = place.ToWorld(start);
        else if (box.GetSegmentEntry(start, end - start, t))
            result = place.ToWorld(start + (end - start) * t);
    }
    ScriptValues::PushValue(L, &result, MetaClassDescriptionStore<Vector3>::Get());
    return 1;
}

// These nodes are built during static initialization. Each is given the module's function list,
// the function and the name that scripts call it by.
ScriptFunctionNode sCursorEnableMultiple(gCursorScriptFunctions, &luaCursorEnableMultiple, "CursorEnableMultiple");
ScriptFunctionNode sCursorSet(gCursorScriptFunctions, &luaCursorSet, "CursorSet");
ScriptFunctionNode sCursorReset(gCursorScriptFunctions, &luaCursorReset, "CursorReset");
ScriptFunctionNode sCursorConfine(gCursorScriptFunctions, &luaCursorConfine, "CursorConfine");
ScriptFunctionNode sCursorGetPos(gCursorScriptFunctions, &luaCursorGetPos, "CursorGetPos");
ScriptFunctionNode sCursorGetDevicePos(gCursorScriptFunctions, &luaCursorGetDevicePos, "CursorGetDevicePos");
ScriptFunctionNode sCursorSetAtScreenCenter(gCursorScriptFunctions, &luaCursorSetAtScreenCenter,
                                            "CursorSetAtScreenCenter");
ScriptFunctionNode sCursorSetPos(gCursorScriptFunctions, &luaCursorSetPos, "CursorSetPos");
ScriptFunctionNode sCursorHide(gCursorScriptFunctions, &luaCursorHide, "CursorHide");
// The getter, easily confused with CursorHide above: CursorHidden takes only an index and changes
// nothing.
ScriptFunctionNode sCursorHidden(gCursorScriptFunctions, &luaCursorHidden, "CursorHidden");
ScriptFunctionNode sCursorEnable(gCursorScriptFunctions, &luaCursorEnable, "CursorEnable");
ScriptFunctionNode sCursorIsEnabled(gCursorScriptFunctions, &luaCursorIsEnabled, "CursorIsEnabled");
ScriptFunctionNode sCursorSetTexture(gCursorScriptFunctions, &luaCursorSetTexture, "CursorSetTexture");
ScriptFunctionNode sCursorSetOffset(gCursorScriptFunctions, &luaCursorSetOffset, "CursorSetOffset");
ScriptFunctionNode sCursorGetTexture(gCursorScriptFunctions, &luaCursorGetTexture, "CursorGetTexture");
ScriptFunctionNode sCursorSetSize(gCursorScriptFunctions, &luaCursorSetSize, "CursorSetSize");
ScriptFunctionNode sCursorSetColor(gCursorScriptFunctions, &luaCursorSetColor, "CursorSetColor");
ScriptFunctionNode sScreenPosToWorldDir(gCursorScriptFunctions, &luaScreenPosToWorldDir, "ScreenPosToWorldDir");
ScriptFunctionNode sCursorGet3DOrigin(gCursorScriptFunctions, &luaCursorGet3DOrigin, "CursorGet3DOrigin");
ScriptFunctionNode sCursorGet3DDirection(gCursorScriptFunctions, &luaCursorGet3DDirection, "CursorGet3DDirection");
ScriptFunctionNode sCursorGetAgent(gCursorScriptFunctions, &luaCursorGetAgent, "CursorGetAgent");
ScriptFunctionNode sCursorGetPointOnAgent(gCursorScriptFunctions, &luaCursorGetPointOnAgent, "CursorGetPointOnAgent");

} // namespace
