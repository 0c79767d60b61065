// The scene module: scripts create scenes, ask for scenes to be opened, added
// and removed (the frame loop carries the requests out), hide scenes, look
// scenes and their agents up and edit the records of a scene's agents.
#include "core/Console.h"
#include "core/ShownPath.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "meta/ObjCacheMgr.h"
#include "meta/ValueTypeDescriptions.h"
#include "scene/Agent.h"
#include "scene/Camera.h"
#include "scene/Scene.h"
#include "scene/SceneDescriptions.h"
#include "scene/Selectable.h"
#include "scene/WalkBoxesDescriptions.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

namespace {

using ScriptSceneSupport::GetParamAgent;
using ScriptSceneSupport::GetParamScene;
using ScriptSceneSupport::PushAgent;
using ScriptSceneSupport::PushScene;

// Both settings live in the property set of the scene's own agent, reached through
// SceneAgentProps, and not in fields of the scene.
const Symbol kRenderPriorityKey("Scene Render Priority");
const Symbol kWalkBoxesKey("Walk Boxes");

// Open, add, remove and prepare all build their names here, so "hall" means "hall.scene" in each
// of them. SceneCreate does not use it and takes its path as given.
String SceneFileName(lua_State* L, int index)
{
    String name = ScriptArguments::GetString(L, index);
    name.SetExtension(String("scene"));
    return name;
}

// The text after the last backslash, else after the last slash.
String FileNamePart(const String& path)
{
    // The slash is looked for only when there is no backslash. "data/rooms/hall.scene" gives
    // "hall.scene", and a path without either comes back whole.
    size_t cut = path.find_last_of('\\');
    if (cut == String::npos)
        cut = path.find_last_of('/');
    return cut == String::npos ? path : String(path.substr(cut + 1).c_str());
}

// The line of script run once the scene is open.
String EntryCall(lua_State* L, int n, const String& fileName, bool open)
{
    // With only a scene name, opening falls back to a function named after the file, while adding
    // runs nothing.
    if (n < 2) {
        if (!open)
            return String();
        // Cutting at the last dot turns "hall.scene" into "hall()".
        size_t dot = fileName.find_last_of('.');
        return String((dot == String::npos ? fileName : String(fileName.substr(0, dot).c_str())) + "()");
    }
    // A second argument that is present but not text gives no call at all, even when opening.
    // Passing nil there is therefore how a script opens a scene without the default call.
    if (!ScriptArguments::IsString(L, 2))
        return String();
    String call = ScriptArguments::GetString(L, 2);
    // A third argument becomes the single quoted parameter: "Start" and "door" give Start("door").
    if (n >= 3 && ScriptArguments::IsString(L, 3))
        return call + "(\"" + ScriptArguments::GetString(L, 3) + "\")";
    // Text that already has a parenthesis is kept as written, so "Start(1)" stays the same while
    // "Start" becomes "Start()".
    if (call.find('(') == String::npos)
        call = call + "()";
    return call;
}

int luaSceneCreate(lua_State* L)
{
    // Each way out pushes exactly one boolean, true only after the stream has closed successfully.
    // All arguments are read before the stack is cleared, since nothing can be fetched from it
    // afterwards.
    const int n = ScriptArguments::Begin(L);
    String path = ScriptArguments::GetString(L, 1);
    // The default set is chosen by argument count, so an explicit nil as second argument does not
    // select it.
    Handle<PropertySet> props = n >= 2 ? ScriptArguments::GetParamPropertySetHandle(L, 2)
                                       : Handle<PropertySet>(String("module_scene.prop"));
    const bool hidden = n >= 3 && lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    String name = FileNamePart(path);
    // Checked before the stream is opened, so missing properties fail without starting a file.
    if (props.Get() == nullptr) {
        ScriptManager::ScriptErrorStream(0) << "Unable to find scene agent properties; failed to create " << name
                                            << ".\n";
        lua_pushboolean(L, 0);
        return 1;
    }
    // A name without a folder goes to the game data folder (the stream says
    // so). The file is written when the stream closes, whole or not at all.
    MetaStream stream;
    if (!stream.Open(path, eMetaStream_Write)) {
        lua_pushboolean(L, 0);
        return 1;
    }
    {
        // Written only: never opened nor put in the list of open scenes.
        Scene scene;
        // The scene and its first agent share the file's name, without its folder. That agent's
        // record is the one changed below when the scene is to start hidden.
        scene.SetName(name);
        Scene::AgentInfo* entry = scene.AddAgent(name, props);
        // Hiding is recorded twice, as the scene's own flag and as a start visibility of false on
        // the agent's record. Without the third argument neither is touched.
        if (hidden) {
            scene.SetHidden(true);
            const bool visible = false;
            entry->mAgentSceneProps.SetKeyValue(AgentKeys::kStartVisibility, &visible, true);
        }
        // The stream was opened for writing, so this one serialize call stores the scene. The
        // enclosing block then destroys the temporary scene before the stream is closed.
        Meta::PerformOperation(&scene, MetaClassDescriptionStore<Scene>::Get(), nullptr, eMetaOpSerialize, &stream);
    }
    // A file that could not be written is no success.
    if (!stream.Close()) {
        lua_pushboolean(L, 0);
        return 1;
    }
    ConsoleLog(0, "FileSystem") << "Created \"" << ShownPath(path) << "\".\n";
    lua_pushboolean(L, 1);
    return 1;
}

int luaSceneOpen(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    String name = SceneFileName(L, 1);
    // The call text has to be built before the stack is cleared, because EntryCall reads arguments
    // 2 and 3 from it. Passing true asks for the default call named after the file.
    String call = EntryCall(L, n, name, true);
    lua_settop(L, 0);
    // The notice goes out at once and before the request is recorded, while the scenes open now
    // are still in place.
    Scene::NotifyPreOpen();
    Scene::SetOpenRequest(name, call);
    return 0;
}

int luaSceneAdd(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    String name = SceneFileName(L, 1);
    // Passing false means a bare name adds the scene with an empty call, unlike opening, where the
    // file name supplies one.
    String call = EntryCall(L, n, name, false);
    lua_settop(L, 0);
    Scene::RequestAdd(name, call);
    return 0;
}

int luaSceneRemove(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The scene is named by its file name here, not resolved to a scene object, so the request is
    // made whether or not such a scene is open.
    String name = SceneFileName(L, 1);
    lua_settop(L, 0);
    Scene::RequestRemove(name);
    return 0;
}

// Keeps its arguments: they are its results.
int luaSceneRemoveAll(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    Scene::RemoveAll();
    return count;
}

int luaScenePrepareToRender(lua_State* L)
{
    ScriptArguments::Begin(L);
    String name = SceneFileName(L, 1);
    lua_settop(L, 0);
    // The scene is looked up by file name, and a name that is not found is passed over without a
    // message.
    if (Scene* scene = Scene::FindScene(name))
        scene->PrepareToRender();
    return 0;
}

int luaSceneHide(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    // A missing flag reads as false, so calling this with only a scene shows it.
    const bool hidden = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (scene != nullptr)
        scene->SetHidden(hidden);
    return 0;
}

int luaSceneIsHidden(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    // Nil means there is no such scene, which a script can tell apart from false, a scene that is
    // not hidden.
    if (scene != nullptr)
        lua_pushboolean(L, scene->IsHidden());
    else
        lua_pushnil(L);
    return 1;
}

int luaSceneIsActive(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    // Finding a scene object is not enough; its name must also be that of an open scene. A missing
    // scene gives false here, not nil as in SceneIsHidden.
    lua_pushboolean(L, scene != nullptr && Scene::IsOpen(scene->GetName()));
    return 1;
}

// The scene agent's property set, where scene settings are kept.
PropertySet* SceneAgentProps(Scene* scene)
{
    // Null comes back when the scene, its agent or the agent's set is missing, so callers have
    // only one result to test.
    Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    return agent != nullptr ? agent->GetProps() : nullptr;
}

int luaSceneSetRenderPriority(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    const int32_t priority = ScriptArguments::GetIntTruncated(L, 2);
    lua_settop(L, 0);
    // A scene without an agent has nowhere to keep the priority, and the call then has no effect.
    if (PropertySet* props = SceneAgentProps(scene))
        props->SetKeyValue(kRenderPriorityKey, &priority, true);
    return 0;
}

int luaSceneSetWalkBoxes(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    Handle<WalkBoxes> boxes = ScriptHandles::GetParamWalkBoxesHandle(L, 2);
    lua_settop(L, 0);
    PropertySet* props = SceneAgentProps(scene);
    // Walk boxes that do not resolve leave the stored handle as it was, so this function cannot be
    // used to clear it.
    if (props != nullptr && boxes.Get() != nullptr)
        props->SetKeyValue(kWalkBoxesKey, &boxes, true);
    return 0;
}

int luaSceneAddReference(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    Handle<Scene> referenced = ScriptHandles::GetParamSceneHandle(L, 2);
    lua_settop(L, 0);
    // The handle is passed on without testing that it resolves. SceneGetReferencedScene therefore
    // has to cope with an entry whose scene cannot be obtained.
    if (scene != nullptr)
        scene->AddReferencedScene(referenced);
    return 0;
}

int luaSceneAddOnCameraChangeCallback(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    String name = ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    // Only the function's name is stored, not a Lua function value, so nothing here ties the
    // callback to the Lua stack or registry.
    if (scene != nullptr)
        scene->mCameraChangeCallbacks.Add(name);
    return 0;
}

int luaSceneFind(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    // The argument is resolved and pushed back as a scene. A failed lookup goes to PushScene as
    // null instead of being handled here.
    PushScene(L, scene);
    return 1;
}

// Keeps its arguments, in front of its result.
int luaSceneGetBottomScene(lua_State* L)
{
    ScriptArguments::Begin(L);
    PushScene(L, Scene::GetBottomScene());
    // The stack was not cleared, so its height is the arguments plus the pushed scene: a call with
    // two arguments returns three values.
    return lua_gettop(L);
}

int luaSceneGetActiveSceneNames(lua_State* L)
{
    ScriptArguments::Begin(L);
    // The flag changes the contents of the table, not its length. With two scenes in the list,
    // true gives each one's own name, and false gives the same combined text from
    // GetActiveSceneNames twice.
    const bool each = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    lua_newtable(L);
    LinkedList<Scene, 0>& list = Scene::GetSceneList();
    const String shared = Scene::GetActiveSceneNames();
    int key = 1;
    for (Scene* scene = list.GetHead(); scene != nullptr; scene = list.GetNext(scene)) {
        lua_pushstring(L, (each ? scene->GetName() : shared).c_str());
        // lua_rawseti pops the name and leaves the table on top for the next round. Keys run from
        // 1 without gaps, as Lua's length operator expects.
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

int luaSceneGetCamera(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    Camera* camera = scene != nullptr ? scene->GetCamera() : nullptr;
    // Scripts handle a camera through the agent it belongs to, so that agent is pushed and not the
    // camera. No scene and no camera both reach PushAgent as null.
    PushAgent(L, camera != nullptr ? camera->GetAgent() : nullptr);
    return 1;
}

int luaSceneGetSceneAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    Agent* agent = scene != nullptr ? scene->GetSceneAgent() : nullptr;
    // Only a scene that exists but lacks its agent is reported. An argument that gives no scene
    // goes straight to the nil below.
    if (scene != nullptr && agent == nullptr)
        ScriptManager::ScriptErrorStream(0) << "Unable to get scene agent for scene named '" << scene->GetName()
                                            << "'.\n";
    if (agent != nullptr)
        PushAgent(L, agent);
    else
        lua_pushnil(L);
    return 1;
}

int luaSceneGetReferencedScene(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    // Without a second argument the first reference is taken. The index counts from 0 once it is
    // in this variable.
    const int32_t index = n >= 2 ? ScriptArguments::GetIndex(L, 2) : 0;
    lua_settop(L, 0);
    // The range is tested before the list is indexed: with two references only 0 and 1 pass, and
    // anything else gives nil.
    if (scene == nullptr || index < 0 || index >= scene->mReferencedScenes.GetSize()) {
        lua_pushnil(L);
        return 1;
    }
    Scene* referenced = scene->mReferencedScenes[index].Get();
    // A valid index whose scene does not resolve returns no value at all, which differs from the
    // explicit nil for a bad index when the results are counted or passed on.
    if (referenced == nullptr)
        return 0;
    PushScene(L, referenced);
    return 1;
}

int luaSceneAddAgent(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    String name = ScriptArguments::GetString(L, 2);
    Handle<PropertySet> props = ScriptArguments::GetParamPropertySetHandle(L, 3);
    lua_settop(L, 0);
    // The properties must resolve before the agent is added; otherwise the scene is left
    // unchanged.
    if (scene != nullptr && props.Get() != nullptr)
        scene->AddAgent(name, props);
    return 0;
}

int luaSceneSetAgentStartPosition(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    String name = ScriptArguments::GetString(L, 2);
    // Coordinates that are missing or not numbers read as 0, so leaving out the last one places
    // the start at 0 on that axis.
    const Vector3 position(float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4)), float(lua_tonumber(L, 5)));
    lua_settop(L, 0);
    // The position goes into the scene's record of the agent, and a name without a record is
    // ignored. Nothing here moves the agent's node.
    if (Scene::AgentInfo* entry = scene != nullptr ? scene->GetAgentInfo(Symbol(name)) : nullptr)
        entry->mAgentSceneProps.SetKeyValue(AgentKeys::kStartPosition, &position, true);
    return 0;
}

int luaSceneSetAgentStartQuaternion(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    String name = ScriptArguments::GetString(L, 2);
    // The four numbers are passed on in argument order and are not normalised here. The caller has
    // to give all of them as a unit quaternion, since missing ones read as 0.
    const Quaternion rotation(float(lua_tonumber(L, 3)), float(lua_tonumber(L, 4)), float(lua_tonumber(L, 5)),
                              float(lua_tonumber(L, 6)));
    lua_settop(L, 0);
    if (Scene::AgentInfo* entry = scene != nullptr ? scene->GetAgentInfo(Symbol(name)) : nullptr)
        entry->mAgentSceneProps.SetKeyValue(AgentKeys::kStartQuaternion, &rotation, true);
    return 0;
}

int luaSceneCaptureAgentInfo(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    Agent* agent = GetParamAgent(L, 2);
    // 1 and 2 pick one aspect; anything else stores everything.
    uint32_t mask = Scene::eStateAll;
    if (n >= 3) {
        // The number is used directly as the mask, so only 1 and 2 are let through. A 3, for
        // example, leaves eStateAll in place and is not read as those two bits combined.
        const int32_t what = ScriptArguments::GetIntTruncated(L, 3);
        if (what == 1 || what == 2)
            mask = static_cast<uint32_t>(what);
    }
    lua_settop(L, 0);
    if (scene != nullptr && agent != nullptr)
        scene->CaptureAgentInfo(agent, mask);
    return 0;
}

int luaSceneRestoreAllAgents(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    // Unlike capturing, which takes one agent and an optional aspect, restoring covers the whole
    // scene and every aspect.
    if (scene != nullptr)
        scene->RestoreAllAgents(Scene::eStateAll);
    return 0;
}

// The record named by argument 2: a name (text or number), or an agent's
// script object standing for its name.
Scene::AgentInfo* RecordArgument(lua_State* L, Scene* scene)
{
    // Callers may pass a null scene and need only test the result. They must call this before
    // clearing the stack, because argument 2 is read from it here.
    if (scene == nullptr)
        return nullptr;
    // Text is tried first, so a number is looked up as a name and never taken for an object.
    if (ScriptArguments::IsString(L, 2))
        return scene->GetAgentInfo(Symbol(ScriptArguments::GetString(L, 2)));
    // The lookup returns an untyped pointer, and asking for the Agent description is what makes
    // this cast valid. The two types must be changed together.
    Agent* agent = static_cast<Agent*>(
        ScriptArguments::GetParamObject(L, 2, MetaClassDescriptionStore<Agent>::Get()));
    // Only the agent's name is used, so an agent from another scene finds the record of the same
    // name in this one, if there is one.
    return agent != nullptr ? scene->GetAgentInfo(Symbol(agent->mName)) : nullptr;
}

int luaSceneGetAgentSceneProps(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    Scene::AgentInfo* entry = RecordArgument(L, scene);
    lua_settop(L, 0);
    if (entry == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // The handle refers to the record's own set, not to the properties of the live agent.
    Handle<PropertySet> handle = entry->mAgentSceneProps.GetHandle();
    // A result of 0 means no proxy was pushed, so nil takes its place and the promised single
    // result is still on the stack.
    if (ScriptObject::PushHandleProxy(L, handle, ScriptObject::eStatePropertySet) == 0)
        lua_pushnil(L);
    return 1;
}

int luaSceneGetAgentScenePropNames(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    Scene::AgentInfo* entry = RecordArgument(L, scene);
    lua_settop(L, 0);
    if (entry == nullptr) {
        lua_pushnil(L);
        return 1;
    }
    // The names are those of the parent property sets, not of the keys inside them. Collecting
    // them in a set drops duplicates, and parents that do not resolve are skipped.
    Set<String> names;
    for (const Handle<PropertySet>& parent : entry->mAgentSceneProps.mParentList) {
        if (parent.Get() != nullptr)
            names.insert(parent.GetObjectName());
    }
    // The names are returned as separate results and not in a table. A record without usable
    // parents gives none, while a missing record gives one nil.
    for (const String& name : names)
        lua_pushstring(L, name.c_str());
    return static_cast<int>(names.size());
}

int luaSceneGetAgentNames(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    // A missing scene returns nothing here, whereas SceneGetAgents answers with an empty table.
    if (scene == nullptr)
        return 0;
    Set<String> names;
    scene->GetAgentNames(names);
    // The launcher page's bridge takes plain values: the names one by one.
    if (ScriptManager::sbValuesAsText) {
        for (const String& name : names) {
            // Lua guarantees only a limited number of free stack slots, and a scene may have more
            // agents than that, so room is requested before each push.
            lua_checkstack(L, 1);
            lua_pushstring(L, name.c_str());
        }
        // The stack was emptied earlier, so its height is now exactly the number of names.
        return lua_gettop(L);
    }
    lua_newtable(L);
    int key = 1;
    for (const String& name : names) {
        lua_pushstring(L, name.c_str());
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

int luaSceneGetAgents(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    // The table is made before the scene is tested, so scripts can loop over the result even when
    // no scene was found.
    lua_newtable(L);
    if (scene == nullptr)
        return 1;
    int key = 1;
    const LinkedList<Scene::AgentInfo, 0>& list = scene->GetAgentList();
    for (Scene::AgentInfo* entry = list.GetHead(); entry != nullptr; entry = list.GetNext(entry)) {
        // Records without a live agent are skipped before the key advances, which keeps the table
        // free of holes.
        if (!entry->mpAgent)
            continue;
        PushAgent(L, entry->mpAgent.Get());
        lua_rawseti(L, -2, key++);
    }
    return 1;
}

// The game-selectable agents of the scene in the selectables' list order;
// with a camera only those shown and inside its view.
void PushSelectableAgents(lua_State* L, Scene* scene, Camera* camera)
{
    // Pushed before any test, so every way out leaves exactly one table for the callers, which
    // return 1.
    lua_newtable(L);
    if (scene == nullptr)
        return;
    int key = 1;
    LinkedList<Selectable, 0>& list = Selectable::GetAll();
    for (Selectable* s = list.GetHead(); s != nullptr; s = list.GetNext(s)) {
        Agent* agent = s->GetAgent();
        // The list holds selectables from all scenes, so the agent's scene has to be compared here
        // as well as the selectable flag.
        if (!s->mbGameSelectable || agent == nullptr || agent->mpScene != scene)
            continue;
        if (camera != nullptr) {
            // The node test also guards the next step, which reads the node's transform.
            if (agent->mbHidden || !agent->mpNode)
                continue;
            const Transform& placement = agent->mpNode->GetGlobalTransform();
            // The selectable's bounding box is tested at the agent's global placement, with a
            // scale of 1 on each axis.
            if (!camera->IsBoxVisible(s->mBoundingBox, placement, Vector3(1.0f, 1.0f, 1.0f)))
                continue;
        }
        PushAgent(L, agent);
        lua_rawseti(L, -2, key++);
    }
}

int luaSceneGetSelectableAgents(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    lua_settop(L, 0);
    // A null camera turns off both the hidden test and the view test, so hidden agents are listed
    // too.
    PushSelectableAgents(L, scene, nullptr);
    return 1;
}

int luaSceneGetSelectableAgentsInCamera(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = GetParamScene(L, 1);
    Agent* eye = GetParamAgent(L, 2);
    lua_settop(L, 0);
    // The second argument is an agent, and the camera is looked up in its node's object data. An
    // agent that is not a camera ends up as null here.
    Camera* camera = eye != nullptr && eye->mpNode ? eye->mpNode->GetObjData<Camera>(Symbol()) : nullptr;
    // This case must not fall through: PushSelectableAgents takes a null camera to mean no view
    // filter and would list every selectable agent of the scene instead of none.
    if (camera == nullptr) {
        lua_newtable(L);
        return 1;
    }
    PushSelectableAgents(L, scene, camera);
    return 1;
}

// These objects register the functions when they are constructed during static initialisation,
// each under the name given as text. A function defined above without a node here is not added to
// the scene list.
ScriptFunctionNode sSceneCreate(gSceneScriptFunctions, &luaSceneCreate, "SceneCreate");
ScriptFunctionNode sSceneOpen(gSceneScriptFunctions, &luaSceneOpen, "SceneOpen");
ScriptFunctionNode sSceneAdd(gSceneScriptFunctions, &luaSceneAdd, "SceneAdd");
ScriptFunctionNode sSceneRemove(gSceneScriptFunctions, &luaSceneRemove, "SceneRemove");
ScriptFunctionNode sSceneRemoveAll(gSceneScriptFunctions, &luaSceneRemoveAll, "SceneRemoveAll");
ScriptFunctionNode sScenePrepareToRender(gSceneScriptFunctions, &luaScenePrepareToRender, "ScenePrepareToRender");
ScriptFunctionNode sSceneCaptureAgentInfo(gSceneScriptFunctions, &luaSceneCaptureAgentInfo,
                                          "SceneCaptureAgentInfo");
ScriptFunctionNode sSceneAddReference(gSceneScriptFunctions, &luaSceneAddReference, "SceneAddReference");
ScriptFunctionNode sSceneAddAgent(gSceneScriptFunctions, &luaSceneAddAgent, "SceneAddAgent");
ScriptFunctionNode sSceneSetAgentStartPosition(gSceneScriptFunctions, &luaSceneSetAgentStartPosition,
                                               "SceneSetAgentStartPosition");
ScriptFunctionNode sSceneSetAgentStartQuaternion(gSceneScriptFunctions, &luaSceneSetAgentStartQuaternion,
                                                 "SceneSetAgentStartQuaternion");
ScriptFunctionNode sSceneSetWalkBoxes(gSceneScriptFunctions, &luaSceneSetWalkBoxes, "SceneSetWalkBoxes");
ScriptFunctionNode sSceneHide(gSceneScriptFunctions, &luaSceneHide, "SceneHide");
ScriptFunctionNode sSceneIsHidden(gSceneScriptFunctions, &luaSceneIsHidden, "SceneIsHidden");
ScriptFunctionNode sSceneGetCamera(gSceneScriptFunctions, &luaSceneGetCamera, "SceneGetCamera");
ScriptFunctionNode sSceneGetReferencedScene(gSceneScriptFunctions, &luaSceneGetReferencedScene,
                                            "SceneGetReferencedScene");
ScriptFunctionNode sSceneGetSceneAgent(gSceneScriptFunctions, &luaSceneGetSceneAgent, "SceneGetSceneAgent");
ScriptFunctionNode sSceneFind(gSceneScriptFunctions, &luaSceneFind, "SceneFind");
ScriptFunctionNode sSceneIsActive(gSceneScriptFunctions, &luaSceneIsActive, "SceneIsActive");
ScriptFunctionNode sSceneGetAgentSceneProps(gSceneScriptFunctions, &luaSceneGetAgentSceneProps,
                                            "SceneGetAgentSceneProps");
ScriptFunctionNode sSceneGetAgentScenePropNames(gSceneScriptFunctions, &luaSceneGetAgentScenePropNames,
                                                "SceneGetAgentScenePropNames");
ScriptFunctionNode sSceneGetBottomScene(gSceneScriptFunctions, &luaSceneGetBottomScene, "SceneGetBottomScene");
ScriptFunctionNode sSceneGetActiveSceneNames(gSceneScriptFunctions, &luaSceneGetActiveSceneNames,
                                             "SceneGetActiveSceneNames");
ScriptFunctionNode sSceneSetRenderPriority(gSceneScriptFunctions, &luaSceneSetRenderPriority,
                                           "SceneSetRenderPriority");
ScriptFunctionNode sSceneRestoreAllAgents(gSceneScriptFunctions, &luaSceneRestoreAllAgents,
                                          "SceneRestoreAllAgents");
ScriptFunctionNode sSceneGetAgentNames(gSceneScriptFunctions, &luaSceneGetAgentNames, "SceneGetAgentNames");
ScriptFunctionNode sSceneGetAgents(gSceneScriptFunctions, &luaSceneGetAgents, "SceneGetAgents");
ScriptFunctionNode sSceneGetSelectableAgents(gSceneScriptFunctions, &luaSceneGetSelectableAgents,
                                             "SceneGetSelectableAgents");
ScriptFunctionNode sSceneGetSelectableAgentsInCamera(gSceneScriptFunctions, &luaSceneGetSelectableAgentsInCamera,
                                                     "SceneGetSelectableAgentsInCamera");
ScriptFunctionNode sSceneAddOnCameraChangeCallback(gSceneScriptFunctions, &luaSceneAddOnCameraChangeCallback,
                                                   "SceneAddOnCameraChangeCallback");

} // namespace
