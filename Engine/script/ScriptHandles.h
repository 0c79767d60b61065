// ScriptHandles: resource handles and engine-object proxies from and to
// script values. A resource argument is a name (string or number) or the
// proxy of a resource handle returned earlier. A proxy is accepted only when
// it holds the cache record of the expected resource type: any other kind of
// object is refused with a "ScriptError" report, never read as a record.
// The generic readers (any resource type by extension, proxies) are in
// ScriptArguments. Main thread only.
#pragma once

#include "core/Ptr.h"
#include "core/String.h"
#include "meta/Handle.h"

#include <cstdint>

struct lua_State;
class ContainerInterface;
class HandleObjectInfo;
class MetaClassDescription;
class PropertySet;
class ScriptObject;
class Agent;
class Animation;
class Chore;
class D3DMesh;
class DialogResource;
class Font;
class Scene;
class Skeleton;
class StyleGuide;
class WalkBoxes;
class Z4Texture;

class ScriptHandles {
public:
    // The named cache record of that type (added when missing, not loaded).
    static HandleBase GetHandleByName(const String& name, MetaClassDescription* type);

    // A handle of type: a name, given type's extension in place of its own,
    // or the proxy of a handle of that type. A wrong kind of proxy is reported
    // (caller position + ": ScriptObject is not of requested type.\n") and
    // gives the empty handle; nil gives it silently.
    static Ptr<HandleObjectInfo> GetParamHandleRecord(lua_State* L, int index, MetaClassDescription* type);
    static Handle<PropertySet> GetParamPropertySetHandle(lua_State* L, int index);
    static Handle<Z4Texture> GetParamTextureHandle(lua_State* L, int index);
    static Handle<Chore> GetParamChoreHandle(lua_State* L, int index);
    static Handle<Animation> GetParamAnimationHandle(lua_State* L, int index);
    static Handle<WalkBoxes> GetParamWalkBoxesHandle(lua_State* L, int index);
    static Handle<DialogResource> GetParamDialogResourceHandle(lua_State* L, int index);
    static Handle<Font> GetParamFontHandle(lua_State* L, int index);
    static Handle<Skeleton> GetParamSkeletonHandle(lua_State* L, int index);
    static Handle<Scene> GetParamSceneHandle(lua_State* L, int index);
    static Handle<D3DMesh> GetParamMeshHandle(lua_State* L, int index);
    static Handle<StyleGuide> GetParamStyleGuideHandle(lua_State* L, int index);

    // A resource of any type: a name used as given, its type found from its
    // extension, or the proxy of any resource handle; null otherwise (a
    // proxy of something else is reported as above).
    static Ptr<HandleObjectInfo> GetParamHandleInfo(lua_State* L, int index);

    // Proxies of engine objects, one per object address.
    static Ptr<ScriptObject> FindScriptObject(void* object);
    static Ptr<ScriptObject> CreateScriptObject(void* object, MetaClassDescription* type);
    // The existing proxy, else (for a non-null object) a new one.
    static Ptr<ScriptObject> GetScriptObject(void* object, MetaClassDescription* type);
    static Ptr<ScriptObject> GetContainerScriptObject(ContainerInterface* container);
    // The agent's proxy (found or made) given state (agents use 6).
    static Ptr<ScriptObject> GetAgentScriptObject(Agent* agent, int32_t state);
    // The proxy of the handle's cache record (found or made) given state;
    // null for an empty handle.
    static Ptr<ScriptObject> GetHandleScriptObject(const HandleBase& handle, int32_t state);
    static void DeleteScriptObject(ScriptObject* proxy);
    // Hands the proxy's Lua side to the collector (L may be any thread).
    static void ReleaseToCollector(ScriptObject* proxy, lua_State* L);
};
