// A game window of the tests: it has a "system window" that answers as the
// test sets, counts its shows and destructions, and moves nothing. It becomes
// the current game window when made; the engine's start-up re-uses it, and
// the engine deletes it when it destroys the game window (so make it with
// new when the engine routine runs).
#pragma once

#include "platform/GameWindow.h"

namespace GameAppTest {

class FakeGameWindow : public GameWindow_PC {
public:
    FakeGameWindow() = default;
    // With respawn on, a destroyed window is followed at once by a new one,
    // so that every engine routine of a test finds a window.
    ~FakeGameWindow() override
    {
        if (sbRespawn)
            new FakeGameWindow();
    }
    // Ends the respawning and deletes the current fake.
    static void DeleteCurrent()
    {
        sbRespawn = false;
        delete GameWindow::GetCurrent();
    }

    // Asked once per frame; null: visible.
    static inline bool (*spVisible)() = nullptr;
    // Answers TakePictureDamage; null: never damaged.
    static inline bool (*spPictureDamage)() = nullptr;
    static inline int sShows = 0;
    static inline int sDestroys = 0;
    static inline bool sbRespawn = false;
    bool mbWindowed = true;

    Rect GetWindowRect() const override { return Rect(0, 0, 800, 450); }
    void Show(uint8_t) override { ++sShows; }
    bool Destroy() override
    {
        ++sDestroys;
        return true;
    }
    Point GetPosition() const override { return Point(); }
    void SetClientSize(int32_t, int32_t) override {}
    void SetFocus() override {}
    void SetPosition(int32_t, int32_t) override {}
    void SetTitle() override {}
    bool HasSystemWindow() const override { return true; }
    bool IsVisible() const override { return spVisible == nullptr || spVisible(); }
    bool TakePictureDamage() override { return spPictureDamage != nullptr && spPictureDamage(); }
    Rect GetClientRect() const override { return Rect(0, 0, 800, 450); }
    Point GetSystemCursorPos() const override { return Point(); }
    void MoveSystemCursor(int32_t, int32_t) override {}
    void ApplyWindowed(bool windowed) override { mbWindowed = windowed; }
    // Stands a test's mode in for the window's own (null: none).
    void SetMessageMap(CGameWinMessageMap* map) { mpMessageMap = map; }
};

} // namespace GameAppTest
