// Descriptions of VectorContainer<T, Element> (core/VectorContainer.h): an
// array of T under the name of DCArray<T>, stored, checked and compared as
// the array is, over the records whether the vector holds them or owns them.
// Define one with META_DEFINE_CONTAINER(VectorContainer<T, Element>).
#pragma once

#include "core/VectorContainer.h"
#include "meta/ContainerDescriptions.h"

template <class T, class Element>
struct MetaTypeName<VectorContainer<T, Element>> {
    static constexpr auto kName = MetaTypeName<DCArray<T>>::kName;
};

template <class T, class Element>
struct MetaClassDescriptionBuilder<VectorContainer<T, Element>> {
    static void Build(MetaClassDescription& description)
    {
        using C = VectorContainer<T, Element>;
        using namespace MetaContainerDetail;
        MetaMemberList members(description);
        BuildReflectedContainer<C, &SerializeSequence<C, T>, &ElementsObjectState<C, T>, &ElementsEquivalence<C, T>>(
            description, members);
    }
};
