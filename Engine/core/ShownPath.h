// Paths as messages show them to the player.
#pragma once

#include "core/String.h"

// The engine spells folders with '\\', the system with '/': a path named in a
// message is shown the system's way.
String ShownPath(const String& path);
