// The resources a language line names: its lip-sync animation and its voice.
// Neither is loaded by the language code; until their own subsystems build
// them they are empty stand-ins, described by name and extension only, so
// that handles to them can be named, stored and compared.
#pragma once

#include "anim/Animation.h"
#include "meta/MetaDescribe.h"

class SoundData {};

META_CLASS_NAME(SoundData);
META_DECLARE_BUILDER(SoundData);
