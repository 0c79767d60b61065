/*
 * Sets the extension, then lets an installed spComplete finish the description; also instantiates
 * the handle's store.
 */
#include "dialog/Dlg.h"

#include "meta/Handle.h"

void MetaClassDescriptionBuilder<Dlg>::Build(MetaClassDescription& description)
{
    description.mpExt = "dlog";
    if (DlgDescription::spComplete != nullptr)
        DlgDescription::spComplete(description);
}

template struct MetaClassDescriptionStore<Handle<Dlg>>;
