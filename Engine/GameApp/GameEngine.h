// GameEngine: the engine's root object and the engine-wide state around it.
//
// One object exists from start-up (Initialize) to Shutdown; it owns the log
// stream, the file system, the object cache, the mounted top-level
// directories and the preference handles. A restart destroys the object but
// not the process, so the state that must outlive it (the reset flag, the flag
// word, suspension, the launcher request, the game's names) lives in statics.
//
// The hardware exits carry a reset of the whole engine out at a safe moment of
// the main loop: scripts request one, Application::Run polls them once per
// pass. Main thread only (or the one engine thread RunCommandLine may start).
#pragma once

#include "core/Console.h"
#include "core/DCArray.h"
#include "core/List.h"
#include "core/Map.h"
#include "core/Set.h"
#include "core/String.h"
#include "meta/Handle.h"
#include "meta/ObjCacheMgr.h"
#include "meta/PropertySet.h"

#include <cstdint>

class FileSysBase;
class FileSys_Directory;
class KXArchive;
class Platform;
namespace UserFiles {
enum class Reading : int;
}

class GameEngine {
public:
    // ---- Hardware exits -------------------------------------------------

    class HardwareExit {
    public:
        HardwareExit() = default;
        HardwareExit(const HardwareExit&) = delete;
        HardwareExit& operator=(const HardwareExit&) = delete;
        virtual ~HardwareExit() = default;

        virtual void RequestExit();
        virtual bool IsExitRequested();
        virtual void Execute();
        virtual bool IsPrepared();
        virtual bool Prepare();
        virtual bool CanExit();
        // Nested: each false needs a true before the exit may run again.
        virtual void SetExitAllowed(bool allowed);
        virtual bool IsExitAllowed();
        // True when the exit was taken up (carried out or already busy with).
        virtual bool Process(bool force);
        virtual bool IsExitPending();

        int32_t mAllowCount = 1;
        bool mbPrepared = false;
        bool mbRequested = false;
        bool mbBusy = false;
    };

    class HardwareExitReset : public HardwareExit {
    public:
        void RequestExit() override;
        void Execute() override;
    };
    class HardwareExitPower : public HardwareExit {};
    class HardwareExitChannel : public HardwareExit {
    public:
        bool IsExitPending() override;
    };
    class HardwareExitDataScreen : public HardwareExit {};
    class HardwareExitManual : public HardwareExit {};

    static HardwareExitReset& GetHardwareExitReset();
    static HardwareExitPower& GetHardwareExitPower();
    static HardwareExitChannel& GetHardwareExitChannel();
    static HardwareExitDataScreen& GetHardwareExitDataScreen();
    static HardwareExitManual& GetHardwareExitManual();
    // The reset exit; the power exit only when the reset exit was not taken up.
    static void PollHardwareExits(bool force);

    // ---- The object -----------------------------------------------------

    GameEngine();
    ~GameEngine();
    GameEngine(const GameEngine&) = delete;
    GameEngine& operator=(const GameEngine&) = delete;

    // Null before start-up has made the object and after shutdown.
    static GameEngine* Get();

    // ---- Start-up, the engine routine, the frame, shutdown --------------

    // True when the engine can run; true at once when the object exists.
    static bool Initialize(const char* commandLineText);
    // The engine routine: application layer, command text, Application::Run.
    // The argument is ignored (thread-procedure shape).
    static int ThreadMain(void* unused = nullptr);
    // Runs the engine routine for an engine command's text.
    static int RunCommandLine(const char* text);
    // One frame; true while the game window is visible.
    static bool Loop();
    // The splash pictures ("qlw_splash*.*" in any top-level directory), full
    // screen in name order, each for kSplashSeconds; on the first frame.
    static void ShowSplashScreen();
    static constexpr double kSplashSeconds = 2.5;
    // How often the splash polls the hardware exits and the device while a
    // picture shows: a display's refresh.
    static constexpr double kSplashPollSeconds = 1.0 / 60.0;
    // The splash's wait between polls (OS::SleepMs); tests stand in a clock.
    static void (*spSplashSleep)(uint32_t milliseconds);
    // Copes with every part that start-up never made.
    static void Shutdown();
    // Re-uses a window that has its system window, else makes the window.
    static void CreateGameWindow();
    static void ShowGameWindow();
    // The system window and the window object go.
    static void DestroyGameWindow();

    // ---- Reset, flags, suspension, launcher -----------------------------

    static void RequestReset();
    static bool IsResetRequested();
    static uint32_t GetFlags();
    // replace: the reset-kind bits 0x70 are replaced, the others kept.
    static void SetFlags(uint32_t bits, bool replace);
    static void SetUserBit(int32_t index, bool on);
    static bool GetUserBit(int32_t index);
    static void SetSuspended(bool suspended);
    static bool IsSuspended();
    static void SetLauncherRequested(bool requested);
    static bool IsLauncherRequested();
    // The launcher window on the game data's "Launcher\" folder (mode 0 at
    // start, 1 at shutdown); true when it launched the game, and when there
    // is no launcher to show.
    static bool RunLauncher(int32_t mode);

    // Reset-kind bits of the flag word.
    enum : uint32_t {
        eSubProjectMask = 0xF,
        eResetKindMask = 0x70,
        eResetFromScript = 0x20,
        eUserBitsShift = 8,
    };

    // ---- Names and queries ----------------------------------------------

    // The name buffers, each with room for its terminating zero. A text
    // longer than its buffer is refused whole with a message (false): a cut
    // name would be one nobody gave.
    static constexpr int kNameCapacity = 256;
    static constexpr int kGameNameCapacity = 512;
    static constexpr int kFriendlyNameCapacity = 512;
    static constexpr int kSaveDataGameNameCapacity = 128;
    static constexpr int kSaveDataCommentCapacity = 64;
    static bool SetGameName(const char* text);
    static bool SetFriendlyName(const char* text);
    static bool SetSaveDataGameName(const char* text);
    static bool SetSaveDataComment(const char* text);
    static const char* GetGameName();
    static const char* GetFriendlyName();
    static const char* GetSaveDataGameName();
    static const char* GetSaveDataComment();
    static const char* GetProjectName();
    static bool IsRunningFromCommandLine();
    // The script function that engine shutdown calls; a later one replaces it.
    static void RegisterShutdownCallback(const String& functionName);
    static Platform* GetPlatform();
    static uint32_t GetArchiveHeaderWord() { return 0; }

    // Storage access brackets; the platform hears of the outermost pair only.
    static void SetStorageAccessActive(bool active);
    // One bracket for the lifetime of the object.
    class StorageAccessScope {
    public:
        StorageAccessScope() { SetStorageAccessActive(true); }
        ~StorageAccessScope() { SetStorageAccessActive(false); }
        StorageAccessScope(const StorageAccessScope&) = delete;
        StorageAccessScope& operator=(const StorageAccessScope&) = delete;
    };

    // ---- Preference files -----------------------------------------------

    // Makes, loads and chains the preference files; always true.
    bool LoadPreferences();
    // Key callbacks, language settings, fixed defaults, one run of every key
    // callback. Start-up passes false.
    void LoadPreferenceFiles(bool unused);
    // Writes the game preferences with the run-time changes merged in over
    // "prefs.prop"; true when the file was written.
    static bool SavePreferences();
    // Whether a player's file on disk (a save, "prefs.prop") reads whole with
    // the reader that loads it; the platform decides between two copies of
    // such a file by it. Unknown when the file could not be opened or read.
    static UserFiles::Reading IsUserFileWhole(const char* path);
    // Null while no engine object exists.
    static HandleLock<PropertySet>* GetPreferences();
    static Handle<PropertySet>* GetGamePreferences();
    static float GetTimedTextMinSeconds();
    static float GetTimedTextSecondsPerLetter();
    static bool GetChoreAgentGroupFilterIncludesNonskeleton();
    // Create the preferences afresh (space bar held, or an unfinished start).
    static bool sbResetPreferences;
    // The start-up guard found the last start unfinished.
    static bool sbStartInterrupted;

    // ---- Top-level directories and localization -------------------------

    // The path arguments are not used: the platform knows the places.
    bool MountResourceDirectory(const String& path);
    bool MountDataDirectory(const String& path);
    bool MountUserDataDirectory(const String& path);
    bool MountGameDirectory(const String& path);
    // Key callback of "Open Localizations".
    static void EnableLocalization(Set<String>* names);
    static void SetLocalizationEnabled(const String& name, bool enabled);
    static bool IsLocalizationEnabled(const String& name);
    static void GetLocalizations(Map<String, bool>& languages, Map<String, bool>& others);
    static void UpdateOpenLocalizations();
    static void ApplySystemLanguage(bool unused);
    // Gives the language system the engine's preferences and localized
    // folders, and makes "Game Language" set its current language.
    static void ConnectLanguageSystem();
    // Fills the render device's view of the engine (preferences, window).
    static void ConnectRenderDevice();
    // Cursors and selectables to the window, the renderer and the frame.
    static void ConnectCursors();
    // The text objects' dialog sources (GameApp/TextConnection.cpp).
    static void ConnectText();
    // Lines played in chores and their subtitles (GameApp/LineConnection.cpp).
    static void ConnectLines();
    // The frame's animation pass over the agents, and the frame number by
    // which skeletons pose once per frame.
    static void ConnectAnimation();
    static void SelectSubProject(const String& name);
    // False on this platform: save games use the plain user directory.
    static bool IsUserSpaceArchive();
    static KXArchive* GetUserSpaceArchive();

    // ---- Frame timer ----------------------------------------------------

    static void StartFrameTimer();
    static void UpdateFrameTimer(float minimumFrameTime);

    // ---- Engine-wide state ----------------------------------------------

    static bool sbResetRequested;
    static uint32_t sFlags;
    static bool sbSuspended;
    static bool sbLauncherRequested;
    static int32_t sStorageAccessCount;
    // Whether the previous pass of the frame loop presented a frame.
    static bool sbFrameRendered;
    // The process's working directory at the first start.
    static char sWorkingDirectory[1024];

    // ---- Fields ---------------------------------------------------------

    const char* mCommandText = nullptr;
    bool mbRunning = false;
    bool mbChoreAgentGroupFilterIncludesNonskeleton = false;
    // "prefs.prop" was to be kept aside and could not be: this run's
    // preferences are fresh and never written over it.
    bool mbPreferencesLeftInPlace = false;
    DCArray<String> mCommandResults;
    ConsoleBase mConsole;
    // Owned: every top-level directory start-up mounted.
    List<FileSys_Directory*> mDirectories;
    FileSysBase* mpFileSys = nullptr;
    ObjCacheMgr mObjCache;
    HandleLock<PropertySet> mPreferences;
    Handle<PropertySet> mGamePreferences;
};

// The full path of the running executable, recorded once by the entry.
void SetExecutablePath(const char* path);
const char* GetExecutablePath();
// The engine module's path; this port has no separate module, so the
// executable's.
const char* GetEngineModulePath();
int32_t GetProcessorCount();
// Low <= value <= high.
bool IsInRange(float value, float low, float high);
