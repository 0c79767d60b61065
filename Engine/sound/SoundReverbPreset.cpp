/*
 * Describes the preset struct to the meta system as a plain value with one member and registers it
 * at startup.
 */
#include "sound/SoundReverbPreset.h"

#include "meta/MetaTypeRegistry.h"
#include "meta/ValueTypeDescriptions.h"

META_DEFINE_BUILDER(SoundReverbPreset)
{
    description.mpVTable = MetaPlainValueFunctions<SoundReverbPreset>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, SoundReverbPreset, mPreset, 0);
}

META_REGISTER_AT_STARTUP(MetaStartupStep(108), SoundReverbPreset);
