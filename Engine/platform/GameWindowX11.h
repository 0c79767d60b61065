// The X server's own view of an SDL window (see GameWindowX11.cpp).
#pragma once

struct SDL_Window;

// The window's client size as the X server has it; false when the window is
// not an X11 window or the server cannot answer.
bool QueryX11ClientSize(SDL_Window* window, int& width, int& height);
