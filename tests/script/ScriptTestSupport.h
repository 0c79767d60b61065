// Test support: a fresh script state over an object cache of its own, with
// the console captured, and helpers to run script text in it.
#pragma once

#include "GameApp/AnimatedHandleTypes.h"
#include "meta/MetaTestSupport.h"
#include "meta/MetaTypeRegistry.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

namespace ScriptTest {

template <class T>
void AddKey(PropertySet& set, const char* key, const T& value)
{
    set.AddKey(Symbol(key), MetaClassDescriptionStore<T>::Get());
    set.SetKeyValue<T>(Symbol(key), &value, true);
}

class ScriptStateFixture : public ::testing::Test {
protected:
    // As engine start-up: the registered types are found by name hash.
    void SetUp() override
    {
        AnimatedHandleTypes::Link();
        Meta::RegisterMetaTypes();
        mCache = std::make_unique<ObjCacheMgr>();
        ScriptManager::Initialize();
        L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
    }
    void TearDown() override
    {
        ScriptManager::Shutdown();
        ReleaseHandles();
        PropertySet::UpdateAll();
        mCache->UnloadAll();
    }
    // The fixture's own handles, let go after the state and before the cache.
    virtual void ReleaseHandles() {}

    // A property set resource of that name in the cache, under the named
    // parent set (none for null).
    PropertySet* AddSet(const char* name, const char* parent)
    {
        PropertySet* set = new PropertySet();
        if (parent != nullptr)
            set->AddParent(Handle<PropertySet>(String(parent)), false);
        mCache->AddCachedObject<PropertySet>(String(name), set);
        return set;
    }

    // Every statement must run to its end: nothing raises a Lua error.
    void Run(const std::string& text)
    {
        ASSERT_EQ(luaL_loadstring(L, text.c_str()), 0) << text;
        ASSERT_EQ(lua_pcall(L, 0, 0, 0), 0) << text << ": " << lua_tostring(L, -1);
    }
    // A global as text; "nil" when it is not set.
    std::string Global(const char* name)
    {
        lua_getglobal(L, name);
        const char* text = lua_tostring(L, -1);
        std::string out = text != nullptr ? text : "nil";
        lua_pop(L, 1);
        return out;
    }
    // An expression's first value: "nil", "true", "false" or the text of a
    // string or number.
    std::string Value(const std::string& expression)
    {
        Run("result = " + expression);
        lua_getglobal(L, "result");
        std::string out = lua_isnil(L, -1)       ? "nil"
                          : lua_isboolean(L, -1) ? (lua_toboolean(L, -1) ? "true" : "false")
                                                 : lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }
    std::string Eval(const std::string& expression)
    {
        Run("result = tostring(" + expression + ")");
        lua_getglobal(L, "result");
        std::string out = lua_tostring(L, -1);
        lua_pop(L, 1);
        return out;
    }

    // The lines scripts printed since the capture was last cleared, without
    // their line breaks.
    std::vector<std::string> PrintedLines() const
    {
        std::vector<std::string> lines;
        for (const CapturedLine& line : capture.Captured())
            if (line.mChannel == "ScriptOutput")
                lines.push_back(line.mText.substr(0, line.mText.find('\n')));
        return lines;
    }

    ConsoleCaptureBase capture;
    std::unique_ptr<ObjCacheMgr> mCache;
    lua_State* L = nullptr;
};

} // namespace ScriptTest
