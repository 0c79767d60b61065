// Descriptions of VectorContainer<T, Element> (core/VectorContainer.h): an
// array of T under the name of DCArray<T>, with the array's stored form (a
// 4-byte count, then the elements), checksum and comparison, run over the
// records whether the vector holds them or owns them. Define one with
// META_DEFINE_CONTAINER(VectorContainer<T, Element>).
#pragma once

#include "core/VectorContainer.h"
#include "meta/ContainerDescriptions.h"

template <class T, class Element>
struct MetaTypeName<VectorContainer<T, Element>> {
    static constexpr auto kName = MetaTypeName<DCArray<T>>::kName;
};

namespace MetaVectorContainerDetail {

using namespace MetaContainerDetail;

// Reading appends count default records, each read in place; a record whose
// data ran out is not kept.
template <class C, class T>
MetaOpResult Serialize(void* object, MetaClassDescription* containerType, MetaMemberDescription*, void* userData)
{
    MetaStream* stream = static_cast<MetaStream*>(userData);
    if (object == nullptr || stream == nullptr)
        return eMetaOpFail;
    C& container = *static_cast<C*>(object);
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpSerialize);
    bool ok = true;
    if (stream->GetMode() == eMetaStream_Write) {
        WriteCount(*stream, container.GetSize());
        for (auto& element : container)
            ok &= Run(op, &C::Record(element), type, stream);
        return ok ? eMetaOpSuccess : eMetaOpFail;
    }
    StreamCount count(*stream, containerType);
    container.reserve(container.size() + size_t(count.GetReservation()));
    while (count.Next()) {
        container.push_back(C::MakeElement(nullptr));
        ok &= Run(op, &C::Record(container.back()), type, stream);
        if (stream->IsFailed()) {
            container.pop_back();
            break;
        }
    }
    return ok && !stream->IsFailed() ? eMetaOpSuccess : eMetaOpFail;
}

template <class C, class T>
MetaOpResult ObjectState(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    if (object == nullptr || userData == nullptr)
        return eMetaOpFail;
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpObjectState);
    bool ok = true;
    for (const auto& element : *static_cast<C*>(object))
        ok &= Run(op, &C::Record(element), type, userData);
    return ok ? eMetaOpSuccess : eMetaOpFail;
}

// Sizes first, then the records pairwise in order.
template <class C, class T>
MetaOpResult Equivalence(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData)
{
    MetaEquivalenceInfo* info = static_cast<MetaEquivalenceInfo*>(userData);
    if (info == nullptr)
        return eMetaOpFail;
    info->mbEqual = false;
    if (object == nullptr || info->mpOther == nullptr)
        return eMetaOpSuccess;
    const C& mine = *static_cast<const C*>(object);
    const C& other = *static_cast<const C*>(info->mpOther);
    if (mine.size() != other.size())
        return eMetaOpSuccess;
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    MetaOperation op = OperationOf(type, eMetaOpEquivalence);
    for (size_t i = 0; i < mine.size(); ++i)
        if (!Equivalent(op, &C::Record(mine[i]), &C::Record(other[i]), type))
            return eMetaOpSuccess;
    info->mbEqual = true;
    return eMetaOpSuccess;
}

} // namespace MetaVectorContainerDetail

template <class T, class Element>
struct MetaClassDescriptionBuilder<VectorContainer<T, Element>> {
    static void Build(MetaClassDescription& description)
    {
        using C = VectorContainer<T, Element>;
        using namespace MetaVectorContainerDetail;
        MetaMemberList members(description);
        MetaContainerDetail::BuildReflectedContainer<C, &Serialize<C, T>, &ObjectState<C, T>, &Equivalence<C, T>>(
            description, members);
    }
};
