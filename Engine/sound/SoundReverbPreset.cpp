#include "sound/SoundReverbPreset.h"

#include "meta/MetaTypeRegistry.h"

META_DEFINE_BUILDER(SoundReverbPreset)
{
    description.mpVTable = MetaObjectFunctions<SoundReverbPreset>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, SoundReverbPreset, mPreset, 0);
}

META_REGISTER_AT_STARTUP(MetaStartupStep(108), SoundReverbPreset);
