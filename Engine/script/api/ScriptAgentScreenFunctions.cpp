// The agent module, continued: agents and the screen. Which agent is under
// the cursor or a screen position, where an agent is seen, where a screen
// position lies in the world at a depth (and moving an agent there), how
// large a pixel is at the agent, whether its selection box is in view, the
// box's centre and corners, and whether two boxes overlap or nest. The
// selection box is the agent's Selectable; an agent without one has none.
#include "core/BoundingBox.h"
#include "platform/GameWindow.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/CameraDisplay.h"
#include "scene/Cursor.h"
#include "scene/Node.h"
#include "scene/Scene.h"
#include "scene/Selectable.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <algorithm>

namespace {

using ScriptSceneSupport::GetParamAgent;
using ScriptSceneSupport::PushAgent;

// Local to this source file, like the function of the same name beside the placement bindings; the
// unnamed namespaces keep the two apart.
int PushNil(lua_State* L)
{
    lua_pushnil(L);
    return 1;
}

int PushBool(lua_State* L, bool value)
{
    lua_pushboolean(L, value ? 1 : 0);
    return 1;
}

// Accepts null and also gives null for an agent outside a scene. A camera that is not null
// therefore proves the agent is not null, which luaAgentGetPixelScale and luaAgentIsOnScreen rely
// on.
Camera* CameraOf(Agent* agent)
{
    return agent != nullptr && agent->mpScene != nullptr ? agent->mpScene->GetCamera() : nullptr;
}

// The pointer leads into the Selectable, which keeps ownership, so use it at once and do not store
// it. The box is in the agent's own space, and callers apply the world transform where they need
// it.
const BoundingBox* BoxOf(Agent* agent)
{
    Selectable* selectable = Selectable::Find(agent);
    return selectable != nullptr ? &selectable->mBoundingBox : nullptr;
}

// Cursor 0's pixel position; false when there is no cursor.
bool FirstCursorPos(int32_t& x, int32_t& y)
{
    Cursor* cursor = Cursor::GetCursor(0);
    if (cursor == nullptr)
        return false;
    // The outputs are written only on success. Callers therefore test the result before they use x
    // and y.
    const Cursor::Point p = cursor->GetDevicePos();
    x = p.mX;
    y = p.mY;
    return true;
}

// The depth of the screen conversions: argument 3 when given, else the near
// clip of the agent's camera, else 0.
float DepthArgument(lua_State* L, int n, Agent* agent)
{
    // A depth that is given is used as it is, without a range check.
    if (n >= 3)
        return float(lua_tonumber(L, 3));
    Camera* camera = CameraOf(agent);
    return camera != nullptr ? camera->GetNearClip() : 0.0f;
}

// Needs both a camera and a window. When either is missing it returns false and leaves out
// untouched.
bool ScreenToWorldForAgent(Agent* agent, int32_t x, int32_t y, float depth, Vector3& out)
{
    Camera* camera = CameraOf(agent);
    GameWindow* window = GameWindow::GetCurrent();
    if (camera == nullptr || window == nullptr)
        return false;
    // With a forced aspect ratio the pixel goes to the camera unclamped, and the last argument
    // tells the camera which case it is.
    if (CameraDisplay::Get().IsAspectRatioForced()) {
        out = camera->ScreenToWorldPos(x, y, depth, true);
        return true;
    }
    const Rect display = window->GetDisplayRect();
    // Pulls positions outside the window to its edge. In a display 1920 wide, x = 2000 becomes
    // 1920 and x = -5 becomes 0; both ends are allowed values.
    x = std::clamp(x, 0, display.GetWidth());
    y = std::clamp(y, 0, display.GetHeight());
    out = camera->ScreenToWorldPos(x, y, depth, false);
    return true;
}

// (agent, normalized position, [depth]) as a world point; false when it
// fails (the agent is null when it does not resolve).
bool WorldPosFromScreenArguments(lua_State* L, Agent*& agent, Vector3& out)
{
    const int n = ScriptArguments::Begin(L);
    agent = GetParamAgent(L, 1);
    Vector2 position(0.0f, 0.0f);
    ScriptArguments::GetParamVector2(L, 2, position);
    // Reads argument 3 from the stack, so it has to come before lua_settop.
    const float depth = DepthArgument(L, n, agent);
    lua_settop(L, 0);
    const GameWindow::Point pixel = GameWindow::NormalizedToScreen(position.x, position.y);
    return agent != nullptr && ScreenToWorldForAgent(agent, pixel.mX, pixel.mY, depth, out);
}

// Takes no position or depth from the script: the pixel is cursor 0's, and the agent's world z is
// passed as the depth. The tests run left to right, so the agent is known and x and y are filled
// before the conversion uses them.
bool WorldPosFromCursorArguments(lua_State* L, Agent*& agent, Vector3& out)
{
    ScriptArguments::Begin(L);
    agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    int32_t x = 0, y = 0;
    return agent != nullptr && FirstCursorPos(x, y) && ScreenToWorldForAgent(agent, x, y, agent->GetWorldPos().z, out);
}

// Keeps its arguments, in front of its result.
int luaAgentAtCursorPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    int32_t x = 0, y = 0;
    Agent* agent = FirstCursorPos(x, y) ? GameWindow::GetAgentAtScreenPos(x, y, 1) : nullptr;
    PushAgent(L, agent);
    // Returns everything on the stack, so a call with one argument yields two results, the
    // argument and then the agent.
    return lua_gettop(L);
}

int luaAgentAtScreenPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Vector2 position(0.0f, 0.0f);
    ScriptArguments::GetParamVector2(L, 1, position);
    lua_settop(L, 0);
    GameWindow::Point pixel;
    const CameraDisplay& display = CameraDisplay::Get();
    // With a forced aspect ratio the picture fills a viewport that may be smaller than the window,
    // so the normalized position is measured across that viewport.
    if (display.IsAspectRatioForced()) {
        Rect viewport;
        display.GetViewportRect(viewport);
        // With a viewport starting at 240 and 1440 wide, 0.5 gives 240 + 720 = 960. The cast drops
        // the fraction.
        pixel.mX = int32_t(float(viewport.mLeft) + float(viewport.GetWidth()) * position.x);
        pixel.mY = int32_t(float(viewport.mTop) + float(viewport.GetHeight()) * position.y);
    } else {
        pixel = GameWindow::NormalizedToScreen(position.x, position.y);
    }
    PushAgent(L, GameWindow::GetAgentAtScreenPos(pixel.mX, pixel.mY, 1));
    return 1;
}

int luaAgentIsUnderCursor(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    // Uses FindInList, where BoxOf uses Find, so do not swap one for the other without checking
    // how they differ.
    Selectable* selectable = Selectable::FindInList(agent);
    int32_t x = 0, y = 0;
    // False also covers an agent without a Selectable and the absence of a cursor.
    return PushBool(L, selectable != nullptr && FirstCursorPos(x, y) && selectable->IsHitAtScreenPos(x, y));
}

int luaAgentGetScreenPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    Camera* camera = CameraOf(agent);
    // Nil means the agent is missing, while a found agent with no camera gives a default vector.
    return ScriptValues::PushVector3(L, camera != nullptr ? camera->WorldToScreenPos(agent->GetWorldPos()) : Vector3());
}

int luaAgentGetSelectionScreenPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent == nullptr)
        return PushNil(L);
    Camera* camera = CameraOf(agent);
    if (camera == nullptr)
        return ScriptValues::PushVector3(L, Vector3());
    const BoundingBox* box = BoxOf(agent);
    // The box centre is in the agent's space and has to be taken to the world before projection.
    // An agent without a box falls back to its own position, which makes the result match
    // luaAgentGetScreenPos.
    const Vector3 world = box != nullptr ? agent->GetWorldTransform().ToWorld(box->GetCenter()) : agent->GetWorldPos();
    return ScriptValues::PushVector3(L, camera->WorldToScreenPos(world));
}

// Shares its argument reading with luaAgentSetWorldPosFromScreenPos, so both give the same point
// for the same arguments.
int luaAgentGetWorldPosFromScreenPos(lua_State* L)
{
    Agent* agent = nullptr;
    Vector3 world;
    if (!WorldPosFromScreenArguments(L, agent, world))
        return PushNil(L);
    return ScriptValues::PushVector3(L, world);
}

int luaAgentSetWorldPosFromScreenPos(lua_State* L)
{
    Agent* agent = nullptr;
    Vector3 world;
    // True implies that the agent resolved, so it can be used here unchecked. On failure the agent
    // does not move and the script is not told.
    if (WorldPosFromScreenArguments(L, agent, world))
        agent->mpNode->SetWorldPosition(world);
    return 0;
}

int luaAgentGetWorldPosFromCursorPos(lua_State* L)
{
    Agent* agent = nullptr;
    Vector3 world;
    if (!WorldPosFromCursorArguments(L, agent, world))
        return PushNil(L);
    return ScriptValues::PushVector3(L, world);
}

int luaAgentSetWorldPosFromCursorPos(lua_State* L)
{
    Agent* agent = nullptr;
    Vector3 world;
    // As in the screen version, true guarantees an agent.
    if (WorldPosFromCursorArguments(L, agent, world))
        agent->mpNode->SetWorldPosition(world);
    return 0;
}

int luaAgentGetPixelScale(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Camera* camera = CameraOf(agent);
    // Without a camera the scale is 1, so a script can multiply by it without a test.
    lua_pushnumber(L, camera != nullptr ? camera->GetPixelScale(agent->GetWorldPos()) : 1.0f);
    return 1;
}

int luaAgentIsOnScreen(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Camera* camera = CameraOf(agent);
    const BoundingBox* box = BoxOf(agent);
    // An agent without a box counts as off screen. The box is passed in local space together with
    // the transform and a scale of 1 on each axis.
    return PushBool(L, camera != nullptr && box != nullptr &&
                           camera->IsBoxVisible(*box, agent->GetWorldTransform(), Vector3(1.0f, 1.0f, 1.0f)));
}

int luaAgentGetSelectionCenter(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // World space needs exactly two arguments with the second one true; otherwise the centre stays
    // in the agent's space.
    const bool world = n == 2 && lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    const BoundingBox* box = BoxOf(agent);
    if (box == nullptr)
        return PushNil(L);
    const Vector3 center = box->GetCenter();
    return ScriptValues::PushVector3(L, world ? agent->GetWorldTransform().ToWorld(center) : center);
}

int luaAgentGetCorner(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const int32_t index = ScriptArguments::GetIntTruncated(L, 2);
    lua_settop(L, 0);
    // Like the other getters of the module: nil for an agent that does not
    // resolve.
    if (agent == nullptr)
        return PushNil(L);
    // Stays a default vector when the agent has no box. The corner is given in the agent's space,
    // with no world transform applied.
    Vector3 corner;
    if (const BoundingBox* box = BoxOf(agent))
        box->GetCorner(uint32_t(index), corner);
    return ScriptValues::PushVector3(L, corner);
}

// Two agents' boxes in their placements; false when either is missing.
int CompareBoxes(lua_State* L, bool (*test)(const BoundingBox&, const Transform&, const BoundingBox&, const Transform&))
{
    ScriptArguments::Begin(L);
    Agent* a = GetParamAgent(L, 1);
    Agent* b = GetParamAgent(L, 2);
    lua_settop(L, 0);
    const BoundingBox* boxA = BoxOf(a);
    const BoundingBox* boxB = BoxOf(b);
    // The transforms are read only after both boxes are found, which also proves that both agents
    // exist. The first agent's box goes first, so the order of the script's arguments reaches the
    // test unchanged.
    return PushBool(L, boxA != nullptr && boxB != nullptr &&
                           test(*boxA, a->GetWorldTransform(), *boxB, b->GetWorldTransform()));
}

int luaAgentCollide(lua_State* L)
{
    return CompareBoxes(L, &BoundingBox::IntersectsTransformed);
}

// Order matters here: swapping the two agents asks the opposite question about which box holds the
// other.
int luaAgentContaining(lua_State* L)
{
    return CompareBoxes(L, &BoundingBox::ContainsTransformed);
}


} // namespace

// The module list is built where the rest of the module is (ScriptAgentFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(AgentAtCursorPos, &luaAgentAtCursorPos);
// As with the placement bindings, a function above can be reached from outside only through its
// line here.
SCRIPT_FUNCTION_EXPORT(AgentIsUnderCursor, &luaAgentIsUnderCursor);
SCRIPT_FUNCTION_EXPORT(AgentAtScreenPos, &luaAgentAtScreenPos);
SCRIPT_FUNCTION_EXPORT(AgentCollide, &luaAgentCollide);
SCRIPT_FUNCTION_EXPORT(AgentContaining, &luaAgentContaining);
SCRIPT_FUNCTION_EXPORT(AgentGetScreenPos, &luaAgentGetScreenPos);
SCRIPT_FUNCTION_EXPORT(AgentGetSelectionScreenPos, &luaAgentGetSelectionScreenPos);
SCRIPT_FUNCTION_EXPORT(AgentSetWorldPosFromScreenPos, &luaAgentSetWorldPosFromScreenPos);
SCRIPT_FUNCTION_EXPORT(AgentGetWorldPosFromScreenPos, &luaAgentGetWorldPosFromScreenPos);
SCRIPT_FUNCTION_EXPORT(AgentSetWorldPosFromCursorPos, &luaAgentSetWorldPosFromCursorPos);
SCRIPT_FUNCTION_EXPORT(AgentGetWorldPosFromCursorPos, &luaAgentGetWorldPosFromCursorPos);
SCRIPT_FUNCTION_EXPORT(AgentGetPixelScale, &luaAgentGetPixelScale);
SCRIPT_FUNCTION_EXPORT(AgentGetSelectionCenter, &luaAgentGetSelectionCenter);
SCRIPT_FUNCTION_EXPORT(AgentIsOnScreen, &luaAgentIsOnScreen);
SCRIPT_FUNCTION_EXPORT(AgentGetCorner, &luaAgentGetCorner);
