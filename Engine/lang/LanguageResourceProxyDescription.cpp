#include "lang/LanguageResourceProxyDescription.h"

META_DEFINE_BUILDER(LanguageResourceProxy::ModRes)
{
    description.mpVTable = MetaObjectFunctions<LanguageResourceProxy::ModRes>::Table();
}

META_DEFINE_CONTAINER(Map<int, LanguageResourceProxy::ModRes>);
