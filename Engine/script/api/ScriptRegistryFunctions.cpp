// The registry and shell side of the system module: script values under the
// maker's registry key, the install path of another program, running other
// programs and opening documents (never through a shell), the usage-tracking
// call and the user's region; and the install module, the values the game's
// installer leaves in the registry.
#include "core/Console.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsLanguage.h"
#include "platform/os/OsProcess.h"
#include "platform/os/OsRegistry.h"
#include "script/ScriptArguments.h"
#include "script/ScriptFunctionRegistry.h"

#include <lua.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kRegistryRoot = "Software\\Quillory Games\\";
// The store has one file for both hives; the machine's values sit under this
// prefix, apart from the user's.
const char* const kLocalMachinePrefix = "HKEY_LOCAL_MACHINE\\";
const char* const kAppPaths = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

// The fixed buffers of the registry calls: a key path, a value name, a value
// written (at most 259 characters) and a value read (1024 bytes with its end).
constexpr size_t kMaxKeyPath = 259;
constexpr size_t kMaxValueName = 255;
constexpr size_t kMaxValueWrite = 259;
constexpr size_t kMaxValueRead = 1024;

// A text longer than its buffer is refused whole, never cut.
bool FitsBuffer(const char* function, const char* what, const String& text, size_t capacity)
{
    if (text.size() <= capacity)
        return true;
    ConsoleLog(0, "ScriptError") << function << ": the " << what << " \"" << text << "\" is longer than "
                                 << static_cast<int32_t>(capacity) << " characters and was not used\n";
    return false;
}

String RegistryKey(const String& subKey, const String& root)
{
    String key = root == "HKEY_LOCAL_MACHINE" ? String(kLocalMachinePrefix) : String();
    key += kRegistryRoot;
    key += subKey;
    key += "\\";
    return key;
}

bool OnlyOf(const String& text, const char* characters)
{
    for (size_t i = 0; i < text.size(); ++i)
        if (std::strchr(characters, text[i]) == nullptr || text[i] == '\0')
            return false;
    return true;
}

int luaRegistryGetValue(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 2);
    const String subKey = ScriptArguments::GetString(L, 1);
    const String root = count >= 3 ? ScriptArguments::GetString(L, 3) : String();
    lua_settop(L, 0);

    const String key = RegistryKey(subKey, root);
    String text;
    std::string value;
    if (FitsBuffer("RegistryGetValue", "key", key, kMaxKeyPath) &&
        FitsBuffer("RegistryGetValue", "value name", name, kMaxValueName) &&
        OS::RegistryReadString(key.c_str(), name.c_str(), value) && value.size() < kMaxValueRead)
        text = String(value.c_str(), value.size());

    if (text == "true") {
        lua_pushboolean(L, 1);
    } else if (text == "false") {
        lua_pushboolean(L, 0);
    } else if (OnlyOf(text, "0123456789-.") && std::strchr(text.c_str(), '.') != nullptr) {
        lua_pushnumber(L, static_cast<float>(std::strtod(text.c_str(), nullptr)));
    } else if (OnlyOf(text, "0123456789-")) {
        lua_pushnumber(L, static_cast<lua_Number>(std::atoi(text.c_str())));
    } else {
        lua_pushlstring(L, text.c_str(), text.size());
    }
    return 1;
}

int luaRegistrySetValue(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String name = ScriptArguments::GetString(L, 2);
    const String subKey = ScriptArguments::GetString(L, 1);
    String value;
    if (lua_type(L, 3) == LUA_TBOOLEAN)
        value = lua_toboolean(L, 3) != 0 ? "true" : "false";
    else
        value = ScriptArguments::GetString(L, 3);
    const String root = count >= 4 ? ScriptArguments::GetString(L, 4) : String();
    lua_settop(L, 0);

    const String key = RegistryKey(subKey, root);
    if (FitsBuffer("RegistrySetValue", "key", key, kMaxKeyPath) &&
        FitsBuffer("RegistrySetValue", "value name", name, kMaxValueName) &&
        FitsBuffer("RegistrySetValue", "value", value, kMaxValueWrite))
        OS::RegistryWriteString(key.c_str(), name.c_str(), std::string(value.c_str(), value.size()));
    return 0;
}

// Programs other installers registered: this system keeps no such list, so
// the answer is nil unless the registry store holds the value.
int luaGetInstallPath(lua_State* L)
{
    ScriptArguments::Begin(L);
    const String program = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    String key(kLocalMachinePrefix);
    key += kAppPaths;
    key += program;
    std::string value;
    String folder;
    if (FitsBuffer("GetInstallPath", "key", key, kMaxKeyPath) && OS::RegistryReadString(key.c_str(), "", value) &&
        value.size() < kMaxValueRead)
        folder = String(value.c_str(), value.size()).Path();
    if (folder.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, folder.c_str(), folder.size());
    return 1;
}

// ---- Install values ------------------------------------------------------

// The installer's value under "Software\Quillory Games\" + the sub key, or
// nil; with folderOnly its folder part (nil without a separator).
int PushInstallValue(lua_State* L, const char* function, const char* valueName, bool folderOnly)
{
    ScriptArguments::Begin(L);
    const String subKey = ScriptArguments::GetString(L, 1);
    lua_settop(L, 0);
    String key(kRegistryRoot);
    key += subKey;
    std::string value;
    String text;
    if (FitsBuffer(function, "key", key, kMaxKeyPath) && OS::RegistryReadString(key.c_str(), valueName, value) &&
        value.size() < kMaxValueRead)
        text = String(value.c_str(), value.size());
    if (folderOnly)
        text = text.Path();
    if (text.empty())
        lua_pushnil(L);
    else
        lua_pushlstring(L, text.c_str(), text.size());
    return 1;
}

int luaInstallGetPath(lua_State* L)
{
    return PushInstallValue(L, "InstallGetPath", "Install Location", true);
}

int luaInstallGetLanguage(lua_State* L)
{
    return PushInstallValue(L, "InstallGetLanguage", "Language", false);
}

int luaInstallGetManual(lua_State* L)
{
    return PushInstallValue(L, "InstallGetManual", "Manual", false);
}

int luaInstallGetReadme(lua_State* L)
{
    return PushInstallValue(L, "InstallGetReadme", "Readme", false);
}

int luaInstallGetRegistration(lua_State* L)
{
    return PushInstallValue(L, "InstallGetRegistration", "Registration", false);
}

int luaInstallGetUninstaller(lua_State* L)
{
    return PushInstallValue(L, "InstallGetUninstaller", "Uninstaller", false);
}

// ---- Shell execution -----------------------------------------------------

// The shell's answers: above 32 a success, else the reason.
constexpr int32_t kShellStarted = 42;
constexpr int32_t kShellFileNotFound = 2;
constexpr int32_t kShellPathNotFound = 3;
constexpr int32_t kShellAccessDenied = 5;
constexpr int32_t kShellNoAssociation = 31;

int32_t ShellResult(OS::StartResult result)
{
    switch (result) {
    case OS::eStartStarted:
        return kShellStarted;
    case OS::eStartFileNotFound:
        return kShellFileNotFound;
    case OS::eStartFolderNotFound:
        return kShellPathNotFound;
    case OS::eStartAccessDenied:
        return kShellAccessDenied;
    case OS::eStartNoHandler:
        return kShellNoAssociation;
    case OS::eStartFailed:
        break;
    }
    return 0;
}

bool StartsWithNoCase(const String& text, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    return text.size() >= length && String(text.c_str(), length).EqualsNoCase(String(prefix));
}

// The verb's action on the file: the default and "open" run a program or
// open a document, web address or folder with the desktop's handler;
// "explore" opens a folder. Windows paths written with '\' are taken with '/'.
int32_t ShellExecute(String file, const String& parameters, const String& verb, String folder)
{
    const bool open = verb.empty() || verb.EqualsNoCase(String("open"));
    const bool explore = verb.EqualsNoCase(String("explore"));
    if (!open && !explore) {
        errno = EINVAL;
        return kShellNoAssociation;
    }
    if (StartsWithNoCase(file, "http://") || StartsWithNoCase(file, "https://")) {
        errno = EINVAL;
        return open && OS::OpenURL(file.c_str()) ? kShellStarted : kShellNoAssociation;
    }
    file.ToForwardSlashes();
    folder.ToForwardSlashes();
    const std::string path(file.c_str(), file.size());
    const std::string where(folder.c_str(), folder.size());
    if (explore)
        return ShellResult(OS::OpenWithDesktop(path, where));
    OS::StartResult result = OS::StartProgram(path, OS::SplitCommandLine(std::string(parameters.c_str())), where);
    // A file that is no program is a document: its handler opens it.
    if (result == OS::eStartAccessDenied)
        result = OS::OpenWithDesktop(path, where);
    return ShellResult(result);
}

int luaExecute(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    const String file = ScriptArguments::GetString(L, 1);
    const String parameters = count >= 2 ? ScriptArguments::GetString(L, 2) : String();
    const String verb = count >= 3 ? ScriptArguments::GetString(L, 3) : String();
    const String folder = count >= 4 ? ScriptArguments::GetString(L, 4) : String();
    // The fifth argument, the window's show mode ("SW_MAXIMIZE", ...), has
    // no counterpart here: a started program places its own windows.
    if (count >= 5)
        ScriptArguments::GetString(L, 5);
    lua_settop(L, 0);

    const int32_t result = ShellExecute(file, parameters, verb, folder);
    ConsoleLog(0) << "ShellExecute() Result: " << result << "\n";
    if (result <= 32) {
        LogLastWindowsError();
        lua_pushnumber(L, -1);
    } else {
        lua_pushnumber(L, static_cast<lua_Number>(result));
    }
    return 1;
}

// The usage-tracking library has no counterpart here; its absence is silent.
int luaVTRSendTracking(lua_State* L)
{
    const int count = ScriptArguments::Begin(L);
    ScriptArguments::GetString(L, 1);
    if (count == 3)
        lua_toboolean(L, 3);
    if (count == 2 || count == 3)
        ScriptArguments::GetString(L, 2);
    lua_settop(L, 0);
    return 0;
}

// ---- Region --------------------------------------------------------------

// The system's geographical ids of the nations, by the locale's territory.
struct GeoId {
    const char* mpTerritory;
    int32_t mId;
};

const GeoId kNations[] = {
    {"AU", 12},  {"BR", 32},  {"CA", 39},  {"CN", 45},  {"DK", 61},  {"FI", 77},  {"FR", 84},
    {"DE", 94},  {"IT", 118}, {"JP", 122}, {"KR", 134}, {"MX", 166}, {"NL", 176}, {"NO", 177},
    {"PL", 191}, {"RU", 203}, {"ES", 217}, {"SE", 221}, {"GB", 242}, {"US", 244},
};

// The system's answer when it knows no id.
constexpr int32_t kGeoIdNotAvailable = -1;

int luaRegionGetLocale(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    const std::string territory = OS::GetSystemTerritoryCode();
    int32_t id = kGeoIdNotAvailable;
    for (const GeoId& nation : kNations)
        if (territory == nation.mpTerritory)
            id = nation.mId;
    lua_pushnumber(L, id);
    return 1;
}

// Locale settings name a nation, never a wider region.
int luaRegionGetGeo(lua_State* L)
{
    ScriptArguments::Begin(L);
    lua_settop(L, 0);
    lua_pushnumber(L, kGeoIdNotAvailable);
    return 1;
}


ScriptFunctionNode sInstallGetPath(gInstallScriptFunctions, &luaInstallGetPath, "InstallGetPath");
ScriptFunctionNode sInstallGetLanguage(gInstallScriptFunctions, &luaInstallGetLanguage, "InstallGetLanguage");
ScriptFunctionNode sInstallGetManual(gInstallScriptFunctions, &luaInstallGetManual, "InstallGetManual");
ScriptFunctionNode sInstallGetReadme(gInstallScriptFunctions, &luaInstallGetReadme, "InstallGetReadme");
ScriptFunctionNode sInstallGetRegistration(gInstallScriptFunctions, &luaInstallGetRegistration,
                                           "InstallGetRegistration");
ScriptFunctionNode sInstallGetUninstaller(gInstallScriptFunctions, &luaInstallGetUninstaller,
                                          "InstallGetUninstaller");

} // namespace

// The module list is built where the rest of the module is (ScriptSystemFunctions.cpp).
SCRIPT_FUNCTION_EXPORT(VTRSendTracking, &luaVTRSendTracking);
SCRIPT_FUNCTION_EXPORT(GetInstallPath, &luaGetInstallPath);
SCRIPT_FUNCTION_EXPORT(RegistryGetValue, &luaRegistryGetValue);
SCRIPT_FUNCTION_EXPORT(RegistrySetValue, &luaRegistrySetValue);
SCRIPT_FUNCTION_EXPORT(Execute, &luaExecute);
SCRIPT_FUNCTION_EXPORT(RegionGetGeo, &luaRegionGetGeo);
SCRIPT_FUNCTION_EXPORT(RegionGetLocale, &luaRegionGetLocale);
