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

#include <cstdint>
#include <type_traits>

class MetaClassDescription;
class MetaMemberDescription;
// Declared here so that core types can befriend their builders; defined by
// meta/MetaDescribe.h.
template <class T>
struct MetaClassDescriptionBuilder;
// The values are in meta/MetaOperation.h.
enum MetaOpResult : int32_t;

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

// Meta operations that core code requests on a description it reached through
// GetMetaClassDescription<T>(). The reflection layer's getters install its
// dispatch here, as they install their own hooks, so any description a caller
// holds comes with it. True when the operation answered success; false without
// a type or without the reflection layer.
using MetaOperationRequest = bool (*)(void* object, MetaClassDescription* type, int32_t id, void* userData);

struct MetaOperationHook {
    static inline constinit MetaOperationRequest spRequest = nullptr;
};

// The ids core code requests (meta/MetaOperation.h checks them against its own).
enum CoreMetaOpId : int32_t {
    eCoreMetaOpToString = 23,  // user data: the String that receives the text
};

inline bool RequestMetaOperation(void* object, MetaClassDescription* type, int32_t id, void* userData)
{
    MetaOperationRequest request = MetaOperationHook::spRequest;
    return request != nullptr && type != nullptr && request(object, type, id, userData);
}
