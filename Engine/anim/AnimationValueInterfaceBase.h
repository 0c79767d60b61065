// Base of the animated values of every value type. The reflection layer
// reaches a value's own description and address through it, so one
// serialize serves every kind of animated value.
#pragma once

#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaOperation.h"

class MetaStream;

class AnimationValueInterfaceBase {
public:
    virtual ~AnimationValueInterfaceBase() = default;

    virtual MetaClassDescription* GetMetaClassDescription() = 0;
    // The object's address as its own description describes it.
    virtual void* GetThisPointer() = 0;

    // The value's own serialize operation, or the default serializer.
    virtual MetaOpResult Serialize(MetaStream& stream)
    {
        MetaClassDescription* type = GetMetaClassDescription();
        if (type == nullptr)
            return eMetaOpFail;
        return Meta::SerializeObject(GetThisPointer(), type, stream);
    }
};
