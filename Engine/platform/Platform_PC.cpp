/*
 * Implements the platform operations for the desktop on top of the OS layer: message boxes,
 * registry values, folders, language and debug output. The constructor fixes mWorkingDirectory,
 * from which the directory factories derive their paths. CreatePackDirectory may move that member
 * and the process directory to the Pack folder, so what CreateGameDirectory and
 * CreateUserDataDirectory return depends on whether they run before or after it. Engine state is
 * read through the hooks, which may be null. Fatal errors share two process-wide atomic flags that
 * decide whether a box is shown.
 */
#include "platform/Platform_PC.h"
#include "platform/SteamAchieve.h"

#include "platform/GameWindowSDL.h"
#include "platform/PlatformInputMapper.h"
#include "platform/SystemTexts.h"
#include "platform/UserFiles.h"

#include "core/Console.h"
#include "filesys/DirectoryWin32.h"
#include "platform/os/OsDebugOutput.h"
#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsFormat.h"
#include "platform/os/OsLanguage.h"
#include "platform/os/OsMessageBox.h"
#include "platform/os/OsNetwork.h"
#include "platform/os/OsProcess.h"
#include "platform/os/OsRegistry.h"
#include "platform/os/OsThread.h"
#include "platform/os/OsUserFolders.h"

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// Limits of the registry buffers the stored values were made for.
constexpr size_t kMaxGlobalDataWrite = 255;
// Counts the terminating zero, so the longest value accepted on reading is 1023 bytes.
constexpr size_t kMaxRegistryRead = 1024;
constexpr size_t kMaxWorkingDirectory = 1024;

const char* const kCaption = "Quillory Games";

// The fatal box is shown once per process; once the engine ran from an
// engine-command text, fatal errors stay silent.
std::atomic<bool> sbFatalErrorsSuppressed{false};
std::atomic<bool> sbFatalBoxShown{false};

// A hook that is not registered answers false, as the hook contract asks.
bool CallHook(bool (*hook)())
{
    return hook != nullptr && hook();
}

// Paths here are joined by plain appending, so a folder path must end in a backslash. A path that
// has one is left alone; an empty path becomes a single backslash.
void EnsureTrailingBackslash(String& path)
{
    if (path.empty() || path.back() != '\\')
        path += "\\";
}

String GlobalDataKey(const String& section)
{
    // The root already ends in a backslash: section "Options" gives "Software\Quillory
    // Games\Options\".
    String key(Platform_PC::kRegistryRoot);
    key += section;
    key += "\\";
    return key;
}

// A folder the game names (its user folders): in a folder that can be
// passed but not listed (a documents folder of mode 0300), whose names no one
// can see in other letter case, it is made as spelled.
void MakeOwnFolder(const String& path)
{
    // The error code is read directly after the failed call, before another call can replace it.
    // The final outcome is not reported; CreateUserDataDirectory leaves the choice of a usable
    // folder to UserFiles::Settle.
    if (!OS::CreateFolder(path.c_str()) && OS::GetLastError() == EACCES)
        OS::CreateFolder(path.c_str(), OS::NameMatch::eExactName);
}

// A folder name that stays one component inside its base folder.
bool IsPlainFolderName(const String& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Separators and the drive colon would let the name lead out of its base folder: "Slot2"
    // passes, "..\Slot2" fails at the backslash. The cast matters where char is signed, because
    // bytes from 0x80 up would count as negative and accented names would be refused as control
    // characters.
    for (char c : name)
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// writeBase: a folder others may write (FileSys_Directory::SetWriteBase).
FileSys_Directory* NewFolderDirectory(const String& path, bool refresh, uint32_t flags,
                                      const String& writeBase = String())
{
    // The caller owns the returned object. The write base is handed over first, so it is in place
    // when Initialize runs.
    DirectoryWin32* directory = new DirectoryWin32();
    directory->SetWriteBase(writeBase);
    directory->Initialize(path, refresh, flags);
    return directory;
}

} // namespace

const char* const Platform_PC::kRegistryRoot = "Software\\Quillory Games\\";

Platform_PC::Platform_PC()
{
    const EngineHooks& hooks = GetHooks();
    // Recorded on a first start and skipped on a reset. By then CreatePackDirectory may have moved
    // the process directory into Pack, and recording that would lose the directory the game was
    // started from.
    if (!CallHook(hooks.mpIsResetRequested) && hooks.mpSetWorkingDirectory != nullptr) {
        String current(OS::GetWorkingDirectory().c_str());
        if (current.size() >= kMaxWorkingDirectory)
            current.resize(kMaxWorkingDirectory - 1);
        EnsureTrailingBackslash(current);
        hooks.mpSetWorkingDirectory(current.c_str());
    }
    // Read back through the hook, so after a reset this is the directory of the first start.
    // Without a hook, or with an empty answer, the current process directory is used.
    const char* engineDirectory = hooks.mpGetWorkingDirectory != nullptr ? hooks.mpGetWorkingDirectory() : nullptr;
    mWorkingDirectory = engineDirectory != nullptr && engineDirectory[0] != '\0'
                            ? String(engineDirectory)
                            : String(OS::GetWorkingDirectory().c_str());
    EnsureTrailingBackslash(mWorkingDirectory);
    // Stays false until CreatePackDirectory has found a Pack folder.
    mbRunningFromPack = false;
}

// The storefront state is not built on this platform; the base part destroys
// the job manager.
Platform_PC::~Platform_PC() = default;

void Platform_PC::GetProcessorCount(int32_t& out)
{
    out = OS::GetProcessorCount();
}

bool Platform_PC::IsNetworkAvailable()
{
    // Tests name lookup alone; a true answer does not prove that a connection would succeed. The
    // host can be replaced by the platform preferences.
    return OS::IsHostNameResolvable(mNetworkTestHost.c_str());
}

bool Platform_PC::OpenURL(const String& url)
{
    if (OS::OpenURL(url.c_str()))
        return true;
    ConsoleLog(0) << "Platform_PC::OpenURL: Could not open \"" << url << "\" (only http and https addresses open)\n";
    return false;
}

void Platform_PC::RequestReset()
{
    if (GetHooks().mpRequestReset != nullptr)
        GetHooks().mpRequestReset();
}

void Platform_PC::ShowErrorMessage(int32_t code)
{
    // The box with the specific cause comes first, then the general one, and the process ends
    // after the player has closed both.
    ShowErrorBox(code);
    OS::ShowMessageBox("Error", "Unfortunately, this error cannot be recovered.", OS::eMessageBoxError);
    OS::ExitProcess(1);
}

void Platform_PC::ShowStartupFailure(const String& text)
{
    ShowRunFailure(text);
    OS::ExitProcess(1);
}

void Platform_PC::ShowRunFailure(const String& text)
{
    OS::ShowMessageBox(kCaption, text.c_str(), OS::eMessageBoxError);
}

void Platform_PC::ShowErrorBox(int32_t code)
{
    char text[512];
    switch (code) {
    case eErrorGraphics:
        // The message goes through "%s" so that it is not itself read as a format string.
        OS::FormatC(text, sizeof(text), "%s",
                    "Could not initialize OpenGL.\nMake sure you have current video drivers and\nclose any other "
                    "applications that might be running.\nYou will need a video card (or driver) that supports at "
                    "least OpenGL 4.5.\n");
        break;
    case eErrorAudio:
        OS::FormatC(text, sizeof(text), "%s",
                    "Could not initialize Audio Hardware.\nMake sure you have current audio drivers and\nclose any "
                    "other applications that might be running.\n");
        break;
    case eErrorGameData:
        OS::FormatC(text, sizeof(text), "%s",
                    "Could not load game data!\nMake sure you are running the application from the\ndirectory it "
                    "was installed to.\n");
        break;
    default:
        // Codes without a text of their own show their number, so a report from a player still
        // identifies them.
        OS::FormatC(text, sizeof(text), "Unknown error has occured: %d", code);
        break;
    }
    OS::ShowMessageBox("Error", text, OS::eMessageBoxError);
}

int32_t Platform_PC::GetSystemLanguageIndex()
{
    // The whole code is compared, and the results are indexes of GetLanguageName. System languages
    // other than these four give 0, English, even where the game has a name for them, such as
    // Japanese (5).
    const std::string code = OS::GetSystemLanguageCode();
    if (code == "de")
        return 3;
    if (code == "es")
        return 4;
    if (code == "fr")
        return 1;
    if (code == "it")
        return 2;
    return 0;
}

String Platform_PC::GetSystemLanguage()
{
    String language;
    // The installer's choice wins over the system language. It is returned as stored and not
    // compared with the names of GetLanguageName.
    if (GetInstallerValue("Language", language))
        return language;
    return GetLanguageName(GetSystemLanguageIndex());
}

bool Platform_PC::Initialize()
{
    // A missing hook or path becomes an empty text, so the check still runs. When it refuses, the
    // player sees a box before false ends start-up.
    const char* executable = GetHooks().mpGetExecutablePath != nullptr ? GetHooks().mpGetExecutablePath() : nullptr;
    if (OS::IsGameAccessGranted(executable != nullptr ? executable : ""))
        return true;
    OS::ShowMessageBox(kCaption, "Sorry, this account is not authorized to access this game.\n",
                       OS::eMessageBoxPlain);
    return false;
}

bool Platform_PC::IsRunningFromPack()
{
    return mbRunningFromPack;
}

bool Platform_PC::SetGlobalDataInt(const String& section, const String& key, int32_t value)
{
    // Numbers are stored as decimal text: 42 is written as "42", and GetGlobalData returns that
    // text.
    return SetGlobalDataString(section, key, String(static_cast<int>(value)));
}

bool Platform_PC::SetGlobalDataString(const String& section, const String& key, const String& value)
{
    // Cutting the text would store a value nobody wrote.
    if (value.size() > kMaxGlobalDataWrite) {
        ConsoleLog(0) << "Platform_PC::SetGlobalDataString: The value of \"" << key
                      << "\" is longer than 255 characters and was not stored\n";
        return false;
    }
    const String registryKey = GlobalDataKey(section);
    // Built from pointer and length, so a zero character inside the value does not cut it short.
    if (!OS::RegistryWriteString(registryKey.c_str(), key.c_str(), std::string(value.c_str(), value.size()))) {
        ConsoleLog(0) << "Platform_PC::SetGlobalDataString: Could not store \"" << key << "\" under \"" << registryKey
                      << "\"\n";
        return false;
    }
    return true;
}

bool Platform_PC::GetGlobalData(const String& section, const String& key, String& value)
{
    const String registryKey = GlobalDataKey(section);
    std::string text;
    // A value that cannot be read fails silently, while one that is too long is logged below. In
    // both cases the caller's value is left as it was.
    if (!OS::RegistryReadString(registryKey.c_str(), key.c_str(), text))
        return false;
    // The added one stands for the terminating zero: 1023 bytes pass and 1024 are refused.
    if (text.size() + 1 > kMaxRegistryRead) {
        ConsoleLog(0) << "Platform_PC::GetGlobalData: The value of \"" << key << "\" is longer than "
                      << static_cast<int>(kMaxRegistryRead - 1) << " bytes\n";
        return false;
    }
    value = String(text.c_str(), text.size());
    return true;
}

// The storefront's statistics, when its client library is there.
bool Platform_PC::UnlockAchievement(const String& name)
{
    return SteamAchieve::UnlockAchievement(name.c_str());
}

bool Platform_PC::SetStatInt(const String& name, int32_t value)
{
    return SteamAchieve::SetStatInt(name.c_str(), value);
}

bool Platform_PC::SetStatFloat(const String& name, float value)
{
    return SteamAchieve::SetStatFloat(name.c_str(), value);
}

void Platform_PC::ResetStatsAndAchievements(bool achievementsToo)
{
    SteamAchieve::ResetStats(achievementsToo);
}

void Platform_PC::StartExternalPlatforms()
{
    // The matching Shutdown is in the base destructor.
    SteamAchieve::Start();
}

FileSys_Directory* Platform_PC::CreateUserDataDirectory()
{
    String path = mWorkingDirectory;
    const char* executable = GetHooks().mpGetExecutablePath != nullptr ? GetHooks().mpGetExecutablePath() : nullptr;
    // When the executable text is exactly "autorun.exe", the documents folder is not looked up and
    // the working directory serves as the user folder. A missing path takes the documents route.
    if (executable == nullptr || String(executable) != "autorun.exe") {
        std::string documents = OS::GetDocumentsFolder(false);
        if (documents.empty())
            documents = OS::GetDocumentsFolder(true);
        if (!documents.empty()) {
            String base(documents.c_str());
            // The code below appends and strips backslashes, so the path is brought to that form
            // first.
            base.ToBackslashes();
            base += "\\Quillory Games\\";
            MakeOwnFolder(base);

            // The default folder name is the last part of the working directory. Trailing
            // backslashes are removed first so that FileName finds it: "D:\Games\Quill\" becomes
            // "D:\Games\Quill" and then "Quill".
            String folderName = mWorkingDirectory;
            while (!folderName.empty() && folderName.back() == '\\')
                folderName.pop_back();
            folderName = folderName.FileName();
            String saveFolder;
            // An installer value may replace the name, but it is joined to the base path, so a
            // value that is not one plain component is logged and the default kept.
            if (GetInstallerValue("SaveGameFolderName", saveFolder)) {
                if (IsPlainFolderName(saveFolder))
                    folderName = saveFolder;
                else
                    ConsoleLog(0) << "Platform_PC::CreateUserDataDirectory: Warning, ignoring the save folder name \""
                                  << saveFolder << "\": it is not a plain folder name\n";
            }
            // With documents in "D:\Docs" and folder name "Quill" this gives "D:\Docs\Quillory
            // Games\Quill\". The parent folder was made above, so the last level can now be
            // created.
            path = base;
            path += folderName;
            EnsureTrailingBackslash(path);
            MakeOwnFolder(path);
        }
        // The game's own folder stands in for a documents folder that cannot
        // be used (platform/UserFiles.h).
        path = UserFiles::Settle(documents.empty() ? String() : path, mWorkingDirectory);
    }
    // Every file written below the player's folder is written through its
    // handle.
    return NewFolderDirectory(path, false, FileSys_Directory::eFlagMediaClass4, path);
}

FileSys_Directory* Platform_PC::CreatePackDirectory()
{
    String candidate = mWorkingDirectory;
    candidate += "Pack\\";
    // Entering the folder doubles as the test that it exists, and on success the process stays in
    // it. The switch is tested first, so a disabled pack leaves the process directory untouched.
    if (CallHook(GetHooks().mpIsPackDisabled) || !OS::SetWorkingDirectory(candidate.c_str()))
        return nullptr;

    String packPath = candidate;
    const uint32_t flags = GetHooks().mpGetFlags != nullptr ? GetHooks().mpGetFlags() : 0;
    // The low four bits allow 1 to 15 as a one-based choice of sub-folder, and 0 means "default".
    // Flags of 0x12 give index 2.
    const uint32_t index = flags & 0xF;
    if (index > 0) {
        String pattern = candidate;
        pattern += "*";
        OS::FindData entry;
        OS::FindHandle* find = OS::FindFirst(pattern.c_str(), entry);
        uint32_t count = 0;
        bool found = false;
        for (bool more = find != nullptr; more; more = OS::FindNext(find, entry)) {
            // Files and hidden folders are skipped before counting, so index 2 means the second
            // visible folder in the order the system lists them, which need not be alphabetical.
            if (!entry.mbFolder || entry.mbHidden)
                continue;
            if (++count == index) {
                found = true;
                break;
            }
        }
        OS::FindClose(find);
        // When there are fewer folders than the index asks for, packPath remains the Pack folder
        // itself and mWorkingDirectory does not move.
        if (found) {
            mWorkingDirectory = candidate;
            packPath = candidate;
            packPath += entry.mName.c_str();
            packPath += "\\";
        }
    } else {
        String defaultPath = candidate;
        defaultPath += "default\\";
        // Again a test by entering: if "default" exists, the process directory ends up there,
        // while mWorkingDirectory becomes the Pack folder above it.
        if (OS::SetWorkingDirectory(defaultPath.c_str())) {
            mWorkingDirectory = candidate;
            packPath = defaultPath;
        }
    }
    // Set as soon as Pack itself was entered, whether or not a sub-folder was chosen.
    mbRunningFromPack = true;
    return NewFolderDirectory(packPath, true, FileSys_Directory::eFlagRemovableMedia);
}

FileSys_Directory* Platform_PC::CreateGameDirectory()
{
    return NewFolderDirectory(mWorkingDirectory, false, 0);
}

FileSys_Directory* Platform_PC::CreateResourceDirectory()
{
    const char* engineDirectory =
        GetHooks().mpGetWorkingDirectory != nullptr ? GetHooks().mpGetWorkingDirectory() : nullptr;
    // Prefers the directory recorded at the first start, so the resources stay there even after
    // CreatePackDirectory has moved mWorkingDirectory.
    String path =
        engineDirectory != nullptr && engineDirectory[0] != '\0' ? String(engineDirectory) : mWorkingDirectory;
    EnsureTrailingBackslash(path);
    return NewFolderDirectory(path, false, 0);
}

void Platform_PC::OutputDebugText(const char* text)
{
    OS::DebugOutput(text);
}

int32_t Platform_PC::FatalError(const char*, int32_t, int32_t, const char*)
{
    if (CallHook(GetHooks().mpIsRunningFromCommandLine)) {
        // The flag is kept, so later fatal errors stay silent even if the hook answers false by
        // then, until ResetFatalErrorState clears it.
        sbFatalErrorsSuppressed.store(true);
        return 1;
    }
    if (sbFatalErrorsSuppressed.load())
        return 1;
    // The exchange lets exactly one caller see false, even when threads fail together. That one
    // shows the box and ends the process; the others return 4 without opening a second box.
    if (sbFatalBoxShown.exchange(true))
        return 4;
    OS::ShowMessageBox(kCaption, "A fatal error has occurred.", OS::eMessageBoxWarning);
    OS::ExitProcess(1);
}

bool Platform_PC::GetInstallerValue(const char* name, String& value)
{
    const char* executable = GetHooks().mpGetExecutablePath != nullptr ? GetHooks().mpGetExecutablePath() : nullptr;
    if (executable == nullptr || name == nullptr)
        return false;
    // The key is the root plus the executable's file name, such as "Software\Quillory
    // Games\Game.exe", so each executable name has its own installer values.
    String key(kRegistryRoot);
    key += String(executable).FileName();
    std::string text;
    // An overlong value counts as absent, without a log line. The output is untouched on failure,
    // so callers can go on to their own default.
    if (!OS::RegistryReadString(key.c_str(), name, text) || text.size() + 1 > kMaxRegistryRead)
        return false;
    value = String(text.c_str(), text.size());
    return true;
}

void Platform_PC::ResetFatalErrorState()
{
    // Clears both the silence and the shown mark, so the next fatal error can open the box again.
    sbFatalErrorsSuppressed.store(false);
    sbFatalBoxShown.store(false);
}

bool Platform_PC::IsVirtualKeyPressed(int32_t inputCode)
{
    const int32_t virtualKey = PlatformInputMapper::InputCodeToVirtualKey(inputCode);
    // Zero means the code has no virtual key, as with 1025, the right stick; it counts as not
    // pressed and the window system is not asked. Code 768 is looked up as virtual key 1.
    return virtualKey != 0 && WindowSystem::IsVirtualKeyDown(virtualKey);
}

String Platform_PC::GetOSDescription()
{
    return SystemTexts::DescribeOperatingSystem();
}

String Platform_PC::GetCPUDescription()
{
    return SystemTexts::DescribeProcessor();
}
