// What the render device asks of the layers above it: the engine's
// preferences, the game window and the data folder. The shell fills these in
// when the engine starts; an empty entry answers as an engine without
// preferences or window would.
//
// Main thread only.
#pragma once

#include <cstdint>

class PropertySet;

struct RenderEngine {
    // Null when the preferences cannot be loaded.
    PropertySet* (*mpGetPreferences)() = nullptr;
    // The game window's client rectangle; false without a window.
    bool (*mpGetGameWindowClientRect)(int32_t& left, int32_t& top, int32_t& right, int32_t& bottom) = nullptr;
    void (*mpRestoreWindowPosition)() = nullptr;
    void (*mpSetWindowClientSize)(int32_t width, int32_t height) = nullptr;
    // Gives the window the windowed or the full-screen styles.
    void (*mpApplyWindowed)(bool windowed) = nullptr;
    // The window's frame: windowed (true) or full-screen (false) styles.
    void (*mpSetWindowStyles)(bool windowed) = nullptr;
    // Makes the game data folder the current directory.
    void (*mpSetGameDataDirectoryCurrent)() = nullptr;
    // The platform's graphics error box, without ending the process.
    void (*mpShowGraphicsErrorBox)() = nullptr;
    // The device was created or reset: what depends on its shape follows
    // (the cameras' planes).
    void (*mpDeviceReady)() = nullptr;
    // The cursors let go of their pictures (with the static resources).
    void (*mpReleaseCursorHandles)() = nullptr;
    // The engine's frame number; 0 without.
    int32_t (*mpGetFrameNumber)() = nullptr;
    // The frame timer's frame time in seconds; 0 without.
    float (*mpGetFrameTime)() = nullptr;

    static RenderEngine& Get();
    // The preferences through the entry above; null without.
    static PropertySet* GetPreferences();
    static int32_t GetFrameNumber();
};
