// Where a window goes on a screen: the usable area of the screen it opens on
// (without panels and docks) holds all of it, so that none of its controls
// lies out of reach.
#pragma once

#include "core/Rect.h"

#include <cstdint>

namespace WindowPlacement {

// The outer rectangle of a window of the given outer size on the area: each
// side no longer than the area's; at (left, top) when asked for there and
// the window then lies wholly on the area, else centred on it.
Rect Place(int32_t width, int32_t height, const Rect& area);
Rect Place(int32_t width, int32_t height, const Rect& area, int32_t left, int32_t top);

// Of the usable areas of the screens, the one a window of the given outer
// size at (left, top) opens on: the first that holds all of it, else the
// one that holds the most of it; -1 when none holds any of it.
int32_t ChooseArea(const Rect* areas, int32_t count, int32_t width, int32_t height, int32_t left, int32_t top);

} // namespace WindowPlacement
