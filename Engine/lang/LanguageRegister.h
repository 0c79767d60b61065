// LanguageRegister ("lanreg"): a stored counter of unique ids, found through
// the preference "Language Register Name".
#pragma once

#include "core/UID.h"
#include "meta/Handle.h"

class LanguageRegister : public UID::Generator {
public:
    MetaClassDescription* GetMetaClassDescription() const override;
    void* GetThisPointer() override { return this; }

    // The register the engine preferences name; empty without preferences.
    static Handle<LanguageRegister> GetRegister();
};
