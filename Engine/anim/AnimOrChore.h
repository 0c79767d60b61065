// AnimOrChore: a value that names either an animation or a chore.
#pragma once

#include "anim/Chore.h"
#include "meta/Handle.h"

class Animation;

class AnimOrChore {
public:
    Handle<Animation> mhAnim;
    Handle<Chore> mhChore;
};
