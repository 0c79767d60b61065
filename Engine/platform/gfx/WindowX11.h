// The X server's own view of an SDL window (see WindowX11.cpp).
#pragma once

struct SDL_Window;

// For a window SDL holds as full screen, its client size as the X server has
// it; false otherwise (SDL's own size is right then), and when the window is
// not an X11 window or the server cannot answer.
bool QueryX11FullScreenClientSize(SDL_Window* window, int& width, int& height);
