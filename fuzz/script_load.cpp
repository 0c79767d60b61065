// Script files, loaded but never run: plain ".lua" texts and enciphered
// ".lenc" files. The first byte chooses: even, the rest is a plain script;
// odd, it is enciphered here first (so the loader deciphers the fuzzed text)
// or, every fourth value, taken as the enciphered file as it is.
#include "FuzzSupport.h"

#include "core/Blowfish.h"
#include "core/TempArena.h"
#include "filesys/DirectoryWin32.h"
#include "filesys/FileSysBase.h"
#include "script/ScriptManager.h"

#include <lua.hpp>

#include <cstdlib>
#include <vector>

namespace {

const std::filesystem::path& StartFolder()
{
    static const std::filesystem::path sFolder = std::filesystem::current_path();
    return sFolder;
}

lua_State* State()
{
    StartFolder();
    static lua_State* sState = [] {
        Fuzz::RegisterTypes();
        if (!Z4FastTempAllocator::IsArenaAllocated())
            Z4FastTempAllocator::AllocLarge(4);
        FileSysBase* fileSys = new FileSysBase;
        DirectoryWin32* folder = new DirectoryWin32(String((Fuzz::ScratchFolder().string() + "/").c_str()), false);
        fileSys->AddDirectory(folder, true);
        ScriptManager::Initialize();
        std::atexit([] { ScriptManager::Shutdown(); });
        return ScriptManager::GetState();
    }();
    return sState;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    Fuzz::QuietConsole();
    lua_State* L = State();
    const uint8_t mode = data[0];
    std::vector<uint8_t> content(data + 1, data + size);
    const std::filesystem::path plain = Fuzz::ScratchFolder() / "fuzz.lua";
    const std::filesystem::path enciphered = Fuzz::ScratchFolder() / "fuzz.lenc";
    std::error_code ignored;
    if (mode % 2 == 0) {
        std::filesystem::remove(enciphered, ignored);
        Fuzz::WriteFile(plain, content.data(), content.size());
    } else {
        if (mode % 4 == 1 && content.size() >= 8) {
            Blowfish cipher;
            cipher.InitWithBuiltInKey();
            cipher.Encrypt(content.data(), static_cast<uint32_t>(content.size() - content.size() % 8));
        }
        Fuzz::WriteFile(enciphered, content.data(), content.size());
    }
    ScriptManager::LoadScriptFile(L, "fuzz.lua");
    lua_settop(L, 0);
    // A disk folder's refresh makes it the working folder; libFuzzer's own
    // paths may be relative to the one it started in.
    std::filesystem::current_path(StartFolder(), ignored);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
