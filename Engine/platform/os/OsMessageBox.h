// Message boxes. The caption and text always go to standard error; when a
// display is there (DISPLAY or WAYLAND_DISPLAY set and the video system
// starts), a modal box shows them as well. Without a display nothing waits,
// so headless runs and tests never block.
#pragma once

namespace OS {

enum MessageBoxKind {
    eMessageBoxPlain,
    eMessageBoxError,
    eMessageBoxWarning,
};

// Returns when the box is closed (at once without a display).
void ShowMessageBox(const char* caption, const char* text, MessageBoxKind kind);

// A display variable is set; whether a box can really open is learnt only
// when one is shown.
bool HasDisplay();

} // namespace OS
