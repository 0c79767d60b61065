// The launcher window's view of the engine: pages from the file system, the
// page's script commands in the script host, the platform's network test and
// browser, the current language, and the social network's addresses from
// the preferences ("Launcher Web Base", "Launcher Login Base", "Launcher API
// Base", "Launcher Cookie Domain"; empty: no login routing) and the bounds of
// the page's downloads ("Launcher Download Size Limit", "Launcher Download
// Seconds").
#include "GameApp/GameEngine.h"

#include "GameApp/EngineHooks.h"
#include "GameApp/StartupGuard.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSysBase.h"
#include "lang/LanguageDB.h"
#include "meta/PropertySet.h"
#include "platform/GameWindowSDL.h"
#include "platform/Platform.h"
#include "platform/os/OsEndSignals.h"
#include "platform/os/OsExecutable.h"
#include "platform/web/WebLauncher.h"

namespace {

std::string ToStd(const String& text) { return std::string(text.data(), text.size()); }

// Disk paths of the file system use '\'; the toolkit wants '/'.
std::string DiskPath(const String& path)
{
    std::string out = ToStd(path);
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

class EngineServices final : public WebLauncher::Services {
public:
    std::vector<std::string> ExecuteCommand(const std::string& command) override
    {
        std::vector<std::string> out;
        EngineHooks& hooks = EngineHooks::Get();
        if (hooks.mpExecuteScriptCommand == nullptr)
            return out;
        for (const String& result : hooks.mpExecuteScriptCommand(String(command.data(), command.size())))
            out.push_back(ToStd(result));
        return out;
    }

    bool ReadPage(const std::string& name, std::string& text) override
    {
        FileSysBase* fileSystem = FileSysBase::Get();
        const String fileName(name.data(), name.size());
        if (fileSystem == nullptr || !fileSystem->FileExists(fileName))
            return false;
        FileInterface* file = fileSystem->OpenFile(fileName, FileInterface::eModeRead, 0);
        if (file == nullptr)
            return false;
        const int64_t size = file->GetSize();
        bool ok = size > 0;
        if (ok) {
            text.resize(static_cast<size_t>(size));
            file->Seek(0, FileInterface::eSeekBegin);
            ok = file->Read(text.data(), size) == size;
        }
        fileSystem->CloseFile(file);
        return ok;
    }

    bool IsNetworkReachable() override
    {
        Platform* platform = Platform::Get();
        return platform != nullptr && platform->IsNetworkAvailable();
    }

    void ShellOpen(const std::string& url) override
    {
        if (Platform* platform = Platform::Get())
            platform->OpenURL(String(url.data(), url.size()));
    }

    std::string ExecutableFileName() override
    {
        const std::string path = OS::GetExecutablePath();
        const size_t slash = path.find_last_of("/\\");
        return slash == std::string::npos ? path : path.substr(slash + 1);
    }

    std::string CurrentLanguage() override { return ToStd(LanguageDB::GetCurLanguage()); }

    std::string DownloadFolder() override
    {
        FileSysBase* fileSystem = FileSysBase::Get();
        return fileSystem != nullptr ? DiskPath(fileSystem->GetNamedDirectoryPath(FileSysBase::eUserDirectory)) : std::string();
    }

    void RestartScriptHost() override
    {
        if (EngineHooks::Get().mpRestartScriptHost != nullptr)
            EngineHooks::Get().mpRestartScriptHost();
    }

    int ShowSystemCursor(bool show) override { return WindowSystem::ShowSystemCursor(show); }

    // As the shutdown's first step: the preferences, and the start-up guard
    // cleared (the start ended, if by its display's loss).
    void KeepOnLostDisplay() override
    {
        GameEngine* engine = GameEngine::Get();
        if (engine != nullptr && engine->mPreferences.IsLoaded())
            engine->mPreferences.QuickSave();
        StartupGuard::End();
    }
};

std::string Preference(const char* key)
{
    String value;
    GameEngine* engine = GameEngine::Get();
    if (engine != nullptr && engine->mPreferences.IsLoaded()) {
        if (PropertySet* set = engine->mPreferences.Get())
            set->GetKeyValue<String>(Symbol(key), &value, true);
    }
    return ToStd(value);
}

// A whole-number preference; 0 when the preferences do not give it.
int32_t NumberPreference(const char* key)
{
    int32_t value = 0;
    GameEngine* engine = GameEngine::Get();
    if (engine != nullptr && engine->mPreferences.IsLoaded()) {
        if (PropertySet* set = engine->mPreferences.Get())
            set->GetKeyValue<int32_t>(Symbol(key), &value, true);
    }
    return value;
}

} // namespace

bool GameEngine::RunLauncher(int32_t mode)
{
    // The program is ending on a signal: no page, and no game after it.
    if (OS::EndSignalReceived() != 0)
        return false;
    // The toolkit starts only for a game that has a launcher page.
    FileSysBase* fileSystem = FileSysBase::Get();
    if (fileSystem == nullptr || !fileSystem->FileExists(String("index.html")))
        return true;
    WebLauncher::CreateApplication();
    if (!WebLauncher::HasApplication())
        return true;
    const std::string folder = DiskPath(fileSystem->GetNamedDirectoryPath(FileSysBase::eGameDataDirectory)) + "Launcher/";
    WebLauncher::Endpoints endpoints;
    endpoints.mWebBase = Preference("Launcher Web Base");
    endpoints.mSecureLoginBase = Preference("Launcher Login Base");
    endpoints.mApiBase = Preference("Launcher API Base");
    endpoints.mCookieDomain = Preference("Launcher Cookie Domain");
    WebLauncher::DownloadLimits limits;
    limits.mMaxBytes = NumberPreference("Launcher Download Size Limit");
    limits.mSeconds = NumberPreference("Launcher Download Seconds");
    WebLauncher::SetDownloadLimits(limits);
    EngineServices services;
    return WebLauncher::Run(folder, mode, services, endpoints);
}
