/*
 * Finds the register of unique ids through the engine preferences and describes its type, whose
 * only described part is the UID::Generator base.
 */
#include "lang/LanguageRegister.h"

#include "core/Symbol.h"
#include "lang/LangEngine.h"
#include "lang/LanguageDescriptions.h"
#include "meta/PropertySet.h"

Handle<LanguageRegister> LanguageRegister::GetRegister()
{
    LangEngine& engine = LangEngine::Get();
    // The preferences come from a hook that may be unset; a missing hook and missing preferences
    // both end in an empty handle.
    PropertySet* prefs = engine.mpGetPreferences != nullptr ? engine.mpGetPreferences() : nullptr;
    if (prefs == nullptr)
        return Handle<LanguageRegister>();
    String name;
    prefs->GetKeyValue<String>(Symbol("Language Register Name"), &name, true);
    return Handle<LanguageRegister>(name);
}

MetaClassDescription* LanguageRegister::GetMetaClassDescription() const
{
    return MetaClassDescriptionStore<LanguageRegister>::Get();
}

META_DEFINE_BUILDER(LanguageRegister)
{
    description.mpExt = "lanreg";
    description.mpVTable = MetaObjectFunctions<LanguageRegister>::Table();
    MetaMemberList members(description);
    META_BASE(members, LanguageRegister, UID::Generator, 0);
}
