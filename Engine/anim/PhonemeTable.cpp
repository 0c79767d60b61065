#include "anim/PhonemeTable.h"

#include "meta/Handle.h"

META_DEFINE_BUILDER(PhonemeTable)
{
    description.mpExt = "ptable";
    description.mpVTable = MetaObjectFunctions<PhonemeTable>::Table();
}

template struct MetaClassDescriptionStore<Handle<PhonemeTable>>;
