// Set<T>: an ordered set of unique elements on the standard ordered set and the
// engine allocator, reflected as an indexed container in element order.
#pragma once

#include "core/ContainerInterface.h"
#include "core/StdAllocator.h"

#include <functional>
#include <set>

template <class T, class Less = std::less<T>>
class Set : public ContainerInterface, public std::set<T, Less, StdAllocator<T>> {
public:
    using SetType = std::set<T, Less, StdAllocator<T>>;
    using typename SetType::const_iterator;
    using typename SetType::iterator;

    Set() = default;
    Set(const Set&) = default;
    Set& operator=(const Set&) = default;
    ~Set() override = default;

    MetaClassDescription* GetContainerDataClassDescription() const override { return GetMetaClassDescription<T>(); }
    int GetSize() const override { return static_cast<int>(this->size()); }
    String GetElementName(int index) const override { return String(index); }

    // Walks from the first element; null for an index that denotes none. The
    // element must not be changed in a way that moves it in the order.
    void* GetElement(int index) override
    {
        const_iterator it = Walk(index);
        return it != this->end() ? const_cast<T*>(&*it) : nullptr;
    }

    void ClearElements() override { this->clear(); }

    void RemoveElement(int index) override
    {
        const_iterator it = Walk(index);
        if (it != this->end())
            this->erase(it);
    }

    // Inserts the value (or a default T); an equal element already present
    // leaves the set unchanged. Index and key are not used.
    void AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override
    {
        this->insert(ContainerElement<T>::Make(value));
    }

    // Elements of a set are its keys: they are not replaced in place.
    void SetElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override {}

private:
    const_iterator Walk(int index) const
    {
        if (index < 0)
            return this->end();
        const_iterator it = this->begin();
        while (index-- > 0 && it != this->end())
            ++it;
        return it;
    }
};
