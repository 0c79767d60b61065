#include "platform/Platform_PC.h"
#include "platform/SteamAchieve.h"

#include "platform/GameWindowSDL.h"
#include "platform/PlatformInputMapper.h"
#include "platform/SystemTexts.h"
#include "platform/UserFiles.h"

#include "core/Console.h"
#include "core/ShownPath.h"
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
#include <utility>
#include <vector>

namespace {

// Limits of the registry buffers the stored values were made for.
constexpr size_t kMaxGlobalDataWrite = 255;
constexpr size_t kMaxRegistryRead = 1024;
constexpr size_t kMaxWorkingDirectory = 1024;

const char* const kCaption = "Quillory Games";

// The fatal box is shown once per process; once the engine ran from an
// engine-command text, fatal errors stay silent.
std::atomic<bool> sbFatalErrorsSuppressed{false};
std::atomic<bool> sbFatalBoxShown{false};

bool CallHook(bool (*hook)())
{
    return hook != nullptr && hook();
}

void EnsureTrailingBackslash(String& path)
{
    if (path.empty() || path.back() != '\\')
        path += "\\";
}

String GlobalDataKey(const String& section)
{
    String key(Platform_PC::kRegistryRoot);
    key += section;
    key += "\\";
    return key;
}

// A folder name that stays one component inside its base folder.
bool IsPlainFolderName(const String& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            return false;
    return true;
}

// The player's files of a folder (platform/UserFiles.h), in listing order.
std::vector<String> PlayerFilesIn(const String& folder)
{
    std::vector<String> names;
    OS::FindData entry;
    const String pattern = folder + "*.*";
    OS::FindHandle* find = OS::FindFirst(pattern.c_str(), entry);
    for (bool more = find != nullptr; more; more = OS::FindNext(find, entry)) {
        const String name(entry.mName.c_str());
        if (!entry.mbFolder && !entry.mbHidden && UserFiles::IsPlayerFile(name))
            names.push_back(name);
    }
    OS::FindClose(find);
    return names;
}

// One line for each copy kept aside: where it went and why.
void ReportKept(const String& path, const String& kept, const String& why)
{
    ConsoleLog(0) << "User file \"" << ShownPath(path) << "\" is kept as \"" << ShownPath(kept) << "\": " << why
                  << ".\n";
}

// Puts the winning copy (from another folder) in the place of the holder,
// which is kept aside first; should the copy fail or not read back whole,
// the holder takes its place again. False on failure, with the error in
// OS::GetLastError.
bool Bring(const UserFiles::Copy& winner, const UserFiles::Copy& holder)
{
    String kept;
    if (holder.mbFile) {
        kept = UserFiles::KeepAside(holder.mPath, holder.mbWhole ? "replaced" : "damaged");
        if (kept.empty())
            return false;
    }
    bool arrived = OS::CopyFile(winner.mPath.c_str(), holder.mPath.c_str());
    int error = arrived ? 0 : OS::GetLastError();
    if (arrived && winner.mbWhole && !UserFiles::ReadsWhole(holder.mPath)) {
        OS::DeleteFile(holder.mPath.c_str());
        arrived = false;
        error = EIO;
    }
    if (!arrived) {
        if (!kept.empty())
            OS::MoveFile(kept.c_str(), holder.mPath.c_str());
        OS::SetLastError(error);
        return false;
    }
    if (!kept.empty()) {
        String why = holder.mbWhole ? "a newer copy from " : "it does not read whole; the copy from ";
        why += ShownPath(winner.mPath.Path());
        why += " took its place";
        ReportKept(holder.mPath, kept, why);
    }
    return true;
}

// While the documents folder cannot be used, the game's folder stands in for
// it: each of the player's files of the documents folder that wins over the
// game folder's copy (platform/UserFiles.h) is copied there, so that the
// player keeps seeing the newest saves and preferences. Answers how many.
int BringPlayerFiles(const String& from, const String& to)
{
    int copied = 0;
    for (const String& name : PlayerFilesIn(from)) {
        const UserFiles::Copy theirs = UserFiles::Look(from + name);
        const UserFiles::Copy held = UserFiles::Look(to + name);
        if (!held.mbBlocked && UserFiles::Wins(theirs, held) && Bring(theirs, held))
            ++copied;
    }
    return copied;
}

struct ReturnedFiles {
    int mMoved = 0;
    int mRemoved = 0;
    int mFailed = 0;
    int mError = 0;
    // The game's folder could not be written: its copies stay.
    bool mbLeftInGameFolder = false;
};

// Once the documents folder can be written again, the player's files the
// game's folder took go back. First each copy there that wins is copied over
// the documents folder's (kept aside first). Only when all of them arrived
// whole are the game folder's copies removed: the moved ones and those the
// documents folder's copies beat (a damaged one is kept aside in the
// documents folder instead). When one cannot go back, the game's folder
// keeps every copy and stays in use. A kill between the steps leaves a
// whole copy of each file; the next start finishes the move.
ReturnedFiles ReturnPlayerFiles(const String& standIn, const String& documents)
{
    ReturnedFiles result;
    std::vector<std::pair<String, bool>> leaving; // name, moved
    for (const String& name : PlayerFilesIn(standIn)) {
        const UserFiles::Copy theirs = UserFiles::Look(standIn + name);
        const UserFiles::Copy held = UserFiles::Look(documents + name);
        if (!theirs.mbFile)
            continue;
        const bool moves = UserFiles::Wins(theirs, held);
        if (moves && (held.mbBlocked || !Bring(theirs, held))) {
            ++result.mFailed;
            result.mError = held.mbBlocked ? EISDIR : OS::GetLastError();
            continue;
        }
        if (moves)
            ++result.mMoved;
        leaving.emplace_back(name, moves);
    }
    if (result.mFailed > 0)
        return result;
    if ((OS::GetFileAccess(standIn.c_str()) & OS::eAccessWritable) == 0) {
        result.mbLeftInGameFolder = result.mMoved > 0;
        return result;
    }
    for (const auto& [name, moved] : leaving) {
        const UserFiles::Copy theirs = UserFiles::Look(standIn + name);
        if (moved || theirs.mbWhole) {
            if (OS::DeleteFile(theirs.mPath.c_str()) && !moved)
                ++result.mRemoved;
            continue;
        }
        const String kept = UserFiles::KeepAside(theirs.mPath, "damaged", documents);
        if (!kept.empty()) {
            String why = "it does not read whole; the copy in ";
            why += ShownPath(documents);
            why += " is used";
            ReportKept(theirs.mPath, kept, why);
        }
    }
    return result;
}

FileSys_Directory* NewFolderDirectory(const String& path, bool refresh, uint32_t flags)
{
    DirectoryWin32* directory = new DirectoryWin32();
    directory->Initialize(path, refresh, flags);
    return directory;
}

} // namespace

const char* const Platform_PC::kRegistryRoot = "Software\\Quillory Games\\";

Platform_PC::Platform_PC()
{
    const EngineHooks& hooks = GetHooks();
    if (!CallHook(hooks.mpIsResetRequested) && hooks.mpSetWorkingDirectory != nullptr) {
        String current(OS::GetWorkingDirectory().c_str());
        if (current.size() >= kMaxWorkingDirectory)
            current.resize(kMaxWorkingDirectory - 1);
        EnsureTrailingBackslash(current);
        hooks.mpSetWorkingDirectory(current.c_str());
    }
    const char* engineDirectory = hooks.mpGetWorkingDirectory != nullptr ? hooks.mpGetWorkingDirectory() : nullptr;
    mWorkingDirectory = engineDirectory != nullptr && engineDirectory[0] != '\0'
                            ? String(engineDirectory)
                            : String(OS::GetWorkingDirectory().c_str());
    EnsureTrailingBackslash(mWorkingDirectory);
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
    ShowErrorBox(code);
    OS::ShowMessageBox("Error", "Unfortunately, this error cannot be recovered.", OS::eMessageBoxError);
    OS::ExitProcess(1);
}

void Platform_PC::ShowStartupFailure(const String& text)
{
    OS::ShowMessageBox(kCaption, text.c_str(), OS::eMessageBoxError);
    OS::ExitProcess(1);
}

void Platform_PC::ShowErrorBox(int32_t code)
{
    char text[512];
    switch (code) {
    case eErrorGraphics:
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
        OS::FormatC(text, sizeof(text), "Unknown error has occured: %d", code);
        break;
    }
    OS::ShowMessageBox("Error", text, OS::eMessageBoxError);
}

int32_t Platform_PC::GetSystemLanguageIndex()
{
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
    if (GetInstallerValue("Language", language))
        return language;
    return GetLanguageName(GetSystemLanguageIndex());
}

bool Platform_PC::Initialize()
{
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
    if (!OS::RegistryReadString(registryKey.c_str(), key.c_str(), text))
        return false;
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
    SteamAchieve::Start();
}

FileSys_Directory* Platform_PC::CreateUserDataDirectory()
{
    String path = mWorkingDirectory;
    const char* executable = GetHooks().mpGetExecutablePath != nullptr ? GetHooks().mpGetExecutablePath() : nullptr;
    if (executable == nullptr || String(executable) != "autorun.exe") {
        std::string documents = OS::GetDocumentsFolder(false);
        if (documents.empty())
            documents = OS::GetDocumentsFolder(true);
        if (!documents.empty()) {
            String base(documents.c_str());
            base.ToBackslashes();
            base += "\\Quillory Games\\";
            OS::CreateFolder(base.c_str());

            String folderName = mWorkingDirectory;
            while (!folderName.empty() && folderName.back() == '\\')
                folderName.pop_back();
            folderName = folderName.FileName();
            String saveFolder;
            if (GetInstallerValue("SaveGameFolderName", saveFolder)) {
                if (IsPlainFolderName(saveFolder))
                    folderName = saveFolder;
                else
                    ConsoleLog(0) << "Platform_PC::CreateUserDataDirectory: Warning, ignoring the save folder name \""
                                  << saveFolder << "\": it is not a plain folder name\n";
            }
            path = base;
            path += folderName;
            EnsureTrailingBackslash(path);
            OS::CreateFolder(path.c_str());
        }
        // The game's own folder stands in for user folders that cannot be
        // used; the player is told once where the files go.
        String reason;
        if (documents.empty())
            reason = "no documents folder could be found or made";
        else if ((OS::GetFileAccess(path.c_str()) & OS::eAccessWritable) == 0 || !OS::IsFolder(path.c_str()))
            reason = "the documents folder cannot be written";
        else if (!path.EqualsNoCase(mWorkingDirectory)) {
            const ReturnedFiles returned = ReturnPlayerFiles(mWorkingDirectory, path);
            if (returned.mFailed > 0) {
                reason = String(returned.mFailed);
                reason += " of the files kept here could not go back to the documents folder (";
                reason += OS::GetErrorText(returned.mError).c_str();
                reason += ")";
            } else if (returned.mMoved + returned.mRemoved > 0) {
                ConsoleBase& line = ConsoleLog(0);
                line << "User files (preferences and saves) kept in " << ShownPath(mWorkingDirectory)
                     << " while the documents folder could not be written go back to " << ShownPath(path) << ": "
                     << returned.mMoved << " moved, " << returned.mRemoved << " stale copies removed";
                if (returned.mbLeftInGameFolder)
                    line << "; the game's folder cannot be written, so its copies stay there";
                line << ".\n";
            }
        }
        if (!reason.empty()) {
            // What the documents folder holds is still read: the player's
            // files there that are newer join the folder that stands in.
            const bool readable = !documents.empty() && OS::IsFolder(path.c_str()) &&
                                  (OS::GetFileAccess(path.c_str()) & OS::eAccessReadable) != 0;
            const int copied = readable ? BringPlayerFiles(path, mWorkingDirectory) : 0;
            ConsoleBase& line = ConsoleLog(0);
            line << "User files (preferences and saves) go to " << ShownPath(mWorkingDirectory) << ": " << reason;
            if (readable)
                line << "; " << copied << " of its files were copied from " << ShownPath(path);
            line << ".\n";
            path = mWorkingDirectory;
        }
    }
    return NewFolderDirectory(path, false, FileSys_Directory::eFlagMediaClass4);
}

FileSys_Directory* Platform_PC::CreatePackDirectory()
{
    String candidate = mWorkingDirectory;
    candidate += "Pack\\";
    if (CallHook(GetHooks().mpIsPackDisabled) || !OS::SetWorkingDirectory(candidate.c_str()))
        return nullptr;

    String packPath = candidate;
    const uint32_t flags = GetHooks().mpGetFlags != nullptr ? GetHooks().mpGetFlags() : 0;
    const uint32_t index = flags & 0xF;
    if (index > 0) {
        String pattern = candidate;
        pattern += "*";
        OS::FindData entry;
        OS::FindHandle* find = OS::FindFirst(pattern.c_str(), entry);
        uint32_t count = 0;
        bool found = false;
        for (bool more = find != nullptr; more; more = OS::FindNext(find, entry)) {
            if (!entry.mbFolder || entry.mbHidden)
                continue;
            if (++count == index) {
                found = true;
                break;
            }
        }
        OS::FindClose(find);
        if (found) {
            mWorkingDirectory = candidate;
            packPath = candidate;
            packPath += entry.mName.c_str();
            packPath += "\\";
        }
    } else {
        String defaultPath = candidate;
        defaultPath += "default\\";
        if (OS::SetWorkingDirectory(defaultPath.c_str())) {
            mWorkingDirectory = candidate;
            packPath = defaultPath;
        }
    }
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
        sbFatalErrorsSuppressed.store(true);
        return 1;
    }
    if (sbFatalErrorsSuppressed.load())
        return 1;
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
    String key(kRegistryRoot);
    key += String(executable).FileName();
    std::string text;
    if (!OS::RegistryReadString(key.c_str(), name, text) || text.size() + 1 > kMaxRegistryRead)
        return false;
    value = String(text.c_str(), text.size());
    return true;
}

void Platform_PC::ResetFatalErrorState()
{
    sbFatalErrorsSuppressed.store(false);
    sbFatalBoxShown.store(false);
}

bool Platform_PC::IsVirtualKeyPressed(int32_t inputCode)
{
    const int32_t virtualKey = PlatformInputMapper::InputCodeToVirtualKey(inputCode);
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
