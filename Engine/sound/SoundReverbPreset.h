// SoundReverbPreset: the reverb preset a scene keeps under "Scene Audio
// Reverb": an index into the sound system's preset table, -1 for no reverb
// send. Stored as its one int.
#pragma once

#include "meta/MetaDescribe.h"

#include <cstdint>

struct SoundReverbPreset {
    int32_t mPreset = 0;
};

META_STRUCT_NAME(SoundReverbPreset);
META_DECLARE_BUILDER(SoundReverbPreset);
