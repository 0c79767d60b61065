// Descriptions of the unique-id bases UID::Generator and UID::Owner.
#pragma once

#include "core/UID.h"
#include "meta/MetaDescribe.h"

META_CLASS_NAME(UID::Generator);
META_CLASS_NAME(UID::Owner);

META_DECLARE_BUILDER(UID::Generator);
META_DECLARE_BUILDER(UID::Owner);

// Polymorphic objects: MetaObjectFunctions (virtual Delete and Destroy) and a
// CastToConcreteObject that asks the object for its own description and address.
template <class T>
struct MetaPolymorphicFunctions {
    static void CastToConcreteObject(void** object, MetaClassDescription** type)
    {
        if (object == nullptr || *object == nullptr || type == nullptr)
            return;
        T* typed = static_cast<T*>(*object);
        *type = typed->GetMetaClassDescription();
        *object = typed->GetThisPointer();
    }

    static MetaClassDescription::FunctionTable* Table()
    {
        using Functions = MetaObjectFunctions<T>;
        static MetaClassDescription::FunctionTable sTable = {&Functions::New,           &Functions::Delete,
                                                             &Functions::Construct,     &Functions::CopyConstruct,
                                                             &Functions::Destroy,       &CastToConcreteObject};
        return &sTable;
    }
};
