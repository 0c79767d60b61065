// The script module registry as a whole: the 47 modules in the order they
// are registered, each with its functions in registration order. A module's
// list runs from its last registered function, and the host installs the
// modules in the reverse of registration order, so the whole installation
// runs in exactly the reverse of registration order.
#include "ScriptModuleLists.h"

#include "script/ScriptFunctionRegistry.h"
#include "script/ScriptManager.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <set>
#include <string>
#include <vector>

namespace ScriptModuleRegistryTest {

using ScriptTest::RegisteredModule;
using ScriptTest::RegisteredModules;

std::vector<std::string> ListOf(const ScriptFunctionGroup& group)
{
    std::vector<std::string> names;
    for (const ScriptFunctionNode* node = group.mpHead; node != nullptr; node = node->mpNext)
        names.emplace_back(node->mpName);
    return names;
}

bool IsEmptyGroup(const ScriptFunctionGroup* group)
{
    return group == &gEmptyScriptFunctionsA || group == &gEmptyScriptFunctionsB;
}

// Each list holds its module's functions from the last registered to the
// first.
TEST(ScriptModuleRegistry, EachModuleListsItsFunctionsInReverseRegistrationOrder)
{
    size_t total = 0;
    for (const RegisteredModule& module : RegisteredModules()) {
        const std::vector<std::string> expected(module.mFunctions.rbegin(), module.mFunctions.rend());
        EXPECT_EQ(ListOf(*module.mpGroup), expected) << module.mpName;
        total += module.mFunctions.size();
    }
    EXPECT_EQ(RegisteredModules().size(), 47u);
    EXPECT_EQ(total, 895u);
}

// The modules install in the reverse of their registration order; the two
// empty groups in between add nothing of the engine's.
TEST(ScriptModuleRegistry, ModulesInstallInTheReverseOfRegistrationOrder)
{
    std::vector<const ScriptFunctionGroup*> installed;
    for (ScriptFunctionGroup* const* group = GetScriptFunctionGroups(); *group != nullptr; ++group)
        if (!IsEmptyGroup(*group))
            installed.push_back(*group);
    std::vector<const ScriptFunctionGroup*> expected;
    for (auto module = RegisteredModules().rbegin(); module != RegisteredModules().rend(); ++module)
        expected.push_back(module->mpGroup);
    EXPECT_EQ(installed, expected);
}

// After each creation of the state every name is a global holding its own
// module's native function, and no name is used twice or shadows a standard
// global.
TEST(ScriptModuleRegistry, EveryNameIsAGlobalOfItsOwnFunctionInEachNewState)
{
    ConsoleCaptureBase capture;
    std::set<std::string> seen;
    for (int start = 0; start < 2; ++start) {
        ScriptManager::Initialize();
        lua_State* L = ScriptManager::GetState();
        ASSERT_NE(L, nullptr);
        for (const RegisteredModule& module : RegisteredModules()) {
            for (const ScriptFunctionNode* node = module.mpGroup->mpHead; node != nullptr; node = node->mpNext) {
                if (start == 0) {
                    EXPECT_TRUE(seen.insert(node->mpName).second) << node->mpName << " is registered twice";
                }
                lua_getglobal(L, node->mpName);
                EXPECT_TRUE(lua_iscfunction(L, -1)) << node->mpName;
                EXPECT_EQ(lua_tocfunction(L, -1), node->mpFunction) << node->mpName;
                lua_pop(L, 1);
            }
        }
        lua_getglobal(L, "_G");
        lua_getfield(L, -1, "print");
        EXPECT_EQ(lua_tocfunction(L, -1), &ScriptManager::LuaPrint);
        lua_pop(L, 2);
        // A script that overwrites a function loses it only until the next state.
        luaL_dostring(L, "AgentHide = nil");
        lua_getglobal(L, "AgentHide");
        EXPECT_TRUE(lua_isnil(L, -1));
        lua_pop(L, 1);
    }
    ScriptManager::Shutdown();
    for (const char* standard : {"print", "error", "load", "type", "pairs", "tostring", "require", "_ALERT",
                                 "coroutine", "string", "table", "math", "os", "io", "debug"})
        EXPECT_EQ(seen.count(standard), 0u) << standard;
}

} // namespace ScriptModuleRegistryTest
