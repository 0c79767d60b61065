// The animation resource ("anm"). Until the resource itself is built it is an
// empty stand-in, described by name and extension only, so that handles to
// animations (a language line's lip-sync animation, the animation of an
// animation-or-chore value) can be named, stored and compared.
#pragma once

#include "meta/MetaDescribe.h"

class Animation {};

META_CLASS_NAME(Animation);
META_DECLARE_BUILDER(Animation);
