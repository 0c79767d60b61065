// The font resource ("font") that on-screen text draws with. Until fonts are
// built it is an empty stand-in, described by name and extension only, so
// that handles to fonts (a keyframed font track) can be named, stored and
// compared.
#pragma once

#include "meta/MetaDescribe.h"

class Font {};

META_CLASS_NAME(Font);
META_DECLARE_BUILDER(Font);
