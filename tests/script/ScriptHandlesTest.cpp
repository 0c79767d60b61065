// Resource handles from script arguments: names take the converter's
// extension, proxies must hold a cache record of the expected resource type
// (anything else is refused with a report, even outside script threads), and
// one proxy per engine object.
#include "core/Vector.h"
#include "anim/ChoreDescriptions.h"
#include "meta/HandleObjectInfo.h"
#include "meta/MetaDescribe.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "render/Z4TextureDescriptions.h"
#include "meta/ValueTypeDescriptions.h"
#include "script/ScriptHandles.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <string>

namespace {

// Stores the name of the record each converter gives for argument 1.
template <HandleBase (*Convert)(lua_State*, int)>
int StoreName(lua_State* L)
{
    // The argument has to be converted before the stack is cleared, since the converter reads it
    // from index 1. Convert is a template parameter, so each instantiation is a plain function
    // that Lua can register without any captured state.
    HandleBase handle = Convert(L, 1);
    lua_settop(L, 0);
    lua_pushstring(L, handle.GetObjectName().c_str());
    lua_setglobal(L, "got");
    // Nothing is returned to the Lua caller; the name travels through the global "got", which Call
    // reads afterwards.
    return 0;
}

// These wrappers give every converter the one signature that StoreName's template parameter
// accepts, with the result turned into a HandleBase whatever the converter itself returns.
HandleBase PropertySetHandle(lua_State* L, int index) { return ScriptHandles::GetParamPropertySetHandle(L, index); }
HandleBase TextureHandle(lua_State* L, int index) { return ScriptHandles::GetParamTextureHandle(L, index); }
HandleBase ChoreHandle(lua_State* L, int index) { return ScriptHandles::GetParamChoreHandle(L, index); }
HandleBase AnyHandle(lua_State* L, int index) { return HandleBase(ScriptHandles::GetParamHandleInfo(L, index)); }
HandleBase AnimationHandle(lua_State* L, int index) { return ScriptHandles::GetParamAnimationHandle(L, index); }
HandleBase WalkBoxesHandle(lua_State* L, int index) { return ScriptHandles::GetParamWalkBoxesHandle(L, index); }
HandleBase DialogResourceHandle(lua_State* L, int index)
{
    return ScriptHandles::GetParamDialogResourceHandle(L, index);
}
HandleBase FontHandle(lua_State* L, int index) { return ScriptHandles::GetParamFontHandle(L, index); }
HandleBase SkeletonHandle(lua_State* L, int index) { return ScriptHandles::GetParamSkeletonHandle(L, index); }
HandleBase SceneHandle(lua_State* L, int index) { return ScriptHandles::GetParamSceneHandle(L, index); }
HandleBase MeshHandle(lua_State* L, int index) { return ScriptHandles::GetParamMeshHandle(L, index); }
HandleBase StyleGuideHandle(lua_State* L, int index) { return ScriptHandles::GetParamStyleGuideHandle(L, index); }

class ScriptHandlesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests can
        // use L without checking it again.
        ASSERT_NE(L, nullptr);
        lua_register(L, "PropertySetHandle", &StoreName<&PropertySetHandle>);
        lua_register(L, "TextureHandle", &StoreName<&TextureHandle>);
        lua_register(L, "ChoreHandle", &StoreName<&ChoreHandle>);
        lua_register(L, "AnyHandle", &StoreName<&AnyHandle>);
        lua_register(L, "AnimationHandle", &StoreName<&AnimationHandle>);
        lua_register(L, "WalkBoxesHandle", &StoreName<&WalkBoxesHandle>);
        lua_register(L, "DialogResourceHandle", &StoreName<&DialogResourceHandle>);
        lua_register(L, "FontHandle", &StoreName<&FontHandle>);
        lua_register(L, "SkeletonHandle", &StoreName<&SkeletonHandle>);
        lua_register(L, "SceneHandle", &StoreName<&SceneHandle>);
        lua_register(L, "MeshHandle", &StoreName<&MeshHandle>);
        lua_register(L, "StyleGuideHandle", &StoreName<&StyleGuideHandle>);
    }
    void TearDown() override
    {
        // Script objects go first, while the Lua state they were pushed into still exists.
        ScriptObject::DestroyAllScriptObjects();
        ScriptManager::Shutdown();
    }
    std::string Call(const std::string& text)
    {
        lua_pushnil(L);
        lua_setglobal(L, "got");
        EXPECT_EQ(luaL_loadstring(L, text.c_str()), 0) << text;
        EXPECT_EQ(lua_pcall(L, 0, 0, 0), 0) << text;
        lua_getglobal(L, "got");
        // The text is copied into a std::string before the pop, because Lua owns the memory behind
        // lua_tostring.
        std::string got = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<none>";
        lua_pop(L, 1);
        return got;
    }
    void SetGlobalHandleProxy(const char* name, const Ptr<HandleObjectInfo>& record)
    {
        // A fatal assertion needs a function returning void, and it leaves only this helper, not
        // the calling test. When it passes, the proxy is on top of the stack for lua_setglobal to
        // take.
        ASSERT_GT(ScriptObject::PushHandleProxy(L, HandleBase(record), ScriptObject::eStateObject), 0);
        lua_setglobal(L, name);
    }

    // Members are built before SetUp and destroyed after TearDown, so the cache and the capture
    // exist for the whole life of the script state.
    ObjCacheMgr cache;
    ConsoleCaptureBase capture;
    lua_State* L = nullptr;
};

TEST_F(ScriptHandlesTest, NamesTakeTheConvertersExtension)
{
    // Expected names are lower case, and another extension is replaced rather than extended:
    // 'sky.png' becomes sky.d3dtx, and 'rock.anm' becomes rock.d3dmesh. A number is read as its
    // text, so 12 gives 12.prop.
    struct Case {
        const char* mCall;
        const char* mName;
    } cases[] = {
        {"PropertySetHandle('Hero')", "hero.prop"},
        {"PropertySetHandle(12)", "12.prop"},
        {"TextureHandle('sky.png')", "sky.d3dtx"},
        {"TextureHandle('sky.d3dtx')", "sky.d3dtx"},
        {"ChoreHandle('walk')", "walk.chore"},
        {"AnimationHandle('wave')", "wave.anm"},
        {"WalkBoxesHandle('floor')", "floor.wbox"},
        {"WalkBoxesHandle('floor.wbox')", "floor.wbox"},
        {"WalkBoxesHandle('floor.txt')", "floor.wbox"},
        {"DialogResourceHandle('intro')", "intro.dlg"},
        {"FontHandle('big')", "big.font"},
        {"SkeletonHandle('hero')", "hero.skl"},
        {"SceneHandle('town')", "town.scene"},
        {"MeshHandle('rock.anm')", "rock.d3dmesh"},
        {"StyleGuideHandle('calm')", "calm.style"},
        // The generic reader keeps the name and types it by its extension.
        {"AnyHandle('walk.chore')", "walk.chore"},
        {"AnyHandle('a.prop')", "a.prop"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Call(c.mCall), c.mName) << c.mCall;
    EXPECT_EQ(capture.Count(""), 0);
}

TEST_F(ScriptHandlesTest, ProxiesOfTheRightKindGiveTheirRecordWithoutALookup)
{
    // The record is typed as Z4Texture, the type the texture converter asks for. The generic
    // reader accepts the same proxy because it demands no particular type.
    Ptr<HandleObjectInfo> texture =
        HandleObjectInfo::Create(String("wall.d3dtx"), MetaClassDescriptionStore<Z4Texture>::Get(), nullptr);
    SetGlobalHandleProxy("wall", texture);
    EXPECT_EQ(Call("TextureHandle(wall)"), "wall.d3dtx");
    EXPECT_EQ(Call("AnyHandle(wall)"), "wall.d3dtx");
    // An absent value is not an error: it gives an empty handle, whose name is "", and no report,
    // unlike the refused values of the next test.
    EXPECT_EQ(Call("TextureHandle(nil)"), "");
    EXPECT_EQ(capture.Count(""), 0) << "nil is silent";
}

TEST_F(ScriptHandlesTest, ProxiesOfAnotherKindAreRefusedWithAReport)
{
    // A real cache record of the wrong type: it is a handle proxy, but neither a texture nor a
    // property set.
    Ptr<HandleObjectInfo> chore =
        HandleObjectInfo::Create(String("walk.chore"), MetaClassDescriptionStore<Chore>::Get(), nullptr);
    SetGlobalHandleProxy("walk", chore);
    // This proxy wraps a plain Vector3 and no cache record, so even the generic reader must refuse
    // it. The proxy is given the address of this local, which therefore has to outlive it.
    Vector3 value;
    auto* bare = new ScriptObject;
    bare->SetObject(&value, MetaClassDescriptionStore<Vector3>::Get());
    bare->Push(L, true);
    lua_setglobal(L, "bare");

    // The report tells three refusals apart: a script object of the wrong type, a table with no
    // script object behind it, and a value that is not a table at all.
    struct Case {
        const char* mCall;
        const char* mReport;
    } cases[] = {
        {"TextureHandle(walk)", ": ScriptObject is not of requested type."},
        {"PropertySetHandle(walk)", ": ScriptObject is not of requested type."},
        {"TextureHandle(bare)", ": ScriptObject is not of requested type."},
        {"AnyHandle(bare)", ": ScriptObject is not of requested type."},
        {"TextureHandle({})", "(no script object)"},
        {"TextureHandle(true)", "(no table)"},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that the count of one below belongs to this call alone.
        capture.Clear();
        EXPECT_EQ(Call(c.mCall), "") << c.mCall;
        // Fatal, because the line found next is dereferenced; exactly one report is expected for
        // each refusal.
        ASSERT_EQ(capture.Count(c.mReport), 1) << c.mCall;
        const CapturedLine* line = capture.Find(c.mReport);
        EXPECT_EQ(line->mChannel, "ScriptError") << c.mCall;
        // Searching backwards from position 0 can match only at the very start. Lua names a chunk
        // loaded from a string [string "..."], so this prefix shows that the report carries the
        // caller's position.
        EXPECT_EQ(line->mText.rfind("[string", 0), 0u) << "starts with the script position: " << line->mText;
    }
    // Deleted by hand while the Lua state is still up and before the Vector3 it points at leaves
    // scope.
    delete bare;
}

TEST_F(ScriptHandlesTest, OneProxyPerObject)
{
    Vector3 value;
    // Looking up an object that has no proxy creates none; GetScriptObject below is the call that
    // makes one. It gives null for a null object, even with a valid type.
    EXPECT_FALSE(ScriptHandles::FindScriptObject(&value));
    EXPECT_FALSE(ScriptHandles::GetScriptObject(nullptr, MetaClassDescriptionStore<Vector3>::Get()));
    Ptr<ScriptObject> first = ScriptHandles::GetScriptObject(&value, MetaClassDescriptionStore<Vector3>::Get());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetObject(), &value);
    // A second request for the same address returns the existing proxy, and so does the plain
    // lookup.
    EXPECT_EQ(ScriptHandles::GetScriptObject(&value, MetaClassDescriptionStore<Vector3>::Get()).Get(), first.Get());
    EXPECT_EQ(ScriptHandles::FindScriptObject(&value).Get(), first.Get());
    ScriptObject* proxy = first.Get();
    // The test's own reference is released before the deletion, so no smart pointer is left
    // holding a destroyed proxy. The raw pointer is kept only to name it in the call.
    first = nullptr;
    ScriptHandles::DeleteScriptObject(proxy);
    // Deletion also ends the lookup by address, so the object no longer leads to its old proxy.
    EXPECT_FALSE(ScriptHandles::FindScriptObject(&value));
}

TEST_F(ScriptHandlesTest, NamedRecordsAreFoundOrAddedAndNotLoaded)
{
    // The two spellings differ only in case and must reach one record: the first call adds it, the
    // second finds it.
    HandleBase a = ScriptHandles::GetHandleByName(String("a.prop"), MetaClassDescriptionStore<PropertySet>::Get());
    HandleBase b = ScriptHandles::GetHandleByName(String("A.prop"), MetaClassDescriptionStore<PropertySet>::Get());
    ASSERT_FALSE(a.IsEmpty());
    EXPECT_EQ(a.GetHandleObjectInfo(), b.GetHandleObjectInfo());
    EXPECT_FALSE(a.IsLoaded());
    // Without a type the result is an empty handle, even though a record named a.prop already
    // exists by now.
    EXPECT_TRUE(ScriptHandles::GetHandleByName(String("a.prop"), nullptr).IsEmpty());
}

} // namespace
