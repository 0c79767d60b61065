// A reverb preset of the sound system (an index into its preset table) as a
// reflected value: the argument type of a scene's reverb setting.
#pragma once

#include "meta/MetaDescribe.h"

#include <cstdint>

struct SoundReverbPreset {
    int32_t mPreset = 0;
};

META_STRUCT_NAME(SoundReverbPreset);
META_DECLARE_BUILDER(SoundReverbPreset);
