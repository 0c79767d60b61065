// Every script module in registration order, each with its functions in
// registration order.
#pragma once

#include "script/ScriptFunctionRegistry.h"

#include <vector>

namespace ScriptTest {

struct RegisteredModule {
    const char* mpName;
    const ScriptFunctionGroup* mpGroup;
    std::vector<const char*> mFunctions;
};

const std::vector<RegisteredModule>& RegisteredModules();
// Fails the test, and answers a module without functions, for a name no
// module has.
const RegisteredModule& RegisteredModuleNamed(const char* name);

} // namespace ScriptTest
