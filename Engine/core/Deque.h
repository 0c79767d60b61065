// Deque<T>: a double-ended queue on the standard one and the engine allocator,
// reflected as an indexed container.
#pragma once

#include "core/ContainerInterface.h"
#include "core/StdAllocator.h"

#include <deque>

template <class T>
class Deque : public ContainerInterface, public std::deque<T, StdAllocator<T>> {
public:
    using DequeType = std::deque<T, StdAllocator<T>>;

    Deque() = default;
    Deque(const Deque&) = default;
    Deque& operator=(const Deque&) = default;
    ~Deque() override = default;

    MetaClassDescription* GetContainerDataClassDescription() const override { return GetMetaClassDescription<T>(); }
    int GetSize() const override { return static_cast<int>(this->size()); }
    String GetElementName(int index) const override { return String(index); }

    // Null for an index that denotes no element.
    void* GetElement(int index) override { return IsIndex(index) ? &(*this)[size_t(index)] : nullptr; }

    void ClearElements() override { this->clear(); }

    void RemoveElement(int index) override
    {
        if (IsIndex(index))
            this->erase(this->begin() + index);
    }

    // Appends the value (or a default T) at the back; index and key are not used.
    void AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override
    {
        this->push_back(ContainerElement<T>::Make(value));
    }

    void SetElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override {}

private:
    bool IsIndex(int index) const { return index >= 0 && size_t(index) < this->size(); }
};
