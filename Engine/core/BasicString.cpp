/*
 * Capacity growth, buffer ownership and the two replace routines behind the edits that the class
 * does not finish inline. The capacity decides which member of the storage union is live, so
 * storage and capacity change together in SetHeap, TakeFrom, ReleaseBuffer and shrink_to_fit. Each
 * replace checks the length limit before it touches anything, then edits in place or fills a new
 * buffer, and sets the size last. The explicit instantiations at the end produce this code for the
 * two string types.
 */
#include "core/BasicString.h"

#include "core/String.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>

namespace StringDetail {

void ThrowInvalidPosition()
{
    throw std::out_of_range("invalid string position");
}

void ThrowTooLong()
{
    throw std::length_error("string too long");
}

void OutOfMemory(size_t bytes)
{
    std::fprintf(stderr, "String: out of memory allocating %zu bytes\n", bytes);
    std::abort();
}

namespace {

// A zero count skips the library call: erase passes a null text with count 0, and memcpy must not
// get a null pointer even for no bytes.
inline void CopyChars(char* dest, const char* source, size_t count) noexcept
{
    if (count != 0)
        std::memcpy(dest, source, count);
}

inline void MoveChars(char* dest, const char* source, size_t count) noexcept
{
    if (count != 0)
        std::memmove(dest, source, count);
}

// Pointers of unrelated objects are compared through std::less, which gives a
// total order where the built-in operators do not.
inline bool Inside(const char* p, const char* first, const char* last) noexcept
{
    std::less<const char*> less;
    return !less(p, first) && less(p, last);
}

} // namespace
} // namespace StringDetail

// Rounds needed up until its low four bits are set, or takes one and a half times the old capacity
// if that is larger, so that repeated appends reallocate rarely. From 15, needing 16 gives 31;
// from 47, needing 48 rounds to 63, but 47 + 23 = 70 wins.
template <class Derived, class Allocator>
typename BasicString<Derived, Allocator>::size_type
BasicString<Derived, Allocator>::GrowCapacity(size_type needed) const noexcept
{
    size_type capacity = needed | kInlineCapacity;
    // For a needed size within the limit, rounding passes it only from 0xFFFFFFF0 up; such a
    // request gets exactly what it asks for.
    if (capacity > kMaxSize)
        return needed;
    const size_type old = mCapacity;
    if (2 * capacity < 3 * old)
        capacity = old > kMaxSize - old / 2 ? kMaxSize : old + old / 2;
    return capacity;
}

template <class Derived, class Allocator>
char* BasicString<Derived, Allocator>::Allocate(size_type capacity)
{
    void* p = Allocator::Allocate(capacity + 1);
    if (p == nullptr)
        StringDetail::OutOfMemory(capacity + 1);
    return static_cast<char*>(p);
}

template <class Derived, class Allocator>
void BasicString<Derived, Allocator>::Deallocate(char* buffer, size_type capacity) noexcept
{
    Allocator::Deallocate(buffer, capacity + 1);
}

template <class Derived, class Allocator>
void BasicString<Derived, Allocator>::SetHeap(char* buffer, size_type capacity) noexcept
{
    if (IsHeap())
        Deallocate(mStorage.mpHeap, mCapacity);
    mStorage.mpHeap = buffer;
    mCapacity = static_cast<uint32_t>(capacity);
}

template <class Derived, class Allocator>
void BasicString<Derived, Allocator>::Reallocate(size_type newCapacity)
{
    char* buffer = Allocate(newCapacity);
    StringDetail::CopyChars(buffer, Data(), size_type(mSize) + 1);
    SetHeap(buffer, newCapacity);
}

// Leaves the source as an empty inline string, so that only one of the two objects owns the heap
// buffer afterwards.
template <class Derived, class Allocator>
void BasicString<Derived, Allocator>::TakeFrom(BasicString& other) noexcept
{
    mStorage = other.mStorage;
    mSize = other.mSize;
    mCapacity = other.mCapacity;
    other.mStorage = Storage{};
    other.mSize = 0;
    other.mCapacity = kInlineCapacity;
}

template <class Derived, class Allocator>
void BasicString<Derived, Allocator>::ReleaseBuffer() noexcept
{
    if (IsHeap()) {
        Deallocate(mStorage.mpHeap, mCapacity);
        mStorage = Storage{};
        mCapacity = kInlineCapacity;
    }
    mSize = 0;
    mStorage.mBuf[0] = '\0';
}

template <class Derived, class Allocator>
void BasicString<Derived, Allocator>::reserve(size_type count)
{
    if (count > kMaxSize)
        StringDetail::ThrowTooLong();
    if (count > mCapacity)
        Reallocate(GrowCapacity(count));
}

template <class Derived, class Allocator>
void BasicString<Derived, Allocator>::shrink_to_fit()
{
    if (!IsHeap())
        return;
    // The heap pointer shares its bytes with the inline buffer, so pointer and capacity are saved
    // before the union is cleared, and the heap buffer is freed only after its characters are
    // copied out.
    if (mSize <= kInlineCapacity) {
        char* heap = mStorage.mpHeap;
        const size_type heapCapacity = mCapacity;
        mStorage = Storage{};
        StringDetail::CopyChars(mStorage.mBuf, heap, size_type(mSize) + 1);
        mCapacity = kInlineCapacity;
        Deallocate(heap, heapCapacity);
        return;
    }
    const size_type fitted = size_type(mSize) | kInlineCapacity;
    if (fitted < mCapacity)
        Reallocate(fitted);
}

template <class Derived, class Allocator>
Derived& BasicString<Derived, Allocator>::ReplaceImpl(size_type pos, size_type count, const char* text,
                                                      size_type textCount)
{
    using StringDetail::CopyChars;
    using StringDetail::MoveChars;

    const size_type oldSize = mSize;
    // Written as a subtraction from the limit, so that a huge textCount cannot wrap the sum and
    // slip past the test.
    if (textCount > kMaxSize - (oldSize - count))
        StringDetail::ThrowTooLong();
    const size_type newSize = oldSize - count + textCount;
    const size_type tail = oldSize - pos - count;
    char* d = Data();

    if (newSize > mCapacity) {
        // The old buffer stays alive until the text, which may lie in it, is copied.
        const size_type capacity = GrowCapacity(newSize);
        char* buffer = Allocate(capacity);
        CopyChars(buffer, d, pos);
        CopyChars(buffer + pos, text, textCount);
        CopyChars(buffer + pos + textCount, d + pos + count, tail);
        buffer[newSize] = '\0';
        SetHeap(buffer, capacity);
    } else {
        char* p = d + pos;
        // A text outside this buffer is not disturbed by moving the tail, so tail first, text
        // second is enough. The + 1 counts the terminating NUL as inside, because the moved tail
        // can overwrite it too.
        if (textCount == 0 || !StringDetail::Inside(text, d, d + oldSize + 1)) {
            if (count != textCount)
                MoveChars(p + textCount, p + count, tail);
            CopyChars(p, text, textCount);
        } else if (textCount <= count) {
            // The text moves first; the tail behind the replaced span is untouched.
            MoveChars(p, text, textCount);
            MoveChars(p + textCount, p + count, tail);
        } else {
            // The tail moves first; the part of the text that lay in it moved with it.
            MoveChars(p + textCount, p + count, tail);
            const size_type shift = textCount - count;
            if (text + textCount <= p + count) {
                MoveChars(p, text, textCount);
            } else if (text >= p + count) {
                MoveChars(p, text + shift, textCount);
            } else {
                // The text straddles the end of the replaced span, so only its rear part moved
                // with the tail. Replacing "bc" in "abcdef" by its own "cde": before is 1, the
                // tail move gives "abcddef", "c" comes from its old place and "de" from p + 3,
                // giving "acdedef".
                const size_type before = static_cast<size_type>(p + count - text);
                MoveChars(p, text, before);
                CopyChars(p + before, p + textCount, textCount - before);
            }
        }
        d[newSize] = '\0';
    }
    mSize = static_cast<uint32_t>(newSize);
    return Self();
}

template <class Derived, class Allocator>
Derived& BasicString<Derived, Allocator>::ReplaceFill(size_type pos, size_type count, size_type fillCount, char c)
{
    const size_type oldSize = mSize;
    if (fillCount > kMaxSize - (oldSize - count))
        StringDetail::ThrowTooLong();
    const size_type newSize = oldSize - count + fillCount;
    const size_type tail = oldSize - pos - count;
    char* d = Data();

    if (newSize > mCapacity) {
        const size_type capacity = GrowCapacity(newSize);
        char* buffer = Allocate(capacity);
        StringDetail::CopyChars(buffer, d, pos);
        std::memset(buffer + pos, c, fillCount);
        StringDetail::CopyChars(buffer + pos + fillCount, d + pos + count, tail);
        buffer[newSize] = '\0';
        SetHeap(buffer, capacity);
    } else {
        char* p = d + pos;
        // The tail moves before the fill is written; a fill longer than the replaced span would
        // otherwise overwrite it.
        if (count != fillCount)
            StringDetail::MoveChars(p + fillCount, p + count, tail);
        std::memset(p, c, fillCount);
        d[newSize] = '\0';
    }
    mSize = static_cast<uint32_t>(newSize);
    return Self();
}

template <class Derived, class Allocator>
Derived BasicString<Derived, Allocator>::Concat(std::string_view a, std::string_view b)
{
    if (b.size() > kMaxSize - a.size())
        StringDetail::ThrowTooLong();
    Derived result;
    // One reservation for the full length, so that neither append has to reallocate.
    result.reserve(a.size() + b.size());
    result.append(a.data(), a.size());
    result.append(b.data(), b.size());
    return result;
}

// The member bodies above are visible only here, so a further string type that uses them needs its
// own instantiation line.
template class BasicString<String, StringPoolAllocator>;
template class BasicString<DebugString, DebugStringAllocator>;
