// The native game window and the window system below it, on SDL2: window
// creation, title, size and position, the display mode, the system cursor,
// and the translation of SDL's events into the window messages the game
// window handles (keys as virtual-key codes, double clicks from click
// counts, the wheel, leaving the window, activation, closing), and the
// window's exposes, which say that its picture was damaged. Without a
// display (no DISPLAY or WAYLAND_DISPLAY, or a display that cannot be
// opened) SDL's dummy driver is used and nothing ever waits for events. An X
// display that goes away under the game ends it as a hang-up does, through
// its shutdown, said once on the console.
#pragma once

#include "platform/GameWindow.h"

#include <atomic>
#include <cstdint>

struct SDL_Window;
union SDL_Event;

class GameWindow_SDL : public GameWindow_PC {
public:
    // Creates the system window (hidden) and sizes it from the preferences;
    // without the window system the object has no system window.
    GameWindow_SDL();
    ~GameWindow_SDL() override;

    void* GetHWND() const override { return mpWindow; }
    bool IsActive() const override;
    void ConfineCursor(int32_t left, int32_t top, int32_t right, int32_t bottom) override;
    void ConfineCursorToWindow(bool confine) override;

    Rect GetWindowRect() const override;
    void Show(uint8_t command) override;
    bool Destroy() override;
    Point GetPosition() const override;
    void SetClientSize(int32_t width, int32_t height) override;
    void SetFocus() override;
    void SetPosition(int32_t x, int32_t y) override;
    void SetTitle() override;
    void SetCapture() override;

    bool HasSystemWindow() const override { return mpWindow != nullptr; }
    bool IsVisible() const override;
    bool IsHeadless() const override;
    Rect GetClientRect() const override;
    bool IsFullScreen() const override;
    Point GetSystemCursorPos() const override;
    void MoveSystemCursor(int32_t x, int32_t y) override;
    void ReleaseCapture() override;
    void ApplyWindowed(bool windowed) override;
    void SetWindowStyles(bool windowed) override;

    bool TakePictureDamage() override;

    uint32_t GetWindowId() const;

protected:
    bool GetLargestClientSize(int32_t& width, int32_t& height) const override;

private:
    // Placement: a window (not full screen) on a display lies wholly on the
    // usable area of a screen, the one that holds (x, y) (else the one it is
    // on): at (x, y) when it fits there, else centred.
    bool GetUsableArea(Rect& area) const;
    void PlaceOnScreen(int32_t x, int32_t y);

    // Set as SDL queues an expose of the window, whoever takes the events in.
    static int WatchExposes(void* window, SDL_Event* event);
    void StopWatchingExposes();

    SDL_Window* mpWindow = nullptr;
    uint32_t mWindowId = 0;
    std::atomic<bool> mbPictureDamaged{false};
    // SDL's place and size of the window before full screen: without a
    // window manager nothing puts it back.
    int mWindowedX = 0;
    int mWindowedY = 0;
    int mWindowedWidth = 0;
    int mWindowedHeight = 0;
    bool mbHasWindowedPlace = false;
};

// The window system: SDL's video and event parts.
class WindowSystem {
public:
    // Starts SDL's video part once per process, on the main thread only;
    // true when it runs.
    static bool Initialize();
    // Ends all of SDL (the pads too).
    static void Shutdown();
    static bool IsInitialized();
    // The dummy or offscreen driver: no display, and no waiting.
    static bool IsHeadless();

    // Moves the waiting events into window messages, handing each to post.
    static void PollMessages(void (*post)(const WindowMessage& message));
    // Waits up to the timeout for an event; returns at once when headless.
    static void WaitForMessage(int32_t timeoutMs);

    // One show or hide of the system cursor; the display count after it.
    static int32_t ShowSystemCursor(bool show);
    // Whether the key of a virtual-key code is held down now.
    static bool IsVirtualKeyDown(int32_t virtualKey);
    // A left button press and release at the pointer, as the system's input.
    static void InjectLeftClick();

    // Events put into the system's queue as if they came from the devices
    // (the script function MouseClick, and the tests). Positions are client
    // pixels of the game window.
    static void PushKey(int32_t virtualKey, bool down, bool alt = false, bool repeat = false);
    static void PushMouseButton(int32_t button, bool down, int32_t clicks, int32_t x, int32_t y);
    static void PushMouseMotion(int32_t x, int32_t y);
    static void PushMouseWheel(int32_t steps);
    enum WindowEventKind { eWindowLeave, eWindowFocusGained, eWindowFocusLost, eWindowClose };
    static void PushWindowEvent(WindowEventKind kind);
    // Mouse buttons of PushMouseButton.
    enum : int32_t { eButtonLeft = 1, eButtonMiddle = 2, eButtonRight = 3 };

    // SDL scancode to virtual-key code; 0 for keys without one.
    static int32_t ScancodeToVirtualKey(int32_t scancode);
    // One SDL event as window messages (a key with Alt held gives system
    // keys); count is the number written, at most two.
    static int32_t TranslateEvent(const void* sdlEvent, WindowMessage* out);
};
