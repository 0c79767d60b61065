// The light-group and shader-override module: which groups a light agent
// feeds ("Light Groups" of its scene set) and which group lights a mesh
// ("Render Lighting Groups"), and per-agent changes of how a mesh draws:
// texture transforms, hiding, swapping and overriding textures and light
// maps, the per-vertex alpha buffer and the toon outline colours. Property
// changes go into the agent's sets; the others change its mesh render object
// and last as long as it does.
#include "core/Map.h"
#include "core/Set.h"
#include "meta/PropertySet.h"
#include "meta/ValueTypeDescriptions.h"
#include "render/D3DMeshDescriptions.h"
#include "render/Z4TextureDescriptions.h"
#include "scene/Agent.h"
#include "scene/Node.h"
#include "scene/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptValues.h"
#include "script/api/ScriptSceneSupport.h"

#include <lua.hpp>

#include <cstdio>

namespace {

using ScriptSceneSupport::GetParamAgent;

// Each key goes with one value type that readers and writers must share: a set of strings here, a
// symbol-to-symbol map for the lighting groups, a string-to-string map for the light-map overrides
// and a float for the constant alpha.
const Symbol kLightGroupsKey("Light Groups");
const Symbol kLightingGroupsKey("Render Lighting Groups");
const Symbol kLightMapOverridesKey("Render LightMap Overrides");
const Symbol kConstantAlphaKey("Render Constant Alpha");

// Accepts a null agent and an agent without a node, so the script functions can read their
// arguments first and test only this result. A non-null result therefore also proves that the
// agent and its node exist, which several callers rely on.
RenderObject_Mesh* MeshObjectOf(Agent* agent)
{
    return agent != nullptr && agent->mpNode ? agent->mpNode->GetObjData<RenderObject_Mesh>(Symbol()) : nullptr;
}

String ParamString(lua_State* L, int index)
{
    // lua_isstring also accepts numbers, so 5 is read as "5", and lua_tostring then turns the
    // stack value itself into a string. Any other type gives an empty string. The text is returned
    // as a String because callers clear the stack before using it, and Lua guarantees its pointer
    // only while the value stays there.
    const char* text = lua_isstring(L, index) ? lua_tostring(L, index) : nullptr;
    return String(text != nullptr ? text : "");
}

// Both empty, one loaded object, or one cache record.
bool SameTexture(const Handle<Z4Texture>& a, const Handle<Z4Texture>& b)
{
    // An empty handle matches only another empty one. An empty texture argument therefore picks
    // the first instance that has no texture bound.
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() && b.IsEmpty();
    if (a.GetHandleObjectInfo() == b.GetHandleObjectInfo())
        return true;
    // Different records still match when both lead to the same object. The null test keeps two
    // handles that both fail to give an object from counting as equal.
    Z4Texture* x = a.Get();
    return x != nullptr && x == b.Get();
}

// The first texture instance bound to the texture.
RenderObject_Mesh::TextureInstance* BoundInstance(RenderObject_Mesh& object, const Handle<Z4Texture>& texture)
{
    // When several instances share one texture, only the first is found, and the callers leave the
    // others as they are.
    for (auto& instance : object.mTextureInstances)
        if (SameTexture(instance->mhTexture, texture))
            return instance.get();
    return nullptr;
}

// (agent, texture, number): the first instance bound to the texture gets the
// number.
int SetInstanceValue(lua_State* L, float RenderObject_Mesh::TextureInstance::*field)
{
    // The member pointer selects which float of the instance is written, so the five functions
    // below differ only in the field they pass. A missing agent, mesh object or instance means
    // that nothing is changed and no error is raised.
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    // lua_tonumber gives 0 for a missing or non-numeric argument, and that 0 is stored like any
    // other value.
    const float value = float(lua_tonumber(L, 3));
    lua_settop(L, 0);
    if (RenderObject_Mesh* object = MeshObjectOf(agent))
        if (RenderObject_Mesh::TextureInstance* instance = BoundInstance(*object, texture))
            instance->*field = value;
    return 0;
}

int luaShaderSetMoveU(lua_State* L)
{
    return SetInstanceValue(L, &RenderObject_Mesh::TextureInstance::mMoveU);
}

int luaShaderSetMoveV(lua_State* L)
{
    return SetInstanceValue(L, &RenderObject_Mesh::TextureInstance::mMoveV);
}

// Leaving out the number sets the scale to 0, not to 1.
int luaShaderSetScaleU(lua_State* L)
{
    return SetInstanceValue(L, &RenderObject_Mesh::TextureInstance::mScaleU);
}

int luaShaderSetScaleV(lua_State* L)
{
    return SetInstanceValue(L, &RenderObject_Mesh::TextureInstance::mScaleV);
}

int luaShaderSetRotate(lua_State* L)
{
    return SetInstanceValue(L, &RenderObject_Mesh::TextureInstance::mRotate);
}

// Follows the same steps as SetInstanceValue, but needs its own body because the field is a
// Vector3 and that helper takes only float members.
int luaShaderSetRenderScale(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    Vector3 scale(0.0f, 0.0f, 0.0f);
    ScriptArguments::GetParamVector3(L, 3, scale);
    lua_settop(L, 0);
    if (RenderObject_Mesh* object = MeshObjectOf(agent))
        if (RenderObject_Mesh::TextureInstance* instance = BoundInstance(*object, texture))
            instance->mObjectScaleFactor = scale;
    return 0;
}

int luaShaderHideTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    // Lua treats only nil and false as false, so leaving the argument out shows the texture again,
    // while the number 0 hides it.
    const bool hidden = lua_toboolean(L, 3) != 0;
    lua_settop(L, 0);
    if (RenderObject_Mesh* object = MeshObjectOf(agent))
        if (RenderObject_Mesh::TextureInstance* instance = BoundInstance(*object, texture))
            instance->mbHidden = hidden;
    return 0;
}

// ---- Light groups ------------------------------------------------------------

// (light agent, group): the scene set's "Light Groups" with the name added or
// taken out; written back only when it changes.
int ChangeLightGroups(lua_State* L, bool add)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const String group = ParamString(L, 2);
    lua_settop(L, 0);
    const char* function = add ? " LightAddGroup " : " LightRemoveGroup";
    // Both lines are logged before the null test, so a call whose agent was not found still shows
    // up, with an empty agent name.
    ScriptManager::ScriptOutputStream(5) << "light agent name in " << function
                                         << " is: " << (agent != nullptr ? agent->GetName() : String()) << "\n";
    ScriptManager::ScriptOutputStream(5) << "light group name in " << function << " is: " << group << "\n";
    if (agent == nullptr)
        return 0;
    Handle<PropertySet> sceneProps = agent->GetSceneProps();
    PropertySet* props = sceneProps.Get();
    if (props == nullptr)
        return 0;
    Set<String> groups;
    props->GetKeyValue<Set<String>>(kLightGroupsKey, &groups, true);
    const bool present = groups.find(group) != groups.end();
    // One comparison covers both cases with nothing to do: adding a group that is present and
    // removing one that is absent.
    if (add == present)
        return 0;
    if (add)
        groups.insert(group);
    else
        groups.erase(group);
    // The whole set is written back under the key, which is why it was read in full first: the
    // other groups are kept.
    props->SetKeyValue<Set<String>>(kLightGroupsKey, &groups, true);
    return 0;
}

int luaLightAddGroup(lua_State* L)
{
    return ChangeLightGroups(L, true);
}

int luaLightRemoveGroup(lua_State* L)
{
    return ChangeLightGroups(L, false);
}

// (agent, group [, scene-level]): every diffuse texture of the agent's mesh
// lit by the group; the scene set unless exactly three arguments name false.
int luaShaderSetLightGroup(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    // The type is read before ParamString runs, because that call would convert a number in this
    // slot to a string and the test would then pass. A number is thus rejected here, although
    // ParamString alone would accept it.
    const bool named = lua_type(L, 2) == LUA_TSTRING;
    const Symbol group(ParamString(L, 2));
    // With four arguments n is not 3, so the third one is ignored and the scene set is used.
    const bool sceneLevel = n == 3 ? lua_toboolean(L, 3) != 0 : true;
    lua_settop(L, 0);
    if (!named) {
        ScriptManager::ScriptErrorStream(0) << "ShaderSetLightGroup: the group name is not a string\n";
        return 0;
    }
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = object != nullptr ? object->GetLoadedMesh() : nullptr;
    // A loaded mesh implies a non-null agent, so the agent is used below without another test.
    if (mesh == nullptr)
        return 0;
    Handle<PropertySet> target = sceneLevel ? agent->GetSceneProps() : agent->mhProps;
    PropertySet* props = target.Get();
    if (props == nullptr)
        return 0;
    Map<Symbol, Symbol> groups;
    // The stored map is read first so that entries for textures outside this mesh survive. Entries
    // for this mesh's own diffuse textures are overwritten with the new group.
    props->GetKeyValue<Map<Symbol, Symbol>>(kLightingGroupsKey, &groups, true);
    // The key is the object name of the diffuse texture, so the assignment belongs to the texture
    // name and not to its position in the mesh.
    for (int32_t i = 0; i < mesh->mDiffuseTextures.GetSize(); ++i)
        groups[Symbol(mesh->mDiffuseTextures[i].mName.GetObjectName())] = group;
    props->SetKeyValue<Map<Symbol, Symbol>>(kLightingGroupsKey, &groups, true);
    return 0;
}

// ---- Swapping and overriding textures -----------------------------------------

int luaShaderSwapTexture(lua_State* L)
{
    // Finds the instance by the texture it is bound to now, so an earlier swap changes what
    // matches. After swapping A for B, a second call naming A no longer finds that instance, and
    // undoing the swap means naming B as the texture and A as the replacement.
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    const Handle<Z4Texture> replacement = ScriptHandles::GetParamTextureHandle(L, 3);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    // A replacement that gives no object is refused before the search, so the instance keeps its
    // present texture.
    if (object == nullptr || replacement.Get() == nullptr)
        return 0;
    if (RenderObject_Mesh::TextureInstance* instance = BoundInstance(*object, texture))
        instance->mhTexture = replacement;
    return 0;
}

// Finds the instance by its own name and not by its current binding. That name is not changed by
// the override, so calling again with the same texture name reaches the same instance whatever is
// bound to it by then.
int luaShaderOverrideTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    const Handle<Z4Texture> replacement = ScriptHandles::GetParamTextureHandle(L, 3);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    if (object == nullptr || replacement.Get() == nullptr)
        return 0;
    // Only the name of the first texture is used, so unlike the replacement it does not have to
    // give an object.
    const String& name = texture.GetObjectName();
    for (auto& instance : object->mTextureInstances) {
        if (instance->mName == name) {
            instance->mhTexture = replacement;
            break;
        }
    }
    return 0;
}

// base + "_%03d.d3dtx".
String LightMapName(const String& base, int n)
{
    char suffix[32];
    // A base of "room" and n of 7 give "room_007.d3dtx". For the 0 to 999 used here the suffix is
    // 10 characters plus the terminator, well within the buffer.
    std::snprintf(suffix, sizeof(suffix), "_%03d.d3dtx", n);
    return base + suffix;
}

Handle<Z4Texture> TextureByName(const String& name)
{
    // The lookup by name returns a general handle, and its record is used to build the typed one.
    return Handle<Z4Texture>(
        ScriptHandles::GetHandleByName(name, MetaClassDescriptionStore<Z4Texture>::Get()).GetHandleObjectInfo());
}

// The light-map instance of the last light map of the mesh named name; null
// when none.
RenderObject_Mesh::TextureInstance* LightMapInstance(RenderObject_Mesh& object, D3DMesh& mesh, const String& name)
{
    int32_t found = -1;
    // There is no break, so the last light map with a matching name wins when names repeat.
    for (int32_t i = 0; i < mesh.mLightmapTextures.GetSize(); ++i)
        if (mesh.mLightmapTextures[i].mName.GetObjectName() == name)
            found = i;
    // The position in the mesh's light-map list is used as the index into the render object's
    // instances. That list may be shorter, so with found at 3 and only three instances the result
    // is null and nothing is read past the end.
    if (found < 0 || size_t(found) >= object.mLightMapTextureInstances.size())
        return nullptr;
    return object.mLightMapTextureInstances[size_t(found)].get();
}

int luaShaderOverrideLightMapTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> lightMap = ScriptHandles::GetParamTextureHandle(L, 2);
    const Handle<Z4Texture> replacement = ScriptHandles::GetParamTextureHandle(L, 3);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = object != nullptr ? object->GetLoadedMesh() : nullptr;
    // Both textures must give an object, although the first then serves only through its name. The
    // search goes by the names in the mesh, which an override leaves alone, so the same light map
    // can be overridden again later.
    if (mesh == nullptr || lightMap.Get() == nullptr || replacement.Get() == nullptr)
        return 0;
    if (RenderObject_Mesh::TextureInstance* instance = LightMapInstance(*object, *mesh, lightMap.GetObjectName()))
        instance->mhTexture = replacement;
    return 0;
}

// Pairs numbered light maps of two base names and rebinds each in turn. Pairs done before the loop
// stops stay rebound, since nothing is rolled back.
int luaShaderOverrideLightMapTextures(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const String base = ParamString(L, 2);
    const String replacementBase = ParamString(L, 3);
    const bool store = lua_toboolean(L, 4) != 0;
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = object != nullptr ? object->GetLoadedMesh() : nullptr;
    if (mesh == nullptr)
        return 0;
    Map<String, String> overrides;
    for (int n = 0; n <= 999; ++n) {
        const Handle<Z4Texture> source = TextureByName(LightMapName(base, n));
        const Handle<Z4Texture> target = TextureByName(LightMapName(replacementBase, n));
        // Numbering must start at 000 and have no gaps. If 000 to 004 and 006 exist, the loop ends
        // at 005 and 006 is never reached.
        if (source.Get() == nullptr || target.Get() == nullptr)
            break;
        RenderObject_Mesh::TextureInstance* instance = LightMapInstance(*object, *mesh, source.GetObjectName());
        // A light map that exists but is not used by this mesh ends the run as well, even if later
        // numbers would match.
        if (instance == nullptr)
            break;
        instance->mhTexture = target;
        if (store)
            overrides[source.GetObjectName()] = target.GetObjectName();
    }
    // The map was built from empty and the stored one was not read, so earlier overrides are
    // replaced, not merged. If no pair was found, an empty map is stored.
    if (store)
        if (PropertySet* props = agent->GetSceneProps().Get())
            props->SetKeyValue<Map<String, String>>(kLightMapOverridesKey, &overrides, true);
    return 0;
}

// Works on the scene's record of the agent, not on a mesh render object, so no texture is rebound
// here. It also does not check that the agent's mesh uses the light maps: each pair of textures
// that can be found is recorded until the first gap.
int luaShaderOverrideLightMapTexturesInScene(lua_State* L)
{
    ScriptArguments::Begin(L);
    Scene* scene = ScriptSceneSupport::GetParamScene(L, 1);
    const String agentName = ParamString(L, 2);
    const String base = ParamString(L, 3);
    const String replacementBase = ParamString(L, 4);
    lua_settop(L, 0);
    Scene::AgentInfo* entry = scene != nullptr ? scene->GetAgentInfo(Symbol(agentName)) : nullptr;
    if (entry == nullptr)
        return 0;
    Map<String, String> overrides;
    for (int n = 0; n <= 999; ++n) {
        const Handle<Z4Texture> source = TextureByName(LightMapName(base, n));
        const Handle<Z4Texture> target = TextureByName(LightMapName(replacementBase, n));
        if (source.Get() == nullptr || target.Get() == nullptr)
            break;
        overrides[source.GetObjectName()] = target.GetObjectName();
    }
    // This replaces the map held in the agent's scene properties, with an empty one if not even
    // pair 000 was found.
    entry->mAgentSceneProps.SetKeyValue<Map<String, String>>(kLightMapOverridesKey, &overrides, true);
    // The save comes after the property change so that it includes the new map.
    scene->GetHandle().QuickSave();
    return 0;
}

// ---- Alpha -------------------------------------------------------------------------

int luaShaderSetAlphaBuffer(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const float value = float(lua_tonumber(L, 2));
    lua_settop(L, 0);
    // The value goes into a property of the agent and not straight into vertex data. The mesh
    // object is only a condition: an agent without one gets no property.
    if (MeshObjectOf(agent) != nullptr)
        if (PropertySet* props = agent->GetProps())
            props->SetKeyValue<float>(kConstantAlphaKey, &value, true);
    return 0;
}

int luaShaderGetAverageAlphaBuffer(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    // The script receives a number in either case, and 0.9 is the answer for an agent with no mesh
    // object.
    lua_pushnumber(L, object != nullptr ? object->GetAverageAlpha() : 0.9f);
    return 1;
}

int luaShaderAdjustAlphaBuffer(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Vector3 position;
    ScriptArguments::GetParamVector3(L, 2, position);
    const float radius = float(lua_tonumber(L, 3));
    const float amount = float(lua_tonumber(L, 4));
    lua_settop(L, 0);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    if (object == nullptr)
        return 0;
    // The script gives the centre in world space, while the sphere is applied in the node's own
    // space. For an unrotated, unscaled node at (10, 0, 0), a position of (12, 0, 0) becomes (2,
    // 0, 0). Only the centre is converted; the radius is passed on as given.
    const Transform world = agent->mpNode->GetGlobalTransform();
    object->AdjustAlphaInSphere(world.ToLocal(position), radius, amount);
    return 0;
}

// ---- Toon outlines and whole-mesh overrides -------------------------------------------

int luaShaderSetToonOutlineColor(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptArguments::GetParamColor(L, 3, color);
    lua_settop(L, 0);
    Z4Texture* object = texture.Get();
    RenderObject_Mesh* meshObject = MeshObjectOf(agent);
    D3DMesh* mesh = meshObject != nullptr ? meshObject->GetLoadedMesh() : nullptr;
    // The null test on the texture matters for the loop below: without it, a triangle set with no
    // diffuse map would compare equal to a missing texture and be recoloured.
    if (object == nullptr || mesh == nullptr)
        return 0;
    // Unlike the texture functions, which stop at the first match, this recolours each triangle
    // set using the texture. The colour is written into the D3DMesh itself, so whatever else draws
    // from the same mesh object sees it too.
    for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i)
        if (mesh->mTriangleSets[i].mhDiffuseMap.Get() == object)
            mesh->mTriangleSets[i].mToonOutlineColor = color;
    return 0;
}

int luaShaderOverrideAllToonOutlineColors(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    Color color(0.0f, 0.0f, 0.0f, 1.0f);
    ScriptArguments::GetParamColor(L, 2, color);
    lua_settop(L, 0);
    // The table is created before the mesh is looked up, so the script gets a table in each case,
    // empty when there is no mesh.
    lua_newtable(L);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = object != nullptr ? object->GetLoadedMesh() : nullptr;
    if (mesh == nullptr)
        return 1;
    for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i) {
        // The old colour is pushed before it is overwritten. Triangle set i goes to entry i + 1,
        // because Lua lists start at 1.
        ScriptValues::PushColor(L, mesh->mTriangleSets[i].mToonOutlineColor);
        lua_rawseti(L, -2, i + 1);
        mesh->mTriangleSets[i].mToonOutlineColor = color;
    }
    return 1;
}

// Takes a table such as ShaderOverrideAllToonOutlineColors returns. The stack is cleared only at
// the end, since the table is read in place from slot 2.
int luaShaderRestoreAllToonOutlineColorsFromTable(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = object != nullptr ? object->GetLoadedMesh() : nullptr;
    if (mesh != nullptr && lua_istable(L, 2)) {
        int32_t k = 0;
        lua_pushnil(L);
        // Colours go to the triangle sets in the order lua_next visits the entries. The counter k
        // picks the set, and the table key is not consulted.
        while (lua_next(L, 2) != 0) {
            if (k >= mesh->mTriangleSets.GetSize()) {
                // Extra entries are ignored. Leaving the loop early means that both the key and
                // the value must be popped.
                lua_pop(L, 2);
                break;
            }
            Color color(0.0f, 0.0f, 0.0f, 1.0f);
            // The value is on top of the stack, so lua_gettop gives its absolute index.
            ScriptArguments::GetParamColor(L, lua_gettop(L), color);
            mesh->mTriangleSets[k++].mToonOutlineColor = color;
            // Pops the value only; lua_next needs the key left on the stack to find the next
            // entry.
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    return 0;
}

int luaShaderOverrideAllTextures(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    lua_settop(L, 0);
    // As with the outline colours, the table comes first so that a call that changes nothing still
    // returns an empty one.
    lua_newtable(L);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    if (object == nullptr || texture.Get() == nullptr)
        return 1;
    int i = 0;
    // The table lists the instances' own names in instance order, not the textures bound at the
    // time. A binding changed earlier by ShaderSwapTexture is therefore not recorded. Light-map
    // instances are not touched.
    for (auto& instance : object->mTextureInstances) {
        lua_pushstring(L, instance->mName.c_str());
        lua_rawseti(L, -2, ++i);
        instance->mhTexture = texture;
    }
    return 1;
}

// Rebinds instances by position from a table such as ShaderOverrideAllTextures returns. As with
// the colours, the order of traversal decides which instance gets which entry, and the keys are
// not consulted.
int luaShaderRestoreAllTexturesFromTable(lua_State* L)
{
    ScriptArguments::Begin(L);
    Agent* agent = GetParamAgent(L, 1);
    RenderObject_Mesh* object = MeshObjectOf(agent);
    D3DMesh* mesh = object != nullptr ? object->GetLoadedMesh() : nullptr;
    if (mesh != nullptr && lua_istable(L, 2)) {
        // The smaller of the two sizes is the limit, which keeps k inside the instance list. With
        // five instances and three diffuse textures, at most the first three are rebound.
        const size_t count = std::min(object->mTextureInstances.size(), size_t(mesh->mDiffuseTextures.GetSize()));
        size_t k = 0;
        lua_pushnil(L);
        while (lua_next(L, 2) != 0) {
            if (k >= count) {
                lua_pop(L, 2);
                break;
            }
            // Each value is read like a texture argument. The result is bound without checking
            // that it gives an object, unlike in the override functions.
            object->mTextureInstances[k++]->mhTexture = ScriptHandles::GetParamTextureHandle(L, lua_gettop(L));
            lua_pop(L, 1);
        }
    }
    lua_settop(L, 0);
    return 0;
}

// These static objects tie each C function to the name scripts call it by, in the shared shader
// function list. They are constructed during static initialization, and a new function needs its
// own node here to be reachable from scripts.
ScriptFunctionNode sLightAddGroup(gShaderScriptFunctions, &luaLightAddGroup, "LightAddGroup");
ScriptFunctionNode sLightRemoveGroup(gShaderScriptFunctions, &luaLightRemoveGroup, "LightRemoveGroup");
ScriptFunctionNode sShaderSetLightGroup(gShaderScriptFunctions, &luaShaderSetLightGroup, "ShaderSetLightGroup");
ScriptFunctionNode sShaderSetMoveU(gShaderScriptFunctions, &luaShaderSetMoveU, "ShaderSetMoveU");
ScriptFunctionNode sShaderSetMoveV(gShaderScriptFunctions, &luaShaderSetMoveV, "ShaderSetMoveV");
ScriptFunctionNode sShaderSetScaleU(gShaderScriptFunctions, &luaShaderSetScaleU, "ShaderSetScaleU");
ScriptFunctionNode sShaderSetScaleV(gShaderScriptFunctions, &luaShaderSetScaleV, "ShaderSetScaleV");
ScriptFunctionNode sShaderSetRotate(gShaderScriptFunctions, &luaShaderSetRotate, "ShaderSetRotate");
ScriptFunctionNode sShaderHideTexture(gShaderScriptFunctions, &luaShaderHideTexture, "ShaderHideTexture");
ScriptFunctionNode sShaderSwapTexture(gShaderScriptFunctions, &luaShaderSwapTexture, "ShaderSwapTexture");
ScriptFunctionNode sShaderOverrideTexture(gShaderScriptFunctions, &luaShaderOverrideTexture,
                                          "ShaderOverrideTexture");
ScriptFunctionNode sShaderOverrideLightMapTextures(gShaderScriptFunctions, &luaShaderOverrideLightMapTextures,
                                                   "ShaderOverrideLightMapTextures");
ScriptFunctionNode sShaderOverrideLightMapTexturesInScene(gShaderScriptFunctions,
                                                          &luaShaderOverrideLightMapTexturesInScene,
                                                          "ShaderOverrideLightMapTexturesInScene");
ScriptFunctionNode sShaderOverrideLightMapTexture(gShaderScriptFunctions, &luaShaderOverrideLightMapTexture,
                                                  "ShaderOverrideLightMapTexture");
ScriptFunctionNode sShaderSetAlphaBuffer(gShaderScriptFunctions, &luaShaderSetAlphaBuffer, "ShaderSetAlphaBuffer");
ScriptFunctionNode sShaderGetAverageAlphaBuffer(gShaderScriptFunctions, &luaShaderGetAverageAlphaBuffer,
                                                "ShaderGetAverageAlphaBuffer");
ScriptFunctionNode sShaderAdjustAlphaBuffer(gShaderScriptFunctions, &luaShaderAdjustAlphaBuffer,
                                            "ShaderAdjustAlphaBuffer");
ScriptFunctionNode sShaderSetRenderScale(gShaderScriptFunctions, &luaShaderSetRenderScale, "ShaderSetRenderScale");
ScriptFunctionNode sShaderSetToonOutlineColor(gShaderScriptFunctions, &luaShaderSetToonOutlineColor,
                                              "ShaderSetToonOutlineColor");
ScriptFunctionNode sShaderOverrideAllToonOutlineColors(gShaderScriptFunctions, &luaShaderOverrideAllToonOutlineColors,
                                                       "ShaderOverrideAllToonOutlineColors");
ScriptFunctionNode sShaderRestoreAllToonOutlineColorsFromTable(gShaderScriptFunctions,
                                                               &luaShaderRestoreAllToonOutlineColorsFromTable,
                                                               "ShaderRestoreAllToonOutlineColorsFromTable");
ScriptFunctionNode sShaderOverrideAllTextures(gShaderScriptFunctions, &luaShaderOverrideAllTextures,
                                              "ShaderOverrideAllTextures");
ScriptFunctionNode sShaderRestoreAllTexturesFromTable(gShaderScriptFunctions, &luaShaderRestoreAllTexturesFromTable,
                                                      "ShaderRestoreAllTexturesFromTable");

} // namespace
