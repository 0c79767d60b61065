#include "dialog/Dlg.h"

#include "meta/Handle.h"

META_DEFINE_BUILDER(Dlg)
{
    description.mpExt = "dlog";
    description.mpVTable = MetaObjectFunctions<Dlg>::Table();
}

template struct MetaClassDescriptionStore<Handle<Dlg>>;
