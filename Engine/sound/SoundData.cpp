#include "sound/SoundData.h"

#include "meta/Handle.h"

META_DEFINE_BUILDER(SoundData)
{
    description.mpVTable = MetaObjectFunctions<SoundData>::Table();
}

template struct MetaClassDescriptionStore<Handle<SoundData>>;
