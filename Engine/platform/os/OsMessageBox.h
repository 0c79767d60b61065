// Message boxes. The caption and text always go to standard error; when a
// display is there (DISPLAY or WAYLAND_DISPLAY set and the video system
// starts), a modal box shows them as well. Without a display nothing waits,
// so headless runs and tests never block. A box is an end like any other:
// while it is up an end signal or the close of the game's window closes it
// and stays for the game's message pump (which quits the game), and Esc in
// the game's window closes it as in the box.
#pragma once

namespace OS {

enum MessageBoxKind {
    eMessageBoxPlain,
    eMessageBoxError,
    eMessageBoxWarning,
};

// Returns when the box is closed (at once without a display). Called on the
// thread that reads the window system's events.
void ShowMessageBox(const char* caption, const char* text, MessageBoxKind kind);

// A display variable is set; whether a box can really open is learnt only
// when one is shown.
bool HasDisplay();

} // namespace OS
