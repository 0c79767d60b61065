// Platform_PC: the platform object of the desktop build. Operating-system work
// goes through the OS layer (platform/os): the registry store, user folders,
// message boxes, the host-name test. Storefront services (statistics,
// achievements), key state and system descriptions answer as absent.
#pragma once

#include "platform/Platform.h"

class Platform_PC : public Platform {
public:
    // The registry key under which all values of the program live.
    static const char* const kRegistryRoot;

    // Records the engine-wide working directory unless the engine is
    // restarting, then takes a copy of it.
    Platform_PC();
    ~Platform_PC() override;

    void GetProcessorCount(int32_t& out) override;
    bool IsNetworkAvailable() override;
    // Accepts http and https addresses only.
    bool OpenURL(const String& url) override;
    void RequestReset() override;
    [[noreturn]] void ShowErrorMessage(int32_t code) override;
    void ShowErrorBox(int32_t code) override;
    [[noreturn]] void ShowStartupFailure(const String& text) override;
    void ShowRunFailure(const String& text) override;
    int32_t GetSystemLanguageIndex() override;
    String GetSystemLanguage() override;
    bool Initialize() override;
    bool IsRunningFromPack() override;
    // The input code's key (or mouse button) is held down now.
    bool IsVirtualKeyPressed(int32_t inputCode) override;
    String GetOSDescription() override;
    String GetCPUDescription() override;
    bool SetGlobalDataInt(const String& section, const String& key, int32_t value) override;
    bool SetGlobalDataString(const String& section, const String& key, const String& value) override;
    bool GetGlobalData(const String& section, const String& key, String& value) override;
    bool UnlockAchievement(const String& name) override;
    bool SetStatInt(const String& name, int32_t value) override;
    bool SetStatFloat(const String& name, float value) override;
    void ResetStatsAndAchievements(bool achievementsToo) override;
    void StartExternalPlatforms() override;
    FileSys_Directory* CreateUserDataDirectory() override;
    FileSys_Directory* CreatePackDirectory() override;
    FileSys_Directory* CreateGameDirectory() override;
    FileSys_Directory* CreateResourceDirectory() override;
    void OutputDebugText(const char* text) override;
    int32_t FatalError(const char* title, int32_t a, int32_t b, const char* message) override;

    // Always ends with '\\'; the pack probe may move it into "Pack\\".
    const String& GetWorkingDirectory() const { return mWorkingDirectory; }

    // An installer value under the key named after the executable's file
    // name; false when absent or 1024 bytes or longer.
    static bool GetInstallerValue(const char* name, String& value);

    // The fatal-error box state is process-wide; tests start from a clean
    // state.
    static void ResetFatalErrorState();

private:
    String mWorkingDirectory;
    bool mbRunningFromPack = false;
};
