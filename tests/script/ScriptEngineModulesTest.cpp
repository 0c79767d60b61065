// The system, render, engine, install, online, platform and resource modules: every
// name their documents list is a C function of that module in a fresh state.
#include "ScriptModuleLists.h"

#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ScriptTest::RegisteredModule;

// Each entry is the key that RegisteredModuleNamed looks up, so a module left out of this array
// goes unchecked by the test below.
const char* const kModules[] = {"SystemScriptFunctions",   "RenderScriptFunctions",   "EngineScriptFunctions",
                                "InstallScriptFunctions",  "OnlineScriptFunctions",   "PlatformScriptFunctions",
                                "ResourceScriptFunctions"};

// Walks the group's linked list from its head and gives the first node whose name matches exactly,
// case included. An empty group has a null head, so the loop never runs and the result is null, as
// for an unknown name.
lua_CFunction FindInGroup(const ScriptFunctionGroup& group, const char* name)
{
    for (const ScriptFunctionNode* node = group.mpHead; node != nullptr; node = node->mpNext)
        if (std::strcmp(node->mpName, name) == 0)
            return node->mpFunction;
    return nullptr;
}

TEST(ScriptEngineModules, EveryListedNameIsACFunctionOfItsModule)
{
    ConsoleCaptureBase capture;
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    for (const char* moduleName : kModules) {
        const RegisteredModule& module = ScriptTest::RegisteredModuleNamed(moduleName);
        for (const char* name : module.mFunctions) {
            // Taken from the module's own group, not from Lua, so the comparison below shows that
            // the global holds this module's function and not another one of the same name.
            const lua_CFunction function = FindInGroup(*module.mpGroup, name);
            EXPECT_NE(function, nullptr) << name << " is not in " << module.mpName;
            lua_getglobal(L, name);
            // A missing global is pushed as nil, for which lua_tocfunction gives null. Without
            // this check and the null check above, a name absent from both sides would compare
            // equal.
            EXPECT_TRUE(lua_iscfunction(L, -1)) << name;
            EXPECT_EQ(lua_tocfunction(L, -1), function) << name;
            lua_pop(L, 1);
        }
    }
    ScriptManager::Shutdown();
}

// Print and Load are the engine's, beside the standard print and load.
TEST(ScriptEngineModules, StandardGlobalsStayDistinct)
{
    ConsoleCaptureBase capture;
    ScriptManager::Initialize();
    lua_State* L = ScriptManager::GetState();
    ASSERT_NE(L, nullptr);
    for (const auto& [engine, standard] : {std::pair{"Print", "print"}, std::pair{"Load", "load"}}) {
        lua_getglobal(L, engine);
        lua_getglobal(L, standard);
        // The standard function was pushed last, so it is at -1 and the engine's is at -2.
        EXPECT_FALSE(lua_rawequal(L, -1, -2)) << engine;
        EXPECT_TRUE(lua_isfunction(L, -1)) << standard;
        lua_pop(L, 2);
    }
    ScriptManager::Shutdown();
}

} // namespace
