// The game window: the one window in which the engine draws and from which it
// takes mouse and keyboard input, in three layers. GameWindow is the neutral
// interface (coordinate conversions, the owned mode object, the display
// rectangle); GameWindow_PC adds the PC cursor model and the window's own
// message handlers (size, activation, Alt+Enter, Alt+F4, ...), which hand
// every other message to the current window mode; the native window
// (platform/GameWindowSDL.h) supplies the system calls.
//
// The current game window is the one constructed last, null when none
// exists; every other part of the engine reaches it through GetCurrent.
// Main thread only.
#pragma once

#include "core/Rect.h"
#include "core/String.h"
#include "platform/WindowMessage.h"

#include <cstdint>

class Agent;
class PropertySet;
class GameWindow_GameMode;

// A window mode: what the window does with the messages that its own
// handlers leave, and its additions to each rendered frame.
class CGameWinMessageMap {
public:
    virtual ~CGameWinMessageMap() = default;
    virtual void Activate() = 0;
    virtual void Deactivate() = 0;
    virtual void OnRender() = 0;
    virtual void OnBeginSceneRendering() {}
    virtual void OnPresent() {}
    virtual void SpareHookA() {}
    virtual void SpareHookB() {}
    // True: handled, and result is what the window answers.
    virtual bool ProcessWindowMessage(const WindowMessage& message, int32_t& result, uint32_t mapId) = 0;
};

class GameWindow {
public:
    struct Point {
        int32_t mX = 0;
        int32_t mY = 0;
    };

    // Calls of the window into the layers above it, filled in by the shell;
    // a null hook does nothing.
    struct Hooks {
        // The run-time preferences, null while they are not loaded.
        PropertySet* (*mpGetPreferences)() = nullptr;
        // Application::sbQuit := true.
        void (*mpRequestQuit)() = nullptr;
        void (*mpPostQuitMessage)(int32_t exitCode) = nullptr;
        void (*mpSetApplicationActive)(bool active) = nullptr;
        void (*mpSetSuspended)(bool suspended) = nullptr;
        // The selectable agent at client pixels; null (no agent) until
        // scenes can answer.
        Agent* (*mpFindAgentAtScreenPos)(int32_t x, int32_t y, int32_t flag) = nullptr;
        // The engine draws its cursors (while the system cursor is hidden).
        void (*mpDrawCursors)() = nullptr;
        // The client area changed size (the cameras refit their planes).
        void (*mpClientSizeChanged)() = nullptr;
    };
    static Hooks& GetHooks();

    GameWindow();
    GameWindow(const GameWindow&) = delete;
    GameWindow& operator=(const GameWindow&) = delete;
    virtual ~GameWindow();

    virtual void ConfineCursor(int32_t left, int32_t top, int32_t right, int32_t bottom);
    virtual void ConfineCursorToWindow(bool confine);
    virtual void* GetHWND() const { return nullptr; }
    virtual bool IsActive() const { return true; }
    virtual Rect GetDisplayRect() const { return mDisplayRect; }
    // Client pixels.
    virtual void SetCursorPosition(int32_t deviceId, int32_t x, int32_t y);
    virtual int32_t GetCursorDeviceCount() const = 0;
    virtual Point GetCursorPos(int32_t index) const = 0;
    virtual int32_t GetCursorDeviceId(int32_t index) const { return 0; }
    // Whether the window system said that some of the window's picture was
    // lost (another window lay over it, say) since the last call: a picture
    // kept on screen rather than drawn each frame is drawn again then. Takes
    // in the window system's waiting events, which stay queued for the
    // message pump.
    virtual bool TakePictureDamage() { return false; }

    static GameWindow* GetCurrent();

    // Each answers zeros without a current window.
    static void ScreenToNormalized(int32_t x, int32_t y, float& outX, float& outY);
    static void ScreenToNormalized(float x, float y, float& outX, float& outY);
    static Point NormalizedToScreen(float x, float y);
    static int32_t FindCursorDeviceIndex(int32_t deviceId);
    static void GetCursorPosNormalized(int32_t index, float& outX, float& outY);
    static String GetWindowName();
    static void SetPostUpdateScriptCall(bool on);
    static bool GetPostUpdateScriptCall();

    // Agent picking; null without an active current window.
    static Agent* GetAgentAtScreenPos(int32_t x, int32_t y, int32_t flag);
    static Agent* GetAgentAtCursorPos(int32_t cursorIndex, int32_t flag);

    // The current mode; null once the window has been torn down.
    CGameWinMessageMap* GetMessageMap() const { return mpMessageMap; }
    GameWindow_GameMode* GetGameMode() const { return mpGameMode; }
    int32_t GetSystemCursorFlag() const { return mSystemCursor; }
    void SetSystemCursorFlag(int32_t flag) { mSystemCursor = flag; }

    // The mode's frame hooks, only while a mode is set.
    void OnRender();
    void OnBeginSceneRendering();
    void OnPresent();

protected:
    // Drops the modes and stops being the current window.
    void Teardown();

    CGameWinMessageMap* mpMessageMap = nullptr;
    GameWindow_GameMode* mpGameMode = nullptr;
    Rect mDisplayRect;
    int32_t mSystemCursor = 1;
};

// The PC window: one system cursor (or the pad's virtual cursor), the
// window's own message handlers, and the display mode with its preferences.
class GameWindow_PC : public GameWindow {
public:
    GameWindow_PC() = default;

    int32_t GetCursorDeviceCount() const override { return 1; }
    Point GetCursorPos(int32_t index) const override;
    void SetCursorPosition(int32_t deviceId, int32_t x, int32_t y) override;
    Rect GetDisplayRect() const override;

    virtual Rect GetWindowRect() const = 0;
    virtual void Show(uint8_t command) = 0;
    // True when the window is gone (or there was none).
    virtual bool Destroy() = 0;
    virtual Point GetPosition() const = 0;
    virtual void SetClientSize(int32_t width, int32_t height) = 0;
    virtual void SetFocus() = 0;
    virtual void SetPosition(int32_t x, int32_t y) = 0;
    virtual void SetTitle() = 0;
    virtual void SetCapture() {}
    virtual void SpareOperation(int32_t) {}

    // Native services the handlers need.
    virtual bool HasSystemWindow() const = 0;
    virtual bool IsVisible() const = 0;
    // A system window that nobody can see (no display): the run is bounded
    // as one without a window.
    virtual bool IsHeadless() const { return false; }
    virtual Rect GetClientRect() const = 0;
    // The system cursor in client pixels.
    virtual Point GetSystemCursorPos() const = 0;
    virtual void MoveSystemCursor(int32_t x, int32_t y) = 0;
    virtual void ReleaseCapture() {}
    virtual void TrackMouseLeave() {}
    // Applies windowed (true) or full-screen (false) to the system window.
    virtual void ApplyWindowed(bool windowed) = 0;
    // The frame of the system window: caption and border, not on top, for
    // windowed display (true); borderless and on top for full screen.
    virtual void SetWindowStyles(bool windowed) {}

    // The window procedure: the window's own handlers, then the mode.
    // Answers whether the message was handled.
    bool ProcessMessage(const WindowMessage& message, int32_t& result);

    // Whether the window covers its screen now: a switch to full screen
    // that the window system did not carry out leaves a window.
    virtual bool IsFullScreen() const { return !IsWindowed(); }

    // Display mode asked for, kept for the process (a restart keeps the window).
    static bool IsWindowed();
    // Flips the mode; with save and loaded preferences writes "Windowed".
    static void ToggleWindowed(bool save);
    // Switches only when the wanted mode differs.
    static void SetWindowed(bool windowed);

    // "Game Window Position" from the preferences, when present.
    void RestorePosition();
    void SavePosition();

    // Writes a fresh "prefs_gamewindow.prop" under the game data's
    // "Properties\Preferences\"; windowed is the value of "Windowed".
    static bool WriteDefaultPreferences(bool windowed);

    // The smallest client size the game is played in.
    static constexpr int32_t kMinClientWidth = 320;
    static constexpr int32_t kMinClientHeight = 180;
    // No screen is wider or taller; where the screen is not known (no
    // display) this is the bound.
    static constexpr int32_t kMaxClientSide = 16384;

protected:
    // The client size from "Window Size" when the preferences are loaded,
    // fitted to the screen (FitClientSize); a size that had to be fitted is
    // said once and kept in the preferences, which the render device reads.
    void ApplyPreferredClientSize();
    // The largest client size a window fully on its screen can have (the
    // screen's usable area less the window's frame); false without a screen
    // to show it on.
    virtual bool GetLargestClientSize(int32_t& width, int32_t& height) const { return false; }
};

// A client size the window can have: each side at least the smallest the
// game is played in and at most the largest given (when positive, else
// kMaxClientSide; the largest wins over the smallest), in whole pixels. Not
// a number counts as the smallest.
void FitClientSize(float& width, float& height, int32_t largestWidth, int32_t largestHeight);

// Platform overlay that the PC build does not have.
class SystemHUD {
public:
    virtual ~SystemHUD() = default;
    static bool Activate() { return false; }
    static bool CanActivate() { return false; }
    static void SetBackgroundTexture(const void*) {}
};
