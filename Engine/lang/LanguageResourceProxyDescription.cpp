#include "lang/LanguageResourceProxyDescription.h"

#include "lang/LanguageDatabase.h"
#include "meta/MetaDefaults.h"

namespace {

// The id member-wise, then the cache refilled from the game database both
// ways; whatever happens inside, the proxy reads as loaded.
MetaOpResult SerializeProxy(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    Meta::MetaOperation_Serialize(object, type, member, userData);
    static_cast<LanguageResourceProxy*>(object)->Initialize(Handle<LanguageDatabase>());
    return eMetaOpSuccess;
}

} // namespace

META_DEFINE_BUILDER(LanguageResourceProxy)
{
    description.mpVTable = MetaObjectFunctions<LanguageResourceProxy>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, LanguageResourceProxy, mLangID, 0);
    static MetaOperationRecord sSerialize = {eMetaOpSerialize, &SerializeProxy, nullptr};
    description.InstallOperation(&sSerialize);
}

META_DEFINE_BUILDER(LanguageResourceProxy::ModRes)
{
    description.mpVTable = MetaObjectFunctions<LanguageResourceProxy::ModRes>::Table();
}

META_DEFINE_CONTAINER(Map<int, LanguageResourceProxy::ModRes>);
