// EngineHooks: the shell's calls up into the layers above it, made at
// start-up, in the frame and at shutdown. The script library links against
// the shell's, so the shell cannot name the script host: main() fills the
// script host's and the engine commands' entries before the engine starts
// (ScriptManager::InstallEngineHooks, CommandBuilder::InstallEngineHooks),
// and engine start-up connects the dialog, game-logic, animation and movie
// entries (its connection files), keeping any a test has set. Each
// hook is named after the call it stands for; the order in which the shell
// makes the calls is fixed in the shell. A null hook is skipped (entries
// that nothing on this platform needs stay null), and a null hook with a
// result answers as noted.
//
// The same table lets tests watch and replace the calls. Main thread only.
#pragma once

#include "core/DCArray.h"
#include "core/String.h"

#include <cstdint>

class Z4Texture;

struct EngineHooks {
    // ---- Start-up -------------------------------------------------------
    // Whether the space bar is held down now. Null: the platform's key state.
    bool (*mpIsSpaceBarDown)() = nullptr;
    void (*mpResetDialogSystemVersionCache)() = nullptr;
    void (*mpRegisterEngineCommands)() = nullptr;
    void (*mpLoadRuntimeGameLogic)() = nullptr;
    // IsDlg20SystemEnabled. Null: false.
    bool (*mpIsDlg20SystemEnabled)() = nullptr;
    void (*mpRunProjectScript)() = nullptr;
    // Takes and releases a handle to the game's language database.
    void (*mpTouchGameLangDB)() = nullptr;
    // ScriptManager::RequestLoadScript.
    void (*mpRequestLoadScript)(const String& name, bool loaded) = nullptr;
    // Whether a request for that script would find a file to load. Null: true.
    bool (*mpCanLoadScript)(const String& name) = nullptr;
    // The script host's current-script name (what a save records). Null: "".
    String (*mpGetCurrentScriptName)() = nullptr;
    // The launcher page's script commands: a fresh script state with the
    // whole API, and a command run in it (the text of each value it returns,
    // or "FAILED" when it does not compile, then a full collection).
    void (*mpRestartScriptHost)() = nullptr;
    DCArray<String> (*mpExecuteScriptCommand)(const String& text) = nullptr;

    // ---- Engine commands ------------------------------------------------
    // GameEngine::ShouldRunOnOwnThread. Null: false.
    bool (*mpShouldRunOnOwnThread)(const char* text) = nullptr;
    // CommandBuilder::ParseCommandLine. Null: true (nothing to run).
    bool (*mpParseCommandLine)(const char* text, DCArray<String>& results) = nullptr;

    // ---- Render device ------------------------------------------------------
    // Replaces the screen picture a save caches (tests without a device).
    // Null: the texture captures the back buffer itself.
    bool (*mpCaptureScreen)(Z4Texture& texture) = nullptr;

    // ---- Frame ----------------------------------------------------------
    void (*mpScriptManagerUpdate)(float dt) = nullptr;
    // ScriptManager::TakeFailedLoad: a requested script (the boot script, a
    // restored game's) that did not load, or whose first scene's entry
    // failed (entry: its command). Null: none.
    bool (*mpTakeFailedScriptLoad)(String& name, String& reason, String& entry) = nullptr;
    void (*mpUpdateAllAnimations)(int32_t mode) = nullptr;
    void (*mpMoviePlayerUpdate)() = nullptr;
    // The post-update call "EnginePostUpdate": whether it is defined, and the
    // call itself.
    bool (*mpIsScriptFunctionDefined)(const char* name) = nullptr;
    void (*mpCallFunctionByNameNoThread)(const char* name) = nullptr;
    void (*mpSteamUpdate)() = nullptr;

    // ---- Suspension -----------------------------------------------------
    void (*mpPauseMedia)() = nullptr;
    void (*mpResumeMedia)() = nullptr;

    // ---- Shutdown -------------------------------------------------------
    // Keeps the named script function as the shutdown callback
    // (GameEngine::RegisterShutdownCallback).
    void (*mpSetShutdownCallback)(const String& functionName) = nullptr;
    // Calls the script shutdown callback without arguments.
    void (*mpCallShutdownCallback)() = nullptr;
    void (*mpClearAllLUAFunctionReferences)() = nullptr;
    void (*mpReleaseEngineCommands)() = nullptr;
    void (*mpScriptManagerShutdown)() = nullptr;
    void (*mpReleaseRuntimeGameLogic)() = nullptr;
    void (*mpReleaseLanguageSelection)() = nullptr;
    void (*mpFreeRuntimeMetaDescriptions)() = nullptr;

    static EngineHooks& Get();
};
