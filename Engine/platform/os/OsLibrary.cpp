/*
 * Wraps the dynamic loader with null checks: a null or empty name never reaches dlopen, which
 * would take a null one for the main program.
 */
#include "platform/os/OsLibrary.h"

#include <dlfcn.h>

namespace OS {

void* LoadSharedLibrary(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void* FindLibrarySymbol(void* library, const char* symbol)
{
    if (library == nullptr || symbol == nullptr)
        return nullptr;
    return dlsym(library, symbol);
}

void UnloadSharedLibrary(void* library)
{
    if (library != nullptr)
        dlclose(library);
}

} // namespace OS
