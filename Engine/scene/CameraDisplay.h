// What cameras ask of the display: the game window's client rectangle, the
// render viewport, the forced aspect ratio and the frame counter. The shell
// fills it in with the game window (the render device answers the viewport
// and the aspect ratio). A null entry answers as an engine without a game
// window, without a forced aspect ratio, at frame 0. Main thread only.
#pragma once

#include "core/Rect.h"

#include <cstdint>

struct CameraDisplay {
    // The game window's client rectangle; false without a game window.
    bool (*mpGetWindowClientRect)(Rect& rect) = nullptr;
    // The render viewport (left, top, right, bottom) in window-client pixels.
    // Null: the window's client rectangle.
    void (*mpGetViewportRect)(Rect& rect) = nullptr;
    // Whether a forced aspect ratio letterboxes the picture, and the ratio.
    bool (*mpIsAspectRatioForced)() = nullptr;
    float (*mpGetAspectRatio)() = nullptr;
    // The frame counter of the frame loop.
    uint32_t (*mpGetFrameNumber)() = nullptr;

    static CameraDisplay& Get();

    bool GetWindowClientRect(Rect& rect) const { return mpGetWindowClientRect != nullptr && mpGetWindowClientRect(rect); }
    void GetViewportRect(Rect& rect) const;
    bool IsAspectRatioForced() const { return mpIsAspectRatioForced != nullptr && mpIsAspectRatioForced(); }
    float GetAspectRatio() const { return mpGetAspectRatio != nullptr ? mpGetAspectRatio() : 1.0f; }
    uint32_t GetFrameNumber() const { return mpGetFrameNumber != nullptr ? mpGetFrameNumber() : 0; }
    // The rectangle of the screen conversions: the render viewport while the
    // aspect ratio is forced, else the window's client rectangle. False
    // without a game window.
    bool GetScreenRect(Rect& rect) const;
};
