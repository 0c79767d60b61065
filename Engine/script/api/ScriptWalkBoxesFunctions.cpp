// The walk-box module: the walkable point under the cursor, positions moved
// onto the walkable area, triangles switched off and on, and vertex edits.
// Changes go to the loaded resource, so every user of it sees them.
#include "core/BoundingBox.h"
#include "core/Console.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "scene/WalkBoxesDescriptions.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

using ScriptSceneSupport::GetParamAgent;
using ScriptSceneSupport::GetParamScene;

// Gives the walk boxes behind a script's handle argument. Callers test the pointer before they use
// it.
WalkBoxes* ParamWalkBoxes(lua_State* L, int index)
{
    return ScriptHandles::GetParamWalkBoxesHandle(L, index).Get();
}

// The boxes of a scene, or null when there is no scene, so a caller can pass GetBottomScene()
// straight in and make one null test afterwards.
WalkBoxes* SceneWalkBoxes(Scene* scene)
{
    return scene != nullptr ? scene->mhWalkBoxes.Get() : nullptr;
}

int32_t Index(lua_State* L, int index)
{
    return ScriptArguments::GetIndex(L, index);
}

Vector3 Position(lua_State* L, int index)
{
    Vector3 v;
    ScriptArguments::GetParamVector3(L, index, v);
    return v;
}

// The argument count chooses the source. One argument is a walk-box handle, used with the bottom
// scene's camera. With two, the second names the scene, which supplies both boxes and camera, and
// the first is not read. With other counts the bottom scene supplies both.
int luaWalkBoxesGetClickPos(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Scene* scene = Scene::GetBottomScene();
    WalkBoxes* boxes = nullptr;
    if (n == 1) {
        boxes = ParamWalkBoxes(L, 1);
    } else if (n == 2) {
        scene = GetParamScene(L, 2);
        boxes = SceneWalkBoxes(scene);
    } else {
        boxes = SceneWalkBoxes(scene);
    }
    Camera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
    // Boxes, scene, camera and the camera's agent are all needed below, so they are tested
    // together. On failure the script gets an error line and nil rather than a vector, and has to
    // test for nil.
    if (boxes == nullptr || scene == nullptr || camera == nullptr || camera->GetAgent() == nullptr) {
        ScriptManager::ScriptErrorStream(0) << ScriptManager::GetCallerLocation(L) << " failed execution.\n";
        lua_settop(L, 0);
        lua_pushnil(L);
        return 1;
    }
    lua_settop(L, 0);
    // The cursor position becomes a direction through the camera, and the ray starts at the camera
    // agent's world position. The script receives result in whatever state GetClickPos leaves it.
    const Cursor::Point p = Cursor::GetCursorDevicePos(0);
    const Vector3 direction = camera->GetScreenRayFromWindowPos(p.mX, p.mY);
    Vector3 result;
    boxes->GetClickPos(camera->GetAgent()->GetWorldPos(), direction, 0.0f, &result);
    return ScriptValues::PushVector3(L, result);
}

// Takes a position, a radius, and optionally the boxes and a height. Exactly two arguments select
// the bottom scene's boxes; three or more use the handle in the third. Without a fourth argument
// the height passed on is -1.
int luaWalkBoxesPosOnWalkBoxes(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    const Vector3 position = Position(L, 1);
    const float radius = static_cast<float>(lua_tonumber(L, 2));
    WalkBoxes* boxes = nullptr;
    float height = -1.0f;
    if (n > 2) {
        boxes = ParamWalkBoxes(L, 3);
        if (n > 3)
            height = static_cast<float>(lua_tonumber(L, 4));
    } else if (n == 2) {
        boxes = SceneWalkBoxes(Scene::GetBottomScene());
    }
    lua_settop(L, 0);
    Vector3 result;
    // With no boxes the script still gets a vector, the default-constructed result, and neither
    // nil nor its own position. This differs from luaWalkBoxesGetClickPos, which reports failure
    // with nil.
    if (boxes != nullptr)
        boxes->PosOnWalkBoxes(position, radius, &result, false, height);
    return ScriptValues::PushVector3(L, result);
}

int luaWalkBoxesEnableAll(lua_State* L)
{
    ScriptArguments::Begin(L);
    WalkBoxes* boxes = ParamWalkBoxes(L, 1);
    // Arguments have to be read before this call, because it empties the stack they sit on. The
    // other functions here keep the same order.
    lua_settop(L, 0);
    if (boxes != nullptr)
        boxes->EnableAll();
    return 0;
}

// Switches one triangle. Leaving out the third argument disables it, so (boxes, 5) disables and
// (boxes, 5, false) enables again. A nil passed as the third argument counts as false and also
// enables.
int luaWalkBoxesDisableTri(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    WalkBoxes* boxes = ParamWalkBoxes(L, 1);
    const int32_t index = Index(L, 2);
    const bool disable = n < 3 || lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    // Null boxes or an index outside 0 to GetSize() - 1 is ignored without a message; with 10
    // triangles, 9 is the last one accepted.
    if (boxes == nullptr || index < 0 || index >= boxes->mTris.GetSize())
        return 0;
    if (disable)
        boxes->mTris[index].mFlags.Set(WalkBoxes::eTriFlagDisabled);
    else
        boxes->mTris[index].mFlags.Clear(WalkBoxes::eTriFlagDisabled);
    return 0;
}

int luaWalkBoxesValidatePosition(lua_State* L)
{
    ScriptArguments::Begin(L);
    WalkBoxes* boxes = ParamWalkBoxes(L, 1);
    const Vector3 position = Position(L, 2);
    lua_settop(L, 0);
    bool valid = false;
    if (boxes != nullptr) {
        const int tri = boxes->ValidatePosition(position);
        // ValidatePosition gives a triangle index, negative when no triangle fits, so the sign is
        // tested before the index is used. A position on a disabled triangle counts as not valid.
        valid = tri >= 0 && !boxes->mTris[tri].mFlags.Has(WalkBoxes::eTriFlagDisabled);
    }
    lua_pushboolean(L, valid);
    return 1;
}

// Moves one vertex. Only mPos is written, and no other vertex or triangle data is touched here. A
// bad index or null boxes leaves everything as it was.
int luaWalkBoxesSetVertexPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    WalkBoxes* boxes = ParamWalkBoxes(L, 1);
    const int32_t index = Index(L, 2);
    const Vector3 position = Position(L, 3);
    lua_settop(L, 0);
    if (boxes != nullptr && index >= 0 && index < boxes->mVerts.GetSize())
        boxes->mVerts[index].mPos = position;
    return 0;
}

// The agent's selection box grown by grow on every side, switched.
void SwitchAreaAroundAgent(WalkBoxes* boxes, Agent* agent, const Vector3& grow, bool enable)
{
    // The box comes from the node's Selectable, so an agent without a node or without that object
    // is skipped quietly.
    if (boxes == nullptr || agent == nullptr || !agent->mpNode)
        return;
    Selectable* selectable = agent->mpNode->GetObjData<Selectable>(Symbol());
    if (selectable == nullptr)
        return;
    // A copy, so growing it leaves the agent's own selection box alone. With grow (1, 1, 1), a box
    // from (0, 0, 0) to (2, 2, 2) becomes (-1, -1, -1) to (3, 3, 3). The node's global transform
    // goes along with the box to place it.
    BoundingBox box = selectable->mBoundingBox;
    box.mMin -= grow;
    box.mMax += grow;
    boxes->SetAreaAroundAgentEnabled(box, agent->mpNode->GetGlobalTransform(), enable);
}

// The optional third argument is either a number, the same margin on each axis, or a vector with a
// margin per axis. The one not given keeps its starting value, so the sum passed on is simply the
// one that was.
int luaWalkBoxesDisableAreaAroundAgent(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    WalkBoxes* boxes = ParamWalkBoxes(L, 1);
    Agent* agent = GetParamAgent(L, 2);
    Vector3 extent;
    float radius = 0.0f;
    if (n > 2) {
        // lua_type looks at the real type, so a string such as "2" is not taken as a number here
        // and goes to the vector branch.
        if (lua_type(L, 3) == LUA_TNUMBER)
            radius = static_cast<float>(lua_tonumber(L, 3));
        else
            extent = Position(L, 3);
    }
    lua_settop(L, 0);
    SwitchAreaAroundAgent(boxes, agent, extent + Vector3(radius, radius, radius), false);
    return 0;
}

// Takes no margin, so the box is the plain selection box. After a disable with radius 2, the box
// passed here is 2 units smaller on each side than the one that was disabled.
int luaWalkBoxesEnableAreaAroundAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    WalkBoxes* boxes = ParamWalkBoxes(L, 1);
    Agent* agent = GetParamAgent(L, 2);
    lua_settop(L, 0);
    SwitchAreaAroundAgent(boxes, agent, Vector3(), true);
    return 0;
}

// These static nodes tie each function to the name scripts call it by, in the walk-box module's
// list. A new function needs a node here as well.
ScriptFunctionNode sGetClickPos(gWalkBoxesScriptFunctions, &luaWalkBoxesGetClickPos, "WalkBoxesGetClickPos");
ScriptFunctionNode sPosOnWalkBoxes(gWalkBoxesScriptFunctions, &luaWalkBoxesPosOnWalkBoxes, "WalkBoxesPosOnWalkBoxes");
ScriptFunctionNode sEnableAll(gWalkBoxesScriptFunctions, &luaWalkBoxesEnableAll, "WalkBoxesEnableAll");
ScriptFunctionNode sDisableTri(gWalkBoxesScriptFunctions, &luaWalkBoxesDisableTri, "WalkBoxesDisableTri");
ScriptFunctionNode sDisableAreaAroundAgent(gWalkBoxesScriptFunctions, &luaWalkBoxesDisableAreaAroundAgent,
                                           "WalkBoxesDisableAreaAroundAgent");
ScriptFunctionNode sEnableAreaAroundAgent(gWalkBoxesScriptFunctions, &luaWalkBoxesEnableAreaAroundAgent,
                                          "WalkBoxesEnableAreaAroundAgent");
ScriptFunctionNode sValidatePosition(gWalkBoxesScriptFunctions, &luaWalkBoxesValidatePosition,
                                     "WalkBoxesValidatePosition");
ScriptFunctionNode sSetVertexPos(gWalkBoxesScriptFunctions, &luaWalkBoxesSetVertexPos, "WalkBoxesSetVertexPos");

} // namespace
