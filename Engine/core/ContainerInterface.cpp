/*
 * Gives containers a default walk by index, neutral answers for those without keys, and shared
 * helpers for key text and log lines. The cursor is a heap-held 32-bit index, which the AtIterator
 * methods pass to the virtual GetElement, GetKey and GetElementName. A container that allocates
 * another kind of cursor must therefore also override the methods that read it.
 */
#include "core/ContainerInterface.h"

#include "core/Console.h"
#include "core/GlobalHeap.h"

#include <cstdint>

void* ContainerInterface::AllocateIterator()
{
    int32_t* cursor = static_cast<int32_t*>(GlobalHeap::Alloc(sizeof(int32_t)));
    if (cursor)
        *cursor = 0;
    return cursor;
}

bool ContainerInterface::IteratorNext(void* cursor)
{
    if (!cursor)
        return false;
    int32_t* index = static_cast<int32_t*>(cursor);
    // Advances before testing, so element 0 has to be read before the first call. With size 2 the
    // index goes 0, 1 (true), 2 (false, freed); the pointer is dead after that.
    ++*index;
    if (*index < GetSize())
        return true;
    GlobalHeap::Free(cursor);
    return false;
}

String ContainerInterface::GetElementNameAtIterator(void* cursor) const
{
    return cursor ? GetElementName(CursorIndex(cursor)) : String();
}

void* ContainerInterface::GetElementAtIterator(void* cursor)
{
    return cursor ? GetElement(CursorIndex(cursor)) : nullptr;
}

void* ContainerInterface::GetKeyAtIterator(void* cursor)
{
    return cursor ? GetKey(CursorIndex(cursor)) : nullptr;
}

bool ContainerInterface::IsKeyed() const
{
    return false;
}

void* ContainerInterface::GetKey(int)
{
    return nullptr;
}

MetaClassDescription* ContainerInterface::GetContainerKeyClassDescription() const
{
    return nullptr;
}

void ContainerInterface::Resize(int) {}

void ContainerInterface::ClearElements() {}

String ContainerInterface::KeyText(const void* key, MetaClassDescription* keyType)
{
    String text;
    // The cast only fits the operation's untyped parameter. On failure a fresh String is returned,
    // so nothing half-written to text gets out.
    if (key == nullptr || !RequestMetaOperation(const_cast<void*>(key), keyType, eCoreMetaOpToString, &text))
        return String();
    return text;
}

void ContainerInterface::FreeIterator(void* cursor)
{
    GlobalHeap::Free(cursor);
}

int ContainerInterface::CursorIndex(const void* cursor)
{
    return cursor ? *static_cast<const int32_t*>(cursor) : -1;
}

void ContainerInterface::LogIndexOutOfRange(const char* operation, int index)
{
    ConsoleLog(1) << operation << ": index " << index << " out of range\n";
}

void ContainerInterface::LogMissingKey(const char* operation)
{
    ConsoleLog(1) << operation << ": no key\n";
}

void ContainerInterface::LogAllocationFailed(const char* container, int64_t count)
{
    ConsoleLog(1) << container << ": no memory for " << count << " elements\n";
}
