// A track of a generated chore that plays one resource (a dialog line) in its
// turn: heard and shown from start for length seconds, its clock held at 0
// until then.
#pragma once

#include "anim/Chore.h"

ChoreResource* AddTurnTrack(Chore& chore, const String& resName, float start, float length);
