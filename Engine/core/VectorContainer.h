// VectorContainer<T, Element>: a std::vector of run-time records that is also
// a ContainerInterface, so that reflection sees an array of T (its description
// bears the name of the engine's DCArray<T>) while engine code keeps the
// vector's interface. Element is T itself, or std::unique_ptr<T> for records
// that others point at: those keep their address while the array grows, and
// never change hands when it reallocates. The interface comes first, at the
// object's address, as reflection code expects of every container.
#pragma once

#include "core/ContainerInterface.h"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

template <class T, class Element = T>
class VectorContainer : public ContainerInterface, public std::vector<Element> {
    static_assert(std::is_same_v<Element, T> || std::is_same_v<Element, std::unique_ptr<T>>,
                  "elements are records or owned records");
    static constexpr bool kOwned = !std::is_same_v<Element, T>;

public:
    using Vector = std::vector<Element>;

    VectorContainer() = default;
    // Every record copied through its own copy constructor.
    VectorContainer(const VectorContainer& other) : ContainerInterface(other), Vector()
    {
        this->reserve(other.size());
        for (const Element& element : other)
            this->push_back(MakeElement(&Record(element)));
    }
    VectorContainer& operator=(const VectorContainer& other)
    {
        if (this != &other) {
            VectorContainer copy(other);
            Vector::swap(copy);
        }
        return *this;
    }
    VectorContainer(VectorContainer&&) = default;
    VectorContainer& operator=(VectorContainer&&) = default;
    ~VectorContainer() override = default;

    static T& Record(Element& element)
    {
        if constexpr (kOwned)
            return *element;
        else
            return element;
    }
    static const T& Record(const Element& element)
    {
        if constexpr (kOwned)
            return *element;
        else
            return element;
    }
    // A copy of the record at value, or a default one for null.
    static Element MakeElement(const void* value)
    {
        if constexpr (kOwned)
            return value ? std::make_unique<T>(*static_cast<const T*>(value)) : std::make_unique<T>();
        else
            return ContainerElement<T>::Make(value);
    }

    MetaClassDescription* GetContainerDataClassDescription() const override { return GetMetaClassDescription<T>(); }
    int GetSize() const override { return static_cast<int>(this->size()); }
    String GetElementName(int index) const override { return String(index); }

    void* GetElement(int index) override
    {
        if (index < 0 || index >= GetSize()) {
            LogIndexOutOfRange("DCArray::GetElement", index);
            return nullptr;
        }
        return &Record((*this)[size_t(index)]);
    }

    // Holds delta elements afterwards: kept ones first, default ones after; 0
    // or less empties the array.
    void Resize(int delta) override
    {
        const size_t size = size_t(std::max(delta, 0));
        if (size < this->size())
            this->erase(this->begin() + ptrdiff_t(size), this->end());
        while (this->size() < size)
            this->push_back(MakeElement(nullptr));
    }

    void ClearElements() override { this->clear(); }

    // An index at or past the last position removes the last element; a
    // negative one is refused.
    void RemoveElement(int index) override
    {
        if (this->empty())
            return;
        if (index < 0) {
            LogIndexOutOfRange("DCArray::RemoveElement", index);
            return;
        }
        this->erase(this->begin() + ptrdiff_t(std::min(size_t(index), this->size() - 1)));
    }

    // index in [0, size]; size appends.
    void AddElement(int index, const void*, const void* value, MetaClassDescription*) override
    {
        if (index < 0 || index > GetSize()) {
            LogIndexOutOfRange("DCArray::AddElement", index);
            return;
        }
        // Copied before the insertion can move the value under our feet.
        Element element = MakeElement(value);
        this->insert(this->begin() + index, std::move(element));
    }

    void SetElement(int index, const void*, const void* value, MetaClassDescription*) override
    {
        if (index < 0 || index >= GetSize()) {
            LogIndexOutOfRange("DCArray::SetElement", index);
            return;
        }
        Element element = MakeElement(value);
        (*this)[size_t(index)] = std::move(element);
    }
};
