// The sound resource: every sound and voice file. Until the sound system is
// built it is an empty stand-in, described by name only (the sound file
// extensions reach it through the extension lookup's fallback), so that
// handles to sounds (a line's voice, a keyframed sound track) can be named,
// stored and compared.
#pragma once

#include "meta/MetaDescribe.h"

class SoundData {};

META_CLASS_NAME(SoundData);
META_DECLARE_BUILDER(SoundData);
