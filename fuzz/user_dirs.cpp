// The desktop's list of user folders ("user-dirs.dirs"), given whole, as the
// documents folder's lookup reads it: the folder it names is an absolute path
// without a trailing separator, or the default ~/Documents, and a file past
// the size bound names nothing.
#include "FuzzSupport.h"

#include "platform/os/OsUserFolders.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string home = (Fuzz::ScratchFolder() / "home").string();
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (Fuzz::ScratchFolder() / "config").c_str(), 1);
    unsetenv("XDG_DOCUMENTS_DIR");
    std::filesystem::create_directories(Fuzz::ScratchFolder() / "config");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::WriteFile(Fuzz::ScratchFolder() / "config" / "user-dirs.dirs", data, size);
    std::string path;
    // Nothing is made: the lookup only reads. An unknown names what could
    // not be looked at (a path too long, a folder that cannot be passed).
    OS::LookForDocumentsFolder(false, path);
    if (path.empty() || path[0] != '/' || (path.size() > 1 && path.back() == '/'))
        __builtin_trap();
    if (size > 64 * 1024 && path != OS::GetHomeFolder() + "/Documents")
        __builtin_trap();
    return 0;
}
