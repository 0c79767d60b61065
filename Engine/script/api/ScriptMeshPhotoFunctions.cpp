// Two small modules on resources by name or handle. Mesh: the vertex count,
// the alpha modes and the diffuse texture of a loaded mesh (shared by every
// agent that shows it). Photo: the photo-slot functions of camera platforms,
// which do nothing here, and texture switches, texel reads and the
// pixel-exact overlap tests of textures used as collision masks.
#include "render/D3DMeshDescriptions.h"
#include "render/Z4TextureDescriptions.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptHandles.h"
#include "script/ScriptObject.h"
#include "script/ScriptValues.h"

#include <lua.hpp>

namespace {

// Sampler field 2: filtering on or off.
constexpr int32_t kFilteringField = 2;

// Gives null when the argument does not resolve to a loaded mesh, so callers test the result
// before use. It reads the Lua stack, so it has to run before the caller empties it with
// lua_settop.
D3DMesh* ParamMesh(lua_State* L, int index)
{
    return ScriptHandles::GetParamMeshHandle(L, index).Get();
}

Z4Texture* ParamTexture(lua_State* L, int index)
{
    return ScriptHandles::GetParamTextureHandle(L, index).Get();
}

int32_t ParamInteger(lua_State* L, int index)
{
    return ScriptArguments::GetIntTruncated(L, index);
}

// ---- Meshes -------------------------------------------------------------------------

int luaMeshGetVertCount(lua_State* L)
{
    ScriptArguments::Begin(L);
    D3DMesh* mesh = ParamMesh(L, 1);
    lua_settop(L, 0);
    // An unresolved mesh answers 0 rather than nil, so a script cannot tell it from a mesh without
    // vertices.
    lua_pushnumber(L, mesh != nullptr ? mesh->GetVertexCount() : 0);
    return 1;
}

int luaMeshGetAlphaMode(lua_State* L)
{
    ScriptArguments::Begin(L);
    D3DMesh* mesh = ParamMesh(L, 1);
    const int32_t index = ScriptArguments::GetIndex(L, 2);
    lua_settop(L, 0);
    // The null test comes first because the bound is read from the mesh itself. With 3 triangle
    // sets the indices 0 to 2 pass; -1 and 3 both give nil.
    if (mesh == nullptr || index < 0 || index >= mesh->mTriangleSets.GetSize())
        lua_pushnil(L);
    else
        lua_pushnumber(L, mesh->mTriangleSets[index].mAlphaMode);
    return 1;
}

int luaMeshSetAlphaMode(lua_State* L)
{
    const int n = ScriptArguments::Begin(L);
    D3DMesh* mesh = ParamMesh(L, 1);
    // The mode is read only when exactly two arguments were passed; with one, or with three, it
    // becomes 0. The number is stored without a range check.
    const int32_t mode = n == 2 ? ParamInteger(L, 2) : 0;
    lua_settop(L, 0);
    // The one mode goes to every triangle set, while the getter above reads a single set by index.
    if (mesh != nullptr)
        for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i)
            mesh->mTriangleSets[i].mAlphaMode = mode;
    return 0;
}

int luaMeshSetDiffuseTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    D3DMesh* mesh = ParamMesh(L, 1);
    // The handle itself is kept, not the bare pointer, because that is what each triangle set
    // stores.
    const Handle<Z4Texture> texture = ScriptHandles::GetParamTextureHandle(L, 2);
    lua_settop(L, 0);
    // A texture that does not resolve leaves the mesh as it was, so this call cannot be used to
    // clear the diffuse maps.
    if (mesh != nullptr && texture.Get() != nullptr)
        for (int32_t i = 0; i < mesh->mTriangleSets.GetSize(); ++i)
            mesh->mTriangleSets[i].mhDiffuseMap = texture;
    return 0;
}

// Answers for the first triangle set only. That speaks for the whole mesh after
// MeshSetDiffuseTexture, which gives all sets the same texture, but not for a mesh whose sets
// differ.
int luaMeshGetDiffuseTexture(lua_State* L)
{
    ScriptArguments::Begin(L);
    D3DMesh* mesh = ParamMesh(L, 1);
    lua_settop(L, 0);
    if (mesh != nullptr && mesh->mTriangleSets.GetSize() > 0) {
        const Handle<Z4Texture>& texture = mesh->mTriangleSets[0].mhDiffuseMap;
        // A result of 0 from PushHandleProxy counts as no proxy. Control then falls through to the
        // nil below, so the script gets one value on either path.
        if (texture.Get() != nullptr && ScriptObject::PushHandleProxy(L, texture, ScriptObject::eStateTexture) != 0)
            return 1;
    }
    lua_pushnil(L);
    return 1;
}

// ---- Photo slots: none on this platform ------------------------------------------------

int Nothing(lua_State* L)
{
    // Arguments are accepted and dropped. Emptying the stack also lets False and Nil build on this
    // function and push their single result afterwards.
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    return 0;
}

int False(lua_State* L)
{
    // Called for its stack clearing; its return value of 0 is ignored, because this function
    // reports one result of its own.
    Nothing(L);
    lua_pushboolean(L, 0);
    return 1;
}

int Nil(lua_State* L)
{
    Nothing(L);
    lua_pushnil(L);
    return 1;
}

// ---- Textures -------------------------------------------------------------------------

int luaTextureGetMipMapping(lua_State* L)
{
    ScriptArguments::Begin(L);
    Z4Texture* texture = ParamTexture(L, 1);
    lua_settop(L, 0);
    // Nil marks a missing texture and false one without mip mapping. Both fail a plain Lua
    // condition, so a script that cares must compare with nil.
    if (texture == nullptr)
        lua_pushnil(L);
    else
        lua_pushboolean(L, texture->mbIsMipMapped ? 1 : 0);
    return 1;
}

int luaTextureSetMipMapping(lua_State* L)
{
    ScriptArguments::Begin(L);
    Z4Texture* texture = ParamTexture(L, 1);
    // Lua truth rules apply: only nil and false switch it off, a missing argument counts as nil,
    // and the number 0 switches it on.
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    if (texture != nullptr)
        texture->mbIsMipMapped = on;
    return 0;
}

int luaTextureSetFiltering(lua_State* L)
{
    ScriptArguments::Begin(L);
    Z4Texture* texture = ParamTexture(L, 1);
    const bool on = lua_toboolean(L, 2) != 0;
    lua_settop(L, 0);
    // The sampler state belongs to the texture object, so the change is not limited to one mesh or
    // agent that uses the texture.
    if (texture != nullptr)
        texture->mSamplerState.SetState(kFilteringField, on ? 1u : 0u);
    return 0;
}

int luaTextureGetPixel(lua_State* L)
{
    ScriptArguments::Begin(L);
    Z4Texture* texture = ParamTexture(L, 1);
    // A missing or non-numeric coordinate becomes 0 through lua_tonumber. No clamping or wrapping
    // happens here; u and v go to GetPixel as given.
    const float u = float(lua_tonumber(L, 2));
    const float v = float(lua_tonumber(L, 3));
    lua_settop(L, 0);
    // A missing texture reads as opaque black instead of nil, so the script receives a colour in
    // either case.
    if (texture == nullptr)
        return ScriptValues::PushColor(L, Color(0.0f, 0.0f, 0.0f, 1.0f));
    // Blue, green, red, alpha from the low byte up.
    const uint32_t texel = texture->GetPixel(u, v);
    // For the texel 0xFF804020 red is 0x80, 128 / 255 or about 0.50, green is 0x40, about 0.25,
    // blue is 0x20, about 0.13, and alpha is 1. The top byte needs no mask because the value is
    // unsigned.
    return ScriptValues::PushColor(L, Color(float((texel >> 16) & 0xFF) / 255.0f, float((texel >> 8) & 0xFF) / 255.0f,
                                            float(texel & 0xFF) / 255.0f, float(texel >> 24) / 255.0f));
}

// Takes texture, position and size for the first mask, then the same three for the second. All six
// are read before the stack is emptied.
int luaTextureTestCollision(lua_State* L)
{
    ScriptArguments::Begin(L);
    Z4Texture* a = ParamTexture(L, 1);
    Vector2 positionA, sizeA, positionB, sizeB;
    ScriptArguments::GetParamVector2(L, 2, positionA);
    ScriptArguments::GetParamVector2(L, 3, sizeA);
    Z4Texture* b = ParamTexture(L, 4);
    ScriptArguments::GetParamVector2(L, 5, positionB);
    ScriptArguments::GetParamVector2(L, 6, sizeB);
    lua_settop(L, 0);
    // The result is a number, not a boolean, and 0 is true in Lua, so scripts have to compare it
    // with 0. A missing texture also gives 0.
    lua_pushnumber(L, a != nullptr && b != nullptr ? Z4Texture::TestOverlap(*a, positionA, sizeA, *b, positionB, sizeB)
                                                   : 0);
    return 1;
}

// Unlike TextureTestCollision, both textures come first, followed by a single offset and a single
// scale for the pair. An omitted scale reads as 0.
int luaTextureTestCollision2(lua_State* L)
{
    ScriptArguments::Begin(L);
    Z4Texture* a = ParamTexture(L, 1);
    Z4Texture* b = ParamTexture(L, 2);
    Vector2 offset;
    ScriptArguments::GetParamVector2(L, 3, offset);
    const float scale = float(lua_tonumber(L, 4));
    lua_settop(L, 0);
    lua_pushnumber(L, a != nullptr && b != nullptr ? Z4Texture::TestOverlapScaled(*a, *b, offset, scale) : 0);
    return 1;
}

// Each node ties a function to a list and to the name scripts call it by. The string is the script
// interface: the C++ function can be renamed freely, the string cannot.
ScriptFunctionNode sMeshGetVertCount(gMeshScriptFunctions, &luaMeshGetVertCount, "MeshGetVertCount");
ScriptFunctionNode sMeshGetAlphaMode(gMeshScriptFunctions, &luaMeshGetAlphaMode, "MeshGetAlphaMode");
ScriptFunctionNode sMeshSetAlphaMode(gMeshScriptFunctions, &luaMeshSetAlphaMode, "MeshSetAlphaMode");
ScriptFunctionNode sMeshSetDiffuseTexture(gMeshScriptFunctions, &luaMeshSetDiffuseTexture, "MeshSetDiffuseTexture");
ScriptFunctionNode sMeshGetDiffuseTexture(gMeshScriptFunctions, &luaMeshGetDiffuseTexture, "MeshGetDiffuseTexture");

// The stubs are shared by kind: questions answer false, actions return nothing and the texture
// request gives nil. A script that loops until Photo_IsPhotoReady is true would therefore never
// leave the loop.
ScriptFunctionNode sPhotoIsSlotUsed(gPhotoScriptFunctions, &False, "Photo_IsSlotUsed");
ScriptFunctionNode sPhotoCapturePhoto(gPhotoScriptFunctions, &Nothing, "Photo_CapturePhoto");
ScriptFunctionNode sPhotoIsPhotoReady(gPhotoScriptFunctions, &False, "Photo_IsPhotoReady");
ScriptFunctionNode sPhotoSavePhotos(gPhotoScriptFunctions, &Nothing, "Photo_SavePhotos");
ScriptFunctionNode sPhotoLoadPhotos(gPhotoScriptFunctions, &Nothing, "Photo_LoadPhotos");
ScriptFunctionNode sPhotoGetPhotoTexture(gPhotoScriptFunctions, &Nil, "Photo_GetPhotoTexture");
// The texture functions are registered in the photo list, not in the mesh list.
ScriptFunctionNode sTextureGetMipMapping(gPhotoScriptFunctions, &luaTextureGetMipMapping, "TextureGetMipMapping");
ScriptFunctionNode sTextureSetMipMapping(gPhotoScriptFunctions, &luaTextureSetMipMapping, "TextureSetMipMapping");
ScriptFunctionNode sTextureSetFiltering(gPhotoScriptFunctions, &luaTextureSetFiltering, "TextureSetFiltering");
ScriptFunctionNode sTextureGetPixel(gPhotoScriptFunctions, &luaTextureGetPixel, "TextureGetPixel");
ScriptFunctionNode sTextureTestCollision(gPhotoScriptFunctions, &luaTextureTestCollision, "TextureTestCollision");
ScriptFunctionNode sTextureTestCollision2(gPhotoScriptFunctions, &luaTextureTestCollision2, "TextureTestCollision2");

} // namespace
