// The type descriptions that callbacks, containers and the console hand along
// with a value's address. The reflection layer (Engine/meta) defines
// MetaClassDescription and builds one description per described type; core code
// only names them, through GetMetaClassDescription<T>().
//
// Core is linked below the reflection layer, so it cannot call into it. Every
// call of GetMetaClassDescription<T>(), in core and above, goes through one
// slot per type, MetaClassDescriptionHook<T>: the reflection layer's getter of
// T installs itself there (at static initialisation, and again on each of its
// own calls). The slot and the description behind it exist once per program,
// so all callers get the same description, or null for a type that nothing
// in the program describes.
//
// Do not specialise GetMetaClassDescription<T>: a specialisation seen by some
// files and not by others would give two answers for one type. Describe a
// type through MetaClassDescriptionBuilder<T> (meta/MetaDescribe.h) instead.
#pragma once

#include <type_traits>

class MetaClassDescription;

using MetaClassDescriptionGetter = MetaClassDescription* (*)();

template <class T>
struct MetaClassDescriptionHook {
    static inline constinit MetaClassDescriptionGetter spGetter = nullptr;
};

template <class T>
MetaClassDescription* GetMetaClassDescription()
{
    MetaClassDescriptionGetter getter = MetaClassDescriptionHook<std::remove_cv_t<T>>::spGetter;
    return getter != nullptr ? getter() : nullptr;
}
