// Map<K,V>: an ordered map with unique keys on the standard ordered map and the
// engine allocator, reflected as a keyed container: its elements are the values,
// their names the keys' texts, their keys the keys.
#pragma once

#include "core/ContainerInterface.h"
#include "core/GlobalHeap.h"
#include "core/StdAllocator.h"

#include <functional>
#include <map>
#include <new>
#include <utility>

template <class K, class V, class Less = std::less<K>>
class Map : public ContainerInterface, public std::map<K, V, Less, StdAllocator<std::pair<const K, V>>> {
public:
    using MapType = std::map<K, V, Less, StdAllocator<std::pair<const K, V>>>;
    using typename MapType::const_iterator;
    using typename MapType::iterator;

    Map() = default;
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;
    ~Map() override = default;

    MetaClassDescription* GetContainerDataClassDescription() const override { return GetMetaClassDescription<V>(); }
    MetaClassDescription* GetContainerKeyClassDescription() const override { return GetMetaClassDescription<K>(); }
    int GetSize() const override { return static_cast<int>(this->size()); }
    bool IsKeyed() const override { return true; }

    // Index operations walk from the first entry; an index that denotes no
    // entry (negative, or past the end) answers null or the empty String.
    String GetElementName(int index) const override
    {
        const_iterator it = Walk(index);
        return it != this->end() ? KeyText(&it->first, GetContainerKeyClassDescription()) : String();
    }
    void* GetElement(int index) override
    {
        iterator it = Walk(index);
        return it != this->end() ? &it->second : nullptr;
    }
    void* GetKey(int index) override
    {
        iterator it = Walk(index);
        return it != this->end() ? const_cast<K*>(&it->first) : nullptr;
    }

    // The cursor is a tree iterator on the global heap, so a walk is linear.
    void* AllocateIterator() override
    {
        void* block = GlobalHeap::Alloc(sizeof(iterator));
        return block ? ::new (block) iterator(this->begin()) : nullptr;
    }
    bool IteratorNext(void* cursor) override
    {
        if (!cursor)
            return false;
        iterator& it = *static_cast<iterator*>(cursor);
        if (it != this->end() && ++it != this->end())
            return true;
        GlobalHeap::Free(cursor);
        return false;
    }
    String GetElementNameAtIterator(void* cursor) const override
    {
        const iterator* it = static_cast<const iterator*>(cursor);
        return it && *it != this->end() ? KeyText(&(*it)->first, GetContainerKeyClassDescription()) : String();
    }
    void* GetElementAtIterator(void* cursor) override
    {
        iterator* it = static_cast<iterator*>(cursor);
        return it && *it != this->end() ? &(*it)->second : nullptr;
    }
    void* GetKeyAtIterator(void* cursor) override
    {
        iterator* it = static_cast<iterator*>(cursor);
        return it && *it != this->end() ? const_cast<K*>(&(*it)->first) : nullptr;
    }

    void ClearElements() override { this->clear(); }

    void RemoveElement(int index) override
    {
        iterator it = Walk(index);
        if (it != this->end())
            this->erase(it);
    }

    void AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override
    {
        SetElementByKey(key, value, "Map::AddElement");
    }
    void SetElement(int index, const void* key, const void* value, MetaClassDescription* valueType) override
    {
        SetElementByKey(key, value, "Map::SetElement");
    }

private:
    iterator Walk(int index)
    {
        if (index < 0)
            return this->end();
        iterator it = this->begin();
        while (index-- > 0 && it != this->end())
            ++it;
        return it;
    }
    const_iterator Walk(int index) const { return const_cast<Map*>(this)->Walk(index); }

    // Finds the key, inserting it with a default value when absent, then
    // assigns the value: a later value for a key replaces the earlier one.
    void SetElementByKey(const void* key, const void* value, const char* operation)
    {
        if (!key) {
            LogMissingKey(operation);
            return;
        }
        ContainerElement<V>::Assign((*this)[*static_cast<const K*>(key)], value);
    }
};
