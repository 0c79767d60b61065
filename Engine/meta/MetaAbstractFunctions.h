// The function table of an abstract base class's description.
#pragma once

#include "meta/MetaClassDescription.h"

// Abstract bases: New makes nothing, Construct and CopyConstruct do nothing,
// Delete and Destroy go through the object's virtual destructor.
template <class T>
struct MetaAbstractFunctions {
    static void Delete(void* object) { delete static_cast<T*>(object); }
    static void Nothing(void*) {}
    static void CopyNothing(void*, const void*) {}
    static void Destroy(void* object) { static_cast<T*>(object)->~T(); }

    static MetaClassDescription::FunctionTable* Table()
    {
        static MetaClassDescription::FunctionTable sTable = {nullptr, &Delete, &Nothing, &CopyNothing, &Destroy,
                                                             nullptr};
        return &sTable;
    }
};
