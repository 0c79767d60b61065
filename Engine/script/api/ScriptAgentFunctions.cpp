// The agent module: scripts create, find, copy, rename and destroy agents,
// move and attach them, and are told when one is destroyed. Agents belong to
// their scenes; a script holds only an agent's script object or its name.
#include "core/Console.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "script/LUAFunction.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <cstdio>

namespace {

using ScriptSceneSupport::GetParamAgent;
using ScriptSceneSupport::PushAgent;
using ScriptSceneSupport::PushScene;

// Pi divided by 180: 90 degrees become about 1.5708 radians.
constexpr float kDegreesToRadians = 0.017453292f;

// Shared by AgentCreate and AgentDuplicate, which both return nil to the script after it.
void ReportUnableToCreate(const String& name)
{
    ScriptManager::ScriptErrorStream(0) << "Unable to create agent \"" << name << "\"\n";
}

// A table argument as a Vector3; anything else leaves out unchanged.
bool ReadTableVector(lua_State* L, int index, Vector3& out)
{
    // The answer matters to luaAgentCreate: it replaces its rotation only when a table was really
    // read.
    if (!lua_istable(L, index))
        return false;
    ScriptArguments::GetParamVector3(L, index, out);
    return true;
}

// Scripts give angles in degrees, SetEuler is fed radians. AgentCreate and AgentSetRot both
// convert here, so the same three numbers mean the same rotation in either.
Quaternion EulerDegrees(const Vector3& degrees)
{
    Quaternion rotation;
    rotation.SetEuler(degrees.x * kDegreesToRadians, degrees.y * kDegreesToRadians, degrees.z * kDegreesToRadians);
    return rotation;
}

// Takes a name, a property set and up to five optional arguments: position, rotation in degrees,
// scene, hidden, transient. The script gets the agent's script object, or nil after an error
// message when there is no scene, no property set, or the scene makes no agent.
int luaAgentCreate(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    String name = ScriptArguments::GetString(L, 1);
    Handle<PropertySet> props = ScriptArguments::GetParamPropertySetHandle(L, 2);
    Vector3 position;
    Quaternion rotation;
    Scene* scene = nullptr;
    bool hidden = false, transient = true;
    // The optional arguments are read from the last one given down to the third. With 5 arguments
    // the scene, rotation and position are read, while hidden stays false and transient stays
    // true. A count outside 3 to 7 leaves all the defaults in place.
    if (n >= 3 && n <= 7) {
        for (int i = n; i >= 3; --i) {
            if (i == 7)
                transient = lua_toboolean(L, 7) != 0;
            else if (i == 6)
                hidden = lua_toboolean(L, 6) != 0;
            else if (i == 5)
                scene = ScriptSceneSupport::GetParamScene(L, 5);
            else if (i == 4) {
                Vector3 degrees;
                if (ReadTableVector(L, 4, degrees))
                    rotation = EulerDegrees(degrees);
            } else {
                ReadTableVector(L, 3, position);
            }
        }
    }
    // Cleared only after the last argument has been read, since the indices mean nothing
    // afterwards. The result is pushed on the empty stack, and the returned int tells Lua how many
    // values there are.
    lua_settop(L, 0);
    // A scene argument that was left out and one that yields no scene end alike: the bottom scene
    // is used. That can be null too, hence the test before CreateAgent.
    if (scene == nullptr)
        scene = Scene::GetBottomScene();
    Ptr<Agent> agent;
    if (scene != nullptr && props.Get() != nullptr)
        agent = scene->CreateAgent(name, props, position, rotation, transient);
    if (!agent) {
        ReportUnableToCreate(name);
        lua_pushnil(L);
        return 1;
    }
    if (hidden) {
        agent->SetHidden(true);
        // The record remembers it, so that a restore keeps it hidden.
        if (Scene::AgentInfo* entry = scene->GetAgentInfo(agent->mNameSymbol)) {
            // The key stores visibility, the opposite of the hidden argument. SetKeyValue takes
            // the value by address, so it needs a variable of its own.
            const bool visible = false;
            entry->mAgentSceneProps.SetKeyValue(AgentKeys::kStartVisibility, &visible, true);
        }
    }
    PushAgent(L, agent.Get());
    return 1;
}

// Appends 1, 2, 3 and so on until FindAgent knows no agent of that name: with Crate1 and Crate2
// taken, Crate gives Crate3. The base itself is never offered. Nothing reserves the name, so the
// agent has to be created before the next call, or the same name comes back.
String MakeUniqueAgentName(const String& base)
{
    for (int i = 1;; ++i) {
        // Room for the ten digits of the largest 32-bit int and the closing zero.
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), "%d", i);
        String candidate = base + suffix;
        if (Agent::FindAgent(Symbol(candidate)) == nullptr)
            return candidate;
    }
}

// The copy's name, or the empty text on failure. depth bounds the walk over
// attached agents: the copies of attached agents hang under the source.
String DuplicateAgent(Agent* source, const String* name, bool withAttachments, int depth = 0)
{
    // The copy is made in the source's own scene, so a source without one cannot be copied. The
    // first call has depth 0; levels 0 to 64 are worked, and level 65 gives the empty text.
    if (source == nullptr || source->mpScene == nullptr || depth > 64)
        return String();
    String newName = name != nullptr ? *name : MakeUniqueAgentName(source->mName);
    // A local copy of the set: adding parents to it below does not change the source agent.
    Set<Handle<PropertySet>> classes = source->GetClassProps();
    Handle<PropertySet> chosen;
    // Chooses the property set the copy is created from. An unreferenced source gives its first
    // class set. For a referenced one the parents of that first set join the candidates, and the
    // first candidate with flag 0x1 clear is taken. If none qualifies, the duplication fails.
    if (!source->mbReferenced) {
        if (!classes.empty())
            chosen = *classes.begin();
    } else if (!classes.empty()) {
        if (PropertySet* first = classes.begin()->Get()) {
            Set<Handle<PropertySet>> parents;
            first->GetParents(parents, false);
            classes.insert(parents.begin(), parents.end());
        }
        for (const Handle<PropertySet>& candidate : classes) {
            PropertySet* set = candidate.Get();
            if (set != nullptr && !set->mPropertyFlags.Has(0x1)) {
                chosen = candidate;
                break;
            }
        }
    }
    if (chosen.Get() == nullptr)
        return String();
    // The world transform is used because the copy is created unattached: the source's local
    // values would misplace it whenever the source hangs under a parent. The last argument makes
    // this copy non-transient, unlike the plain copy in luaAgentDuplicate.
    const Transform world = source->GetWorldTransform();
    Ptr<Agent> copy = source->mpScene->CreateAgent(newName, chosen, world.mTrans, world.mRot, false);
    if (!copy)
        return String();
    PropertySet* copyScene = copy->GetSceneProps().Get();
    PropertySet* sourceScene = source->GetSceneProps().Get();
    // The source's scene values are carried over only when both sets exist and differ, so a set is
    // never imported into itself.
    if (copyScene != nullptr && sourceScene != nullptr && copyScene != sourceScene) {
        copyScene->ImportKeyValues(sourceScene, false, false, Handle<PropertySet>());
        for (const Handle<PropertySet>& parent : source->GetClassProps()) {
            PropertySet* set = parent.Get();
            // Gives the copy the source's other class sets as parents. Passed over are the set it
            // was created from, sets with flag 0x1, the copy's own scene set, which would become
            // its own parent, and sets that are already among its parents.
            if (parent == chosen || set == nullptr || set->mPropertyFlags.Has(0x1) || set == copyScene ||
                copyScene->IsMyParent(parent, true))
                continue;
            copyScene->AddParent(parent, false);
        }
    }
    // The copy becomes a sibling of the source. Passing true keeps its world placement, so it does
    // not jump when it takes on the parent's transform.
    if (Node* parent = source->mpNode->mpParent)
        copy->mpNode->AttachTo(parent, true);
    if (withAttachments) {
        // Collected first: the copies are attached to the source too.
        std::vector<Agent*> attached;
        // Only direct children of the root node are looked at. Nodes owned by the source itself
        // are skipped; a node of another agent marks an attachment. What hangs under that agent is
        // found by the recursive call.
        for (Node* child = source->mpNode->mpFirstChild; child != nullptr; child = child->mpNextSibling) {
            Agent* owner = child->GetAgent();
            if (owner != nullptr && owner != source)
                attached.push_back(owner);
        }
        for (Agent* owner : attached) {
            // The null name makes the nested call number the copy after the attached agent. A
            // failure at any depth travels up as the empty text, and the script gets nil in the
            // end.
            String made = DuplicateAgent(owner, nullptr, true, depth + 1);
            if (made.empty())
                return String();
            // The nested call answers with a name, not a pointer, so the new agent is looked up by
            // it.
            Agent* madeAgent = Agent::FindAgent(Symbol(made));
            Node* target = source->FindNode(Symbol(source->mName));
            if (madeAgent != nullptr && target != nullptr)
                madeAgent->mpNode->AttachTo(target, true);
        }
    }
    return newName;
}

// Copies in one of two ways. Without attachments the agent is created directly from the first
// class set, under the given name and as a transient one, and no scene values or parent are taken
// over. With attachments DuplicateAgent does the work, and it makes up a name when the script gave
// none.
int luaAgentDuplicate(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    // Kept apart from the text itself: name is a String in either case, and only this flag decides
    // whether DuplicateAgent receives a null pointer and so generates a name.
    const bool named = ScriptArguments::IsString(L, 1);
    String name = ScriptArguments::GetString(L, 1);
    Agent* source = GetParamAgent(L, 2);
    const bool withAttachments = n >= 3 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    Agent* result = nullptr;
    if (source != nullptr && source->mpScene != nullptr) {
        if (!withAttachments) {
            Set<Handle<PropertySet>> classes = source->GetClassProps();
            if (!classes.empty() && classes.begin()->Get() != nullptr) {
                const Transform world = source->GetWorldTransform();
                result = source->mpScene->CreateAgent(name, *classes.begin(), world.mTrans, world.mRot, true).Get();
            }
        } else {
            String made = DuplicateAgent(source, named ? &name : nullptr, true);
            if (!made.empty())
                result = Agent::FindAgent(Symbol(made));
        }
    }
    if (result == nullptr) {
        ReportUnableToCreate(name);
        lua_pushnil(L);
        return 1;
    }
    PushAgent(L, result);
    return 1;
}

// The agent's scene carries out the deletion. An argument that yields no agent, or an agent in no
// scene, ends here without a change.
int luaAgentDestroy(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent != nullptr && agent->mpScene != nullptr)
        agent->mpScene->DeleteAgent(agent);
    return 0;
}

// Both failures return nil but are reported differently: a name that is not a string gives a
// console warning, a name no agent has gives a script error.
int luaAgentFind(lua_State* L)
{
    ScriptArguments::Begin(L);
    if (!ScriptArguments::IsString(L, 1)) {
        lua_settop(L, 0);
        ConsoleLog(0) << "Warning, AgentFind called with a null agent name\n";
        lua_pushnil(L);
        return 1;
    }
    String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    Agent* agent = Agent::FindAgent(Symbol(name));
    if (agent == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Unable to find an agent named \"" << name << "\"\n";
        lua_pushnil(L);
        return 1;
    }
    PushAgent(L, agent);
    return 1;
}

// An unknown name is an ordinary answer here, false without a message, where AgentFind reports an
// error. Only a missing name is reported, and it gives false too.
int luaAgentExists(lua_State* L)
{
    ScriptArguments::Begin(L);
    if (!ScriptArguments::IsString(L, 1)) {
        lua_settop(L, 0);
        ScriptManager::ScriptErrorStream(0) << "AgentExists: No agent name specified!\n";
        lua_pushboolean(L, 0);
        return 1;
    }
    String name = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    lua_pushboolean(L, Agent::FindAgent(Symbol(name)) != nullptr);
    return 1;
}

// true, or nil: an agent that is gone is no error. Its table is read quietly:
// a destroyed agent's proxy names no object any more.
int luaAgentIsValid(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = nullptr;
    if (ScriptArguments::IsString(L, 1)) {
        agent = Agent::FindAgent(Symbol(ScriptArguments::GetString(L, 1)));
    } else if (lua_istable(L, 1)) {
        Ptr<ScriptObject> proxy = ScriptArguments::GetParamScriptObject(L, 1, true);
        // The table may stand for an object of another type, so the description is compared with
        // Agent's before the pointer is cast.
        if (proxy && proxy->GetObject() != nullptr &&
            proxy->GetObjectDescription() == MetaClassDescriptionStore<Agent>::Get())
            agent = static_cast<Agent*>(proxy->GetObject());
    }
    lua_settop(L, 0);
    if (agent != nullptr)
        lua_pushboolean(L, 1);
    else
        lua_pushnil(L);
    return 1;
}

// Has three answers: true or false for an agent, nil when the argument yields none.
int luaAgentIsReferenced(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent != nullptr)
        lua_pushboolean(L, agent->mbReferenced);
    else
        lua_pushnil(L);
    return 1;
}

// A missing agent gives the empty string instead of nil, so the result is a string either way.
// lua_pushstring makes its own copy, so a later rename does not alter what the script holds.
int luaAgentGetName(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, agent != nullptr ? agent->mName.c_str() : "");
    return 1;
}

// The rename goes through the scene instead of writing mName here, because the scene's records are
// found by the name's symbol, as GetAgentInfo shows in luaAgentCreate. An agent in no scene keeps
// its name.
int luaAgentSetName(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    String name = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    if (agent == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "AgentSetName() -- agent is invalid or nil.";
        return 0;
    }
    if (agent->mpScene != nullptr)
        agent->mpScene->RenameAgent(agent, name);
    return 0;
}

// Without an agent a null scene goes to PushScene. One result is reported in both cases, so
// PushScene has to push exactly one value for null as well.
int luaAgentGetScene(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    PushScene(L, agent != nullptr ? agent->mpScene : nullptr);
    return 1;
}

// The argument only selects the scene; the result is the agent that carries that scene's camera. A
// missing agent, scene or camera all end as a null handed to PushAgent.
int luaAgentGetCamera(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    Camera* camera = agent != nullptr && agent->mpScene != nullptr ? agent->mpScene->GetCamera() : nullptr;
    PushAgent(L, camera != nullptr ? camera->GetAgent() : nullptr);
    return 1;
}

int luaAgentRestore(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    uint32_t mask = Scene::eStateAll;
    if (n >= 2) {
        const double what = lua_tonumber(L, 2);
        // Without a second argument everything is restored. With one, 2 and above select
        // visibility and anything lower the transform, so 1.5 gives eStateTransform. lua_tonumber
        // yields 0 for a value that is no number, which therefore also selects the transform.
        mask = what >= 2.0 ? Scene::eStateVisibility : Scene::eStateTransform;
    }
    lua_settop(L, 0);
    if (agent != nullptr && agent->mpScene != nullptr)
        agent->mpScene->RestoreAgent(agent, mask);
    return 0;
}

// Places the first agent before the second. The scene is taken from the second agent, whose name
// marks the position.
int luaAgentInsert(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* moved = GetParamAgent(L, 1);
    Agent* before = GetParamAgent(L, 2);
    lua_settop(L, 0);
    if (moved != nullptr && before != nullptr && before->mpScene != nullptr)
        before->mpScene->InsertAgentBefore(moved, before->mName);
    return 0;
}

// Has the mesh on the root node make sure of its instance ahead of use. An agent without a root
// node, or without a mesh object there, is passed over silently.
int luaAgentPreLoad(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    if (agent != nullptr && agent->mpNode)
        if (auto* mesh = agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol()))
            mesh->EnsureMeshInstance();
    return 0;
}

// A script function called with the agent when its scene destroys it.
class ScriptDestroyCallback : public Agent::DestroyCallback {
public:
    // Takes the function from the stack while it is still there; mFunction then stands for it
    // until Call, when the original arguments are long gone.
    ScriptDestroyCallback(lua_State* L, int index) { mFunction.SetFunctionFromStack(L, index); }
    void Call(Agent* agent) override { mFunction.Call(agent, MetaClassDescriptionStore<Agent>::Get()); }

private:
    LUAFunction mFunction;
};

// The stack is cleared last, because the callback's constructor still reads index 2. Calling this
// again for the same agent hands it another callback object.
int luaAgentAddOnDestroyCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    if (!lua_isfunction(L, 2))
        ScriptManager::ScriptErrorStream(0) << "Invalid Function\n";
    Agent* agent = GetParamAgent(L, 1);
    if (agent != nullptr)
        agent->AddOnDestroyCallback(new ScriptDestroyCallback(L, 2));
    lua_settop(L, 0);
    return 0;
}

// ---- Placement of the root node --------------------------------------------------

int luaAgentSetPos(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    if (agent != nullptr) {
        Vector3 position;
        ScriptArguments::GetParamVector3(L, 2, position);
        // The position is relative to the parent node, so the same numbers put an attached agent
        // somewhere else in the world than a free one.
        agent->mpNode->SetLocalPosition(position);
    }
    lua_settop(L, 0);
    return 0;
}

// Argument 2 holds the angles in degrees, and argument 3 selects the node to turn; the argument
// count goes along so that the helper can tell whether it was given. The stack is cleared last
// because the angles are read only after the node has been found.
int luaAgentSetRot(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    if (Node* node = agent != nullptr ? ScriptSceneSupport::GetParamNamedNode(L, agent, n, 3) : nullptr) {
        Vector3 degrees;
        ScriptArguments::GetParamVector3(L, 2, degrees);
        node->SetLocalRotation(EulerDegrees(degrees));
    }
    lua_settop(L, 0);
    return 0;
}

// The node is resolved from argument 2 before the stack is cleared. No agent or no node gives nil.
// Otherwise the value PushVector3 returns is passed on to Lua as the number of results.
int luaAgentGetWorldPos(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Node* node = agent != nullptr ? ScriptSceneSupport::GetParamNamedNode(L, agent, n, 2) : nullptr;
    lua_settop(L, 0);
    if (node == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    return ScriptValues::PushVector3(L, node->GetGlobalTransform().mTrans);
}

int luaAgentAttach(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Agent* parent = GetParamAgent(L, 2);
    // World placement is kept unless the script says otherwise. An explicit nil counts as a given
    // argument and reads as false, while the number 0 reads as true, as Lua treats only nil and
    // false as false.
    const bool keepWorld = n < 3 || lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (agent != nullptr && parent != nullptr)
        agent->mpNode->AttachTo(parent->mpNode.Get(), keepWorld);
    return 0;
}

int luaAgentDetach(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // Same default as in AgentAttach, but the flag is the second argument here, as no parent is
    // named.
    const bool keepWorld = n < 2 || lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (agent != nullptr)
        agent->mpNode->Detach(keepWorld);
    return 0;
}


} // namespace

// The whole module in registration order; the functions of its other files
// are exported from them.
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentCreate, &luaAgentCreate);
// Ties the script name to the function that serves it. The functions above are local to this file,
// so scripts reach them only through such an entry.
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentDuplicate, &luaAgentDuplicate);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentDestroy, &luaAgentDestroy);
// An imported entry names no function pointer; it only fixes the function's place in the order.
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentAtCursorPos);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentPreLoad, &luaAgentPreLoad);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentIsUnderCursor);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentAtScreenPos);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentAttach, &luaAgentAttach);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentAttachToNode);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentDetach, &luaAgentDetach);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentCollide);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentContaining);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentFind, &luaAgentFind);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentExists, &luaAgentExists);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetPos);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentSetPos, &luaAgentSetPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetRot);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetQuat);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentSetRot, &luaAgentSetRot);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetRotFromQuat);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentIncYRot);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentIncRot);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetForwardVec);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetRightVec);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentGetName, &luaAgentGetName);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentSetName, &luaAgentSetName);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentIsAncestor);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetParent);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetParentNode);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentHasChild);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetChild);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetAttachments);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetChildren);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetScreenPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetSelectionScreenPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetWorldRot);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetWorldRotQuat);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetWorldRot);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetWorldRotFromQuat);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentGetWorldPos, &luaAgentGetWorldPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentHasNode);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetWorldPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetWorldPosFromScreenPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetWorldPosFromScreenPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetWorldPosFromCursorPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetWorldPosFromCursorPos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentHide);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentInsert, &luaAgentInsert);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentIsHidden);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentFacePos);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetProperties);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetSceneProperties);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetClassProperties);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetProperty);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentHasProperty);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetProperty);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetSceneProperty);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentRemovePropertyKeyValues);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentImportPropertyKeyValues);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentImportAgentPropertyKeyValues);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentIsParentProperty);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentRestore, &luaAgentRestore);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetSelectable);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentGetCamera, &luaAgentGetCamera);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentEnableMover);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentGetScene, &luaAgentGetScene);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetPixelScale);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentDistanceToAgent);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetSelectionCenter);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentLocalToWorld);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentWorldToLocal);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentRotateToWorld);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentRotateToLocal);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetAnglesTo);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentIsOnScreen);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentIsReferenced, &luaAgentIsReferenced);
// Accepts a name or a script object, where AgentExists accepts a name alone, so this is the check
// for a held agent that may have been destroyed.
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentIsValid, &luaAgentIsValid);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentTurnTowards);
SCRIPT_FUNCTION_NODE(gAgentScriptFunctions, AgentAddOnDestroyCallback, &luaAgentAddOnDestroyCallback);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentGetCorner);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentResetSkeletonHomogenousInfo);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentSetLightingForAllTextures);
SCRIPT_FUNCTION_IMPORTED_NODE(gAgentScriptFunctions, AgentHasAlphaBlendedTexture);
