#include "render/Font.h"

#include "meta/Handle.h"

META_DEFINE_BUILDER(Font)
{
    description.mpExt = "font";
    description.mpVTable = MetaObjectFunctions<Font>::Table();
}

template struct MetaClassDescriptionStore<Handle<Font>>;
