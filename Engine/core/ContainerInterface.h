// ContainerInterface: the abstract base of every reflected container (DCArray,
// Map, Set, Deque). Reflection, the script API and the property system reach
// elements through it by index, by cursor and, for keyed containers, by key,
// without knowing the element type.
//
// Iteration: ask GetSize; only when it is above 0 take a cursor with
// AllocateIterator, read at the cursor and call IteratorNext until it returns
// false. IteratorNext frees the cursor when it returns false; a caller that
// leaves the loop early frees it itself with FreeIterator.
#pragma once

#include "core/MetaClassDescriptionFwd.h"
#include "core/String.h"

#include <cstdint>
#include <new>

class ContainerInterface {
public:
    ContainerInterface() = default;
    ContainerInterface(const ContainerInterface&) = default;
    ContainerInterface& operator=(const ContainerInterface&) = default;

    virtual ~ContainerInterface() = default;
    virtual MetaClassDescription* GetContainerDataClassDescription() const = 0;
    virtual int GetSize() const = 0;
    virtual String GetElementName(int index) const = 0;
    // Null for an index that denotes no element.
    virtual void* GetElement(int index) = 0;
    // A 32-bit index on the global heap, set to 0; null when the heap gives none.
    virtual void* AllocateIterator();
    virtual bool IteratorNext(void* cursor);
    virtual String GetElementNameAtIterator(void* cursor) const;
    virtual void* GetElementAtIterator(void* cursor);
    virtual void* GetKeyAtIterator(void* cursor);
    virtual bool IsKeyed() const;
    virtual void* GetKey(int index);
    virtual MetaClassDescription* GetContainerKeyClassDescription() const;
    virtual void Resize(int delta);
    virtual void ClearElements();
    virtual void RemoveElement(int index) = 0;
    // key is used by keyed containers, index by indexed ones; a null value
    // stands for a default-constructed element. valueType describes the value.
    virtual void AddElement(int index, const void* key, const void* value, MetaClassDescription* valueType) = 0;
    virtual void SetElement(int index, const void* key, const void* value, MetaClassDescription* valueType) = 0;

    // For a walk left before IteratorNext returned false.
    static void FreeIterator(void* cursor);

    // The container text parser, installed as the eMetaOpFromString of arrays
    // (user data: the source String). A keyed container is left as it is;
    // any other is emptied. Always succeeds. Defined by the reflection layer
    // (meta/ContainerDescriptions.cpp), which alone calls it.
    static MetaOpResult ParseText(void* container, MetaClassDescription* type, MetaMemberDescription* member,
                                  void* userData);

protected:
    // The text of a key through its type's eMetaOpToString; the empty String
    // when the type has none (or no description).
    static String KeyText(const void* key, MetaClassDescription* keyType);

    // The index of a base cursor; -1 for a null cursor.
    static int CursorIndex(const void* cursor);
    static void LogIndexOutOfRange(const char* operation, int index);
    static void LogMissingKey(const char* operation);
    static void LogAllocationFailed(const char* container, int64_t count);
};

// How the containers make, fill and assign elements from the untyped values of
// the interface; a null value means a default-constructed element. Shared by the
// containers' own code and their reflected operations.
template <class T>
struct ContainerElement {
    static void ConstructAt(T* slot, const void* value)
    {
        if (value)
            ::new (static_cast<void*>(slot)) T(*static_cast<const T*>(value));
        else
            ::new (static_cast<void*>(slot)) T();
    }

    static void Assign(T& slot, const void* value)
    {
        if (value)
            slot = *static_cast<const T*>(value);
        else
            slot = T();
    }

    // A copy of the value (or the default), for callers that must not keep a
    // pointer into storage they are about to change.
    static T Make(const void* value) { return value ? T(*static_cast<const T*>(value)) : T(); }
};
