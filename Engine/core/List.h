// List<T>: a doubly linked list on the standard one and the engine allocator.
// Not a reflected container: it is reached through its own members only.
#pragma once

#include "core/StdAllocator.h"

#include <list>
#include <type_traits>

template <class T>
class List : public std::list<T, StdAllocator<T>> {
public:
    using ListType = std::list<T, StdAllocator<T>>;
    using ListType::ListType;

    // For lists that own the objects they point to: deletes every object through
    // its virtual destructor, then empties the list.
    void DeleteElements()
        requires std::is_pointer_v<T>
    {
        for (T element : *this)
            delete element;
        this->clear();
    }
};
