// The typed layer of the animated values: binds a value to the type T it
// produces. A value created directly through its description computes
// nothing.
#pragma once

#include "anim/AnimationValueInterfaceBase.h"
#include "core/GlobalHeap.h"

#include <new>

// Concatenation of constant names (member names of templates).
template <MetaNameText A, MetaNameText B>
constexpr auto MetaConcatName()
{
    MetaNameText<A.Length() + B.Length() + 1> out;
    size_t at = 0;
    for (size_t i = 0; i < A.Length(); ++i)
        out.mText[at++] = A.mText[i];
    for (size_t i = 0; i < B.Length(); ++i)
        out.mText[at++] = B.mText[i];
    out.mText[at] = '\0';
    return out;
}

template <class T>
class AnimatedValueInterface : public AnimationValueInterfaceBase {
public:
    MetaClassDescription* GetValueMetaClassDescription() override { return MetaClassDescriptionStore<T>::Get(); }
    // Derived classes write the record; this layer leaves it as it is.
    void ComputeValue(void*, float, float) override {}
    MetaClassDescription* GetMetaClassDescription() override
    {
        return MetaClassDescriptionStore<AnimatedValueInterface<T>>::Get();
    }
    // Holds its slot only: nothing calls it.
    virtual void TypedHook(void*, void*, void*, void*) {}
};

template <class T>
struct MetaTypeName<AnimatedValueInterface<T>> {
    static constexpr auto kName = kMetaTemplateName<"class AnimatedValueInterface", MetaTypeName<T>::kName>;
};

// Any animated value yields its most-derived object and that object's type.
inline void AnimatedValueCastToConcrete(void** object, MetaClassDescription** type)
{
    if (object == nullptr || *object == nullptr)
        return;
    auto* value = static_cast<AnimationValueInterfaceBase*>(*object);
    *object = value->GetThisPointer();
    if (type != nullptr)
        *type = value->GetMetaClassDescription();
}

// Objects from the class's own allocation (the engine heap unless the class
// has a pool), released through the virtual destructor. Cast asks the base
// part at the object's start for the whole object.
template <class V, void (*Cast)(void**, MetaClassDescription**) = &AnimatedValueCastToConcrete>
struct AnimatedValueFunctions {
    static void* New() { return new (std::nothrow) V(); }
    static void Delete(void* object) { delete static_cast<V*>(object); }
    static void Construct(void* storage)
    {
        if (storage != nullptr)
            ::new (storage) V();
    }
    static void CopyConstruct(void* storage, const void* source)
    {
        if (storage != nullptr)
            ::new (storage) V(*static_cast<const V*>(source));
    }
    static void Destroy(void* object) { static_cast<V*>(object)->~V(); }

    static MetaClassDescription::FunctionTable* Table()
    {
        static MetaClassDescription::FunctionTable sTable = {&New,     &Delete, &Construct, &CopyConstruct,
                                                             &Destroy, Cast};
        return &sTable;
    }
};

template <class T>
struct MetaClassDescriptionBuilder<AnimatedValueInterface<T>> {
    static void Build(MetaClassDescription& description)
    {
        using Value = AnimatedValueInterface<T>;
        description.mpVTable = AnimatedValueFunctions<Value>::Table();
        MetaMemberList members(description);
        META_BASE(members, Value, AnimationValueInterfaceBase, 0);
    }
};

// The description of a value class built directly on the base: its function
// table and the base as its only member (compressed and single values).
template <class V>
void BuildValueOnBaseDescription(MetaClassDescription& description)
{
    description.mpVTable = AnimatedValueFunctions<V>::Table();
    MetaMemberList members(description);
    META_BASE(members, V, AnimationValueInterfaceBase, 0);
}
