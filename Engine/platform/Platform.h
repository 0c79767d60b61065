// Platform: the engine's one gateway to operating-system and storefront
// services. The interface carries a default for every operation; Platform_PC
// (platform/Platform_PC.h) is the desktop implementation the engine creates.
// One instance lives from engine start-up (CreatePlatform) to shutdown
// (DestroyPlatform) and owns the asynchronous job manager. Besides the
// virtual operations it holds the platform preferences ("prefs_platform.prop").
//
// This layer sits below the engine object: what it needs of the engine (the
// reset flag, the flag word, the working directory of the first start, ...)
// comes through hooks the engine registers at start-up (GetHooks).
//
// Main thread only, except OutputDebugText and DebugPrintf.
#pragma once

#include "core/String.h"
#include "meta/Handle.h"

#include <cstdint>

class FileSys_Directory;
class JobManager;
class PropertySet;
class ScriptObject;
class Z4Texture;
namespace UserFiles {
enum class Reading : int;
}

class Platform {
public:
    // Answers of GetPlatformKind; 3 to 5 are the consoles.
    enum PlatformKind : int32_t {
        ePlatformNone = 0,
        ePlatformAll = 1,
        ePlatformPC = 2,
        ePlatformWii = 3,
        ePlatformXbox = 4,
        ePlatformPS3 = 5,
        ePlatformMac = 6,
        ePlatformiPhone = 7,
        ePlatformAndroid = 8,
    };

    // Codes of ShowErrorMessage.
    enum ErrorCode : int32_t {
        eErrorGraphics = 1,
        eErrorAudio = 2,
        eErrorGameData = 3,
    };

    // Language indexes 0 to 8 of GetLanguageName and the per-language tables.
    static constexpr int32_t kLanguageCount = 9;

    // The per-language texts of the platform preferences.
    enum LanguageText : int32_t {
        eSaveGameTitle,
        eSaveGameSubtitle,
        eSaveGameDescription,
        eGlobalDataTitle,
        eGlobalDataSubtitle,
        eGlobalDataDescription,
        eLanguageTextCount,
    };

    // Services of the engine above, registered by the engine at start-up; any
    // of them null until then (null answers false, 0 or the empty text).
    struct EngineHooks {
        bool (*mpIsResetRequested)() = nullptr;
        void (*mpRequestReset)() = nullptr;
        // The engine flag word; its low four bits select the pack sub-folder.
        uint32_t (*mpGetFlags)() = nullptr;
        bool (*mpIsRunningFromCommandLine)() = nullptr;
        // The full path of the running executable.
        const char* (*mpGetExecutablePath)() = nullptr;
        // The engine-wide working directory recorded at the first start (the
        // platform records it when it is made, unless the engine is
        // restarting).
        const char* (*mpGetWorkingDirectory)() = nullptr;
        void (*mpSetWorkingDirectory)(const char* path) = nullptr;
        // The engine's pack switch: set, there is no pack probe.
        bool (*mpIsPackDisabled)() = nullptr;
        // Whether a player's file on disk (a save, the preferences) reads
        // whole with the reader that loads it (platform/UserFiles.h).
        UserFiles::Reading (*mpReadsWhole)(const char* path) = nullptr;
    };
    static EngineHooks& GetHooks();

    Platform();
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;

    // Slot order of the virtual operations is part of the interface.

    // Leaves out unchanged.
    virtual void GetProcessorCount(int32_t& out);
    virtual bool IsNetworkAvailable();
    // Requests of script threads (1 start of play, 0 end of play, sign-in).
    virtual void HandleThreadRequest(int32_t request, ScriptObject* thread);
    virtual bool IsUserReady();
    virtual void NotifyStorageAccess(bool active);
    virtual bool OpenURL(const String& url);
    virtual void OpenStore(const String& page);
    virtual void RequestReset();
    // Once per pass of the application's main loop.
    virtual void PerPassUpdate();
    // Platform_PC never returns: it ends the process with status 1.
    virtual void ShowErrorMessage(int32_t code);
    // The error's box alone; the process goes on.
    virtual void ShowErrorBox(int32_t code);
    // A start-up that cannot go on, with the player's way out in the text:
    // Platform_PC shows it in a box (caption "Quillory Games") and ends the
    // process with status 1; here it is a console line.
    virtual void ShowStartupFailure(const String& text);
    // A running game that cannot go on, told to the player: Platform_PC
    // shows it in a box (caption "Quillory Games") and returns once the
    // player has closed it; here it is a console line. The caller ends the
    // game.
    virtual void ShowRunFailure(const String& text);
    // Asked by the frame timer.
    virtual bool IsSystemPaused();
    virtual String GetOSDescription();
    virtual String GetCPUDescription();
    // The render device's adapter text, through spDescribeGPU (set by the
    // shell); empty without a device.
    virtual String GetGPUDescription();
    static inline String (*spDescribeGPU)() = nullptr;
    virtual int32_t GetSystemLanguageIndex();
    virtual String GetSystemLanguage();
    // False ends start-up.
    virtual bool Initialize();
    virtual bool IsRunningFromPack();
    virtual bool IsVirtualKeyPressed(int32_t inputCode);
    // Script-visible global data, kept under "Software\Quillory Games\"
    // followed by the section.
    virtual bool SetGlobalDataInt(const String& section, const String& key, int32_t value);
    virtual bool SetGlobalDataString(const String& section, const String& key, const String& value);
    // value is untouched on failure.
    virtual bool GetGlobalData(const String& section, const String& key, String& value);
    virtual bool UnlockAchievement(const String& name);
    virtual bool SetStatInt(const String& name, int32_t value);
    virtual bool SetStatFloat(const String& name, float value);
    virtual void ResetStatsAndAchievements(bool achievementsToo);
    virtual void GetAchievements(ScriptObject* thread);
    virtual void StartExternalPlatforms();
    virtual void OpenAchievementUI();
    virtual void SetUserContext(const String& name, const String& value);
    // The directories the engine mounts: new objects the caller owns, or null.
    virtual FileSys_Directory* CreateUserDataDirectory();
    virtual FileSys_Directory* CreatePackDirectory();
    virtual FileSys_Directory* CreateGameDirectory();
    virtual FileSys_Directory* CreateResourceDirectory();
    virtual bool OnSaveGameBegin();
    virtual bool OnSaveGameEnd();
    // Called with the preference set just before the preference files are
    // written.
    virtual void NotifyPreferencesSaving(PropertySet* prefs);
    // Thread-safe.
    virtual void OutputDebugText(const char* text);
    // title, a and b come from the assertion report and are not shown.
    virtual int32_t FatalError(const char* title, int32_t a, int32_t b, const char* message);
    // Destroys the owned job manager.
    virtual ~Platform();
    virtual void OnPrefsLoaded(Handle<PropertySet> prefs);

    // ---- The instance ---------------------------------------------------

    // Null before CreatePlatform and after DestroyPlatform.
    static Platform* Get();
    // When no platform exists: makes the Platform_PC the instance, then gives
    // it a new JobManager_Async. The engine hands that job manager to the
    // archives (KXArchive::SetJobManager).
    static void CreatePlatform();
    static void DestroyPlatform();

    // Takes ownership; a previous job manager is destroyed.
    void SetJobManager(JobManager* manager);
    JobManager* GetJobManager() const { return mpJobManager; }

    // ---- Platform preferences -------------------------------------------

    // Reads "prefs_platform.prop" through the object cache; missing keys
    // keep their values. Always ends with OnPrefsLoaded.
    void LoadPrefs();

    int32_t GetUserArchiveSize() const { return mSaveGameSize; }
    const String& GetSaveGameFile() const { return mSaveGameFile; }
    bool IsSignInRequired() const { return mbRequireSignIn; }
    const Handle<Z4Texture>& GetResetTexture() const { return mResetTexture; }
    // The empty text for an index outside 0..8 or an unknown kind.
    const String& GetLanguageText(LanguageText kind, int32_t languageIndex) const;
    // The host whose name lookup tells whether the network is reachable.
    const String& GetNetworkTestHost() const { return mNetworkTestHost; }

    // ---- Names ----------------------------------------------------------

    // 0 "english", 1 "french", 2 "italian", 3 "german", 4 "spanish",
    // 5 "japanese", 6 "dutch", 7 "simple chinese", 8 "korean"; any other
    // index "english".
    static const String& GetLanguageName(int32_t index);
    static int32_t GetPlatformKind() { return ePlatformPC; }
    static const char* GetPlatformKindName(int32_t kind);

    // printf-style into a 1024-character buffer (longer output is cut), then
    // OutputDebugText of the instance. Thread-safe; nothing without an
    // instance.
    static void DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // The preference file and its keys.
    static const String kPrefsFileName;
    static const char* const kLanguageTextKeys[eLanguageTextCount];

protected:
    JobManager* mpJobManager = nullptr;

    int32_t mSaveGameSize = 3145728;
    String mSaveGameFile;
    bool mbRequireSignIn = false;
    Handle<Z4Texture> mResetTexture;
    String mLanguageTexts[eLanguageTextCount][kLanguageCount];
    String mNetworkTestHost;
};
