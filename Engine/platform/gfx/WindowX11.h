// The X server's own view of an SDL window (see WindowX11.cpp).
#pragma once

struct SDL_Window;

// For a window SDL holds as full screen, its client size as the X server has
// it; false otherwise (SDL's own size is right then), and when the window is
// not an X11 window or the server cannot answer.
bool QueryX11FullScreenClientSize(SDL_Window* window, int& width, int& height);

// A display that goes away under the game (its server ended, an X crash):
// Xlib's own answer ends the process at once, with nothing of the run kept.
// From now on the loss is handed to lost instead (on the thread whose call
// met it, once per display), and the dead connection's calls return at
// once, failed, so that the game can end through its shutdown.
void WatchX11DisplayLoss(void (*lost)());

// The window's display (the one its GL context presents on) goes on after
// its loss from the start: Xlib takes a display's exit handler before it
// calls the loss's handler, so one set in there comes too late for the
// first loss met.
void KeepX11WindowDisplayOnLoss(SDL_Window* window);

// Whether a display was lost (WatchX11DisplayLoss): from then on nothing more
// is asked of the window system's display, neither a present, nor a window's
// or a context's destroy, nor its close. Xlib marks a lost connection and
// returns from its calls, but a call that waits for an event (a window's
// hide waits for its unmap) then spins for ever.
bool IsX11DisplayLost();

// Test aid (ENGINE_X11_LOST_DISPLAY_REQUESTS=fail): once the call that met
// the loss is over (the message pump's next turn), every request still made
// on the lost display ends the game at once, with the line "A request was
// made on the lost display." and the exit status 70, where a request that
// waits for an event would hold it for ever.
void FailRequestsOnLostDisplay();
