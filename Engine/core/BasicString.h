// The byte string behind String and DebugString: the standard byte-string
// behaviour over a 16-byte inline buffer, with the memory source given by an
// allocator policy (static Allocate(bytes) / Deallocate(pointer, bytes)).
// Derived is the concrete string type, so every call returns that type.
//
// Layout: 16 bytes of inline characters or a heap pointer, then the size and
// the capacity as unsigned 32-bit values. Capacity 15 means the inline buffer
// is in use; a heap buffer always holds capacity + 1 bytes.
#pragma once

#include <cassert>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <type_traits>
#include <utility>

namespace StringDetail {

// std::out_of_range "invalid string position".
[[noreturn]] void ThrowInvalidPosition();
// std::length_error "string too long".
[[noreturn]] void ThrowTooLong();
// The allocator gave nothing: the process cannot go on.
[[noreturn]] void OutOfMemory(size_t bytes);

// Iterator overloads take their iterators as template parameters limited to
// the string's own pointer types, so a literal 0 given as a position does not
// also match an iterator overload.
template <class It>
concept CharPointer = std::is_same_v<It, char*> || std::is_same_v<It, const char*>;

// A null text is taken as the empty text.
inline std::string_view TextView(const char* text) noexcept
{
    // The pointer constructor of string_view measures the text up to its NUL, which is undefined
    // for a null pointer.
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// Three-way comparison of byte texts: the bytes both have, then the shorter
// first. Sizes are 32-bit, so their order needs none of the clamping a
// general difference would.
inline int CompareTexts(const char* a, size_t aSize, const char* b, size_t bSize) noexcept
{
    const size_t common = aSize < bSize ? aSize : bSize;
    if (common != 0) {
        if (const int order = __builtin_memcmp(a, b, common))
            return order;
    }
    // Gives 1, 0 or -1: "ab" against "abc" agrees on 2 bytes, then 0 - 1 = -1.
    return static_cast<int>(aSize > bSize) - static_cast<int>(aSize < bSize);
}

} // namespace StringDetail

// Holds its text either in the object or in one heap buffer that it owns, and picks between the
// two by the capacity alone. Between calls the size is at most the capacity and a NUL follows the
// last character, so c_str needs no work; the text itself may contain NULs. Most edits reduce to
// replacing a span by a text or by a repeated character, and both routines handle growth. An edit
// may move the characters, so pointers, views and iterators taken earlier must not be used after
// it.
template <class Derived, class Allocator>
class BasicString {
public:
    using traits_type = std::char_traits<char>;
    using value_type = char;
    using size_type = size_t;
    using difference_type = ptrdiff_t;
    using reference = char&;
    using const_reference = const char&;
    using pointer = char*;
    using const_pointer = const char*;
    using iterator = char*;
    using const_iterator = const char*;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // As a count it means "to the end", because Clamp cuts it to what is left; the searches return
    // it for no match.
    static constexpr size_type npos = static_cast<size_type>(-1);
    // 15 characters and the NUL fill the 16 bytes. The value also serves as a bit mask: or-ing a
    // size with it rounds the buffer, NUL included, to a multiple of 16 bytes, as 20 becomes 31.
    static constexpr size_type kInlineCapacity = 15;
    // Size and capacity are stored in 32 bits; capacity + 1 must still fit.
    static constexpr size_type kMaxSize = 0xFFFFFFFEu;

    // Construction.
    constexpr BasicString() noexcept = default;
    // Not explicit, so a char pointer converts to a string wherever one is expected; null gives
    // the empty string.
    BasicString(const char* text) { ConstructFromText(text); }
    // The member initializers have already made a valid empty inline string, which is what lets
    // this and the later constructors go through assign.
    BasicString(const char* text, size_type count) { assign(text, count); }
    BasicString(size_type count, char c) { assign(count, c); }
    BasicString(const BasicString& other) { ConstructCopy(other); }
    BasicString(const BasicString& other, size_type pos, size_type count = npos) { assign(other, pos, count); }
    // A new object owns no buffer yet, so the other's storage can be taken over without releasing
    // anything first.
    BasicString(BasicString&& other) noexcept { TakeFrom(other); }
    // The constraint keeps two plain integers, which are no iterators, from matching this
    // overload.
    template <std::input_iterator It>
    BasicString(It first, It last) { assign(first, last); }
    BasicString(std::initializer_list<char> list) { assign(list.begin(), list.size()); }
    // Explicit, unlike the pointer constructor: a view has to be turned into an owning copy by
    // name.
    explicit BasicString(std::string_view view) { assign(view.data(), view.size()); }
    ~BasicString()
    {
        // Inline characters live in the object itself, so only a heap buffer has to be given back.
        if (IsHeap())
            ReleaseBuffer();
    }

    // Assignment.
    Derived& operator=(const BasicString& other) { return assign(other); }
    Derived& operator=(BasicString&& other) noexcept
    {
        // Moving a string onto itself must change nothing; without the test ReleaseBuffer would
        // throw the text away before it is taken.
        if (this != &other) {
            ReleaseBuffer();
            TakeFrom(other);
        }
        return Self();
    }
    Derived& operator=(const char* text) { return assign(text); }
    Derived& operator=(char c) { return assign(1, c); }
    Derived& operator=(std::string_view view) { return assign(view); }
    Derived& operator=(std::initializer_list<char> list) { return assign(list); }

    // Replaces the whole present text. A buffer that is large enough is kept, and assigning a
    // string to itself works because ReplaceImpl accepts a text from its own buffer.
    Derived& assign(const BasicString& other) { return ReplaceImpl(0, mSize, other.data(), other.size()); }
    Derived& assign(const BasicString& other, size_type pos, size_type count = npos)
    {
        // The position refers to the other string and may equal its size, which assigns the empty
        // text; beyond that it throws and this string stays as it was.
        other.CheckPos(pos);
        return ReplaceImpl(0, mSize, other.data() + pos, other.Clamp(pos, count));
    }
    Derived& assign(BasicString&& other) noexcept { return *this = std::move(other); }
    Derived& assign(const char* text, size_type count) { return ReplaceImpl(0, mSize, text, count); }
    Derived& assign(const char* text) { return assign(StringDetail::TextView(text)); }
    Derived& assign(size_type count, char c) { return ReplaceFill(0, mSize, count, c); }
    // Goes through the iterator form of replace, so the range may also come from this string.
    template <std::input_iterator It>
    Derived& assign(It first, It last) { return replace(cbegin(), cend(), first, last); }
    Derived& assign(std::initializer_list<char> list) { return assign(list.begin(), list.size()); }
    Derived& assign(std::string_view view) { return assign(view.data(), view.size()); }

    // Element access. operator[] may read the terminating NUL at size().
    reference operator[](size_type pos) noexcept
    {
        assert(pos <= size());
        return Data()[pos];
    }
    const_reference operator[](size_type pos) const noexcept
    {
        assert(pos <= size());
        return Data()[pos];
    }
    reference at(size_type pos)
    {
        // Stricter than operator[]: the position of the NUL is refused too, and the test stays in
        // builds where assert is compiled out.
        if (pos >= mSize)
            StringDetail::ThrowInvalidPosition();
        return Data()[pos];
    }
    const_reference at(size_type pos) const
    {
        if (pos >= mSize)
            StringDetail::ThrowInvalidPosition();
        return Data()[pos];
    }
    // On an empty string both give the terminating NUL rather than reading
    // outside the buffer.
    reference front() noexcept { return Data()[0]; }
    const_reference front() const noexcept { return Data()[0]; }
    reference back() noexcept { return Data()[mSize != 0 ? mSize - 1 : 0]; }
    const_reference back() const noexcept { return Data()[mSize != 0 ? mSize - 1 : 0]; }
    // Characters may be changed through this pointer, but only the first size() of them; the NUL
    // behind them and the size belong to the class.
    char* data() noexcept { return Data(); }
    const char* data() const noexcept { return Data(); }
    const char* c_str() const noexcept { return Data(); }
    // Carries the stored size, so NULs within the text are kept. The view refers to this string's
    // characters and owns nothing.
    operator std::string_view() const noexcept { return std::string_view(Data(), mSize); }

    // Iterators.
    iterator begin() noexcept { return Data(); }
    const_iterator begin() const noexcept { return Data(); }
    const_iterator cbegin() const noexcept { return Data(); }
    iterator end() noexcept { return Data() + mSize; }
    const_iterator end() const noexcept { return Data() + mSize; }
    const_iterator cend() const noexcept { return Data() + mSize; }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator crbegin() const noexcept { return const_reverse_iterator(end()); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    const_reverse_iterator crend() const noexcept { return const_reverse_iterator(begin()); }

    // Capacity.
    bool empty() const noexcept { return mSize == 0; }
    size_type size() const noexcept { return mSize; }
    size_type length() const noexcept { return mSize; }
    static constexpr size_type max_size() noexcept { return kMaxSize; }
    size_type capacity() const noexcept { return mCapacity; }
    // Never shrinks: a count up to the present capacity, such as the default 0, does nothing. The
    // result may exceed the request; reserve(100) on an inline string gives 111. Above kMaxSize it
    // throws.
    void reserve(size_type count = 0);
    // Moves a text of at most 15 characters back into the object, and otherwise reallocates only
    // if the rounded size is below the present capacity.
    void shrink_to_fit();

    // Modifiers.
    void clear() noexcept
    {
        // Capacity and heap buffer stay as they are, so refilling the string to its former length
        // allocates nothing.
        mSize = 0;
        Data()[0] = '\0';
    }

    Derived& insert(size_type pos, const BasicString& text) { return insert(pos, text.data(), text.size()); }
    Derived& insert(size_type pos, const BasicString& text, size_type textPos, size_type count = npos)
    {
        // Both positions are checked before the edit, so a bad one throws with this string
        // unchanged. The inserted part may come from this string itself.
        CheckPos(pos);
        text.CheckPos(textPos);
        return ReplaceImpl(pos, 0, text.data() + textPos, text.Clamp(textPos, count));
    }
    Derived& insert(size_type pos, const char* text, size_type count)
    {
        CheckPos(pos);
        return ReplaceImpl(pos, 0, text, count);
    }
    Derived& insert(size_type pos, const char* text) { return insert(pos, StringDetail::TextView(text)); }
    Derived& insert(size_type pos, size_type count, char c)
    {
        CheckPos(pos);
        return ReplaceFill(pos, 0, count, c);
    }
    Derived& insert(size_type pos, std::string_view view) { return insert(pos, view.data(), view.size()); }
    // The size_type cast selects the overload with a count, which returns the iterator.
    template <StringDetail::CharPointer P>
    iterator insert(P where, char c) { return insert(where, size_type(1), c); }
    template <StringDetail::CharPointer P>
    iterator insert(P where, size_type count, char c)
    {
        // The offset is taken before the edit, since growth may move the characters to another
        // buffer; the returned iterator is built anew from it and points to the first inserted
        // character.
        size_type pos = IteratorPos(where);
        ReplaceFill(pos, 0, count, c);
        return begin() + pos;
    }
    template <StringDetail::CharPointer P, std::input_iterator It>
    iterator insert(P where, It first, It last)
    {
        size_type pos = IteratorPos(where);
        // An empty range at pos replaces nothing, which turns the replace into a pure insertion
        // and reuses its handling of the different iterator kinds.
        replace(cbegin() + pos, cbegin() + pos, first, last);
        return begin() + pos;
    }
    template <StringDetail::CharPointer P>
    iterator insert(P where, std::initializer_list<char> list) { return insert(where, list.begin(), list.end()); }

    // Without arguments it removes the whole text. The count is cut to what follows pos, and pos
    // equal to the size removes nothing. The capacity never changes here.
    Derived& erase(size_type pos = 0, size_type count = npos)
    {
        CheckPos(pos);
        return ReplaceImpl(pos, Clamp(pos, count), nullptr, 0);
    }
    template <StringDetail::CharPointer P>
    iterator erase(P where)
    {
        size_type pos = IteratorPos(where);
        // The end iterator has no character behind it, so erasing there removes nothing and
        // returns the end again.
        ReplaceImpl(pos, pos < mSize ? 1 : 0, nullptr, 0);
        return begin() + pos;
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    iterator erase(P first, Q last)
    {
        size_type pos = IteratorPos(first);
        size_type stop = IteratorPos(last);
        // A range whose end lies before its start counts as empty rather than wrapping to a huge
        // length.
        ReplaceImpl(pos, stop > pos ? stop - pos : 0, nullptr, 0);
        return begin() + pos;
    }

    void push_back(char c)
    {
        // With a free place the character and a new NUL are written directly; the NUL always fits,
        // as a buffer has one byte more than its capacity.
        if (mSize < mCapacity) {
            char* d = Data();
            d[mSize] = c;
            d[++mSize] = '\0';
        } else {
            // A full string grows here: at size and capacity 15 the sixteenth character moves the
            // text to a heap buffer of capacity 31.
            ReplaceFill(mSize, 0, 1, c);
        }
    }
    // Does nothing on an empty string.
    void pop_back() noexcept
    {
        if (mSize != 0)
            Data()[--mSize] = '\0';
    }

    Derived& append(const BasicString& text) { return append(text.data(), text.size()); }
    // Here pos and count select a part of the other text, not a place in this one.
    Derived& append(const BasicString& text, size_type pos, size_type count = npos)
    {
        text.CheckPos(pos);
        return append(text.data() + pos, text.Clamp(pos, count));
    }
    Derived& append(const char* text, size_type count)
    {
        // The size never exceeds the capacity, so the difference cannot wrap. It is the room left
        // without the NUL: size 10 of capacity 15 takes up to 5 more.
        if (count <= static_cast<size_type>(mCapacity - mSize)) {
            char* d = Data();
            // A text taken from this string ends at its size, before the destination.
            if (count != 0)
                std::memcpy(d + mSize, text, count);
            mSize += static_cast<uint32_t>(count);
            d[mSize] = '\0';
            return Self();
        }
        // Growth is left to the general replace, which keeps the old buffer until the text is
        // copied, so a string can be appended to itself.
        return ReplaceImpl(mSize, 0, text, count);
    }
    Derived& append(const char* text) { return append(StringDetail::TextView(text)); }
    Derived& append(size_type count, char c) { return ReplaceFill(mSize, 0, count, c); }
    // An empty range at the end makes the replace an append.
    template <std::input_iterator It>
    Derived& append(It first, It last) { return replace(cend(), cend(), first, last); }
    Derived& append(std::initializer_list<char> list) { return append(list.begin(), list.size()); }
    Derived& append(std::string_view view) { return append(view.data(), view.size()); }

    Derived& operator+=(const BasicString& text) { return append(text.data(), text.size()); }
    Derived& operator+=(const char* text) { return append(text); }
    Derived& operator+=(char c)
    {
        push_back(c);
        return Self();
    }
    Derived& operator+=(std::string_view view) { return append(view.data(), view.size()); }
    Derived& operator+=(std::initializer_list<char> list) { return append(list.begin(), list.size()); }

    Derived& replace(size_type pos, size_type count, const BasicString& text)
    {
        return replace(pos, count, text.data(), text.size());
    }
    Derived& replace(size_type pos, size_type count, const BasicString& text, size_type textPos,
                     size_type textCount = npos)
    {
        // Unlike the counts, which are cut to fit, the positions must lie within their strings;
        // either one beyond its size throws before anything changes.
        CheckPos(pos);
        text.CheckPos(textPos);
        return ReplaceImpl(pos, Clamp(pos, count), text.data() + textPos, text.Clamp(textPos, textCount));
    }
    Derived& replace(size_type pos, size_type count, const char* text, size_type textCount)
    {
        CheckPos(pos);
        return ReplaceImpl(pos, Clamp(pos, count), text, textCount);
    }
    Derived& replace(size_type pos, size_type count, const char* text)
    {
        return replace(pos, count, StringDetail::TextView(text));
    }
    // Replaces the span by fillCount copies of c; the two lengths are independent, so the string
    // may grow or shrink.
    Derived& replace(size_type pos, size_type count, size_type fillCount, char c)
    {
        CheckPos(pos);
        return ReplaceFill(pos, Clamp(pos, count), fillCount, c);
    }
    Derived& replace(size_type pos, size_type count, std::string_view view)
    {
        return replace(pos, count, view.data(), view.size());
    }
    // The iterator forms turn both ends into offsets first and clamp them, so they do not throw
    // for a position, unlike the forms that take an index.
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    Derived& replace(P first, Q last, const BasicString& text)
    {
        return ReplaceRange(first, last, text.data(), text.size());
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    Derived& replace(P first, Q last, const char* text, size_type count)
    {
        return ReplaceRange(first, last, text, count);
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    Derived& replace(P first, Q last, const char* text)
    {
        std::string_view view = StringDetail::TextView(text);
        return ReplaceRange(first, last, view.data(), view.size());
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    Derived& replace(P first, Q last, size_type fillCount, char c)
    {
        // A reversed range gives a span of 0, so the fill is inserted at pos and nothing is
        // removed.
        size_type pos = IteratorPos(first);
        size_type stop = IteratorPos(last);
        return ReplaceFill(pos, stop > pos ? stop - pos : 0, fillCount, c);
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    Derived& replace(P first, Q last, std::string_view view)
    {
        return ReplaceRange(first, last, view.data(), view.size());
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    Derived& replace(P first, Q last, std::initializer_list<char> list)
    {
        return ReplaceRange(first, last, list.begin(), list.size());
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q, std::input_iterator It>
    Derived& replace(P first, Q last, It sourceFirst, It sourceLast)
    {
        // Characters that lie in one block are passed on as pointer and length without a copy.
        // This holds for pieces of this string too, as ReplaceImpl sorts out the overlap.
        if constexpr (std::contiguous_iterator<It> &&
                      std::is_same_v<std::remove_cv_t<std::iter_value_t<It>>, char>) {
            return ReplaceRange(first, last, std::to_address(sourceFirst),
                                static_cast<size_type>(sourceLast - sourceFirst));
        } else {
            // Other iterators may walk this string itself: collect first.
            Derived collected;
            // Each element is converted to char, so a range of another element type is narrowed
            // one by one. A single-pass iterator works as well, because the length is known only
            // after the loop.
            for (; sourceFirst != sourceLast; ++sourceFirst)
                collected.push_back(static_cast<char>(*sourceFirst));
            return ReplaceRange(first, last, collected.data(), collected.size());
        }
    }

    // Returns the number of characters written, which may be below count, and adds no NUL. From a
    // text of 10, count 8 at pos 7 copies 3. The target must not overlap this string.
    size_type copy(char* dest, size_type count, size_type pos = 0) const
    {
        CheckPos(pos);
        count = Clamp(pos, count);
        if (count != 0)
            std::memcpy(dest, Data() + pos, count);
        return count;
    }

    void resize(size_type count) { resize(count, '\0'); }
    void resize(size_type count, char c)
    {
        // Growing fills the new places with c and may reallocate; shrinking only moves the end and
        // keeps the buffer.
        if (count > mSize) {
            ReplaceFill(mSize, 0, count - mSize, c);
        } else {
            mSize = static_cast<uint32_t>(count);
            Data()[count] = '\0';
        }
    }

    // Exchanges the raw representation, so nothing is allocated. Heap buffers change owner, while
    // inline characters are copied along with the union.
    void swap(BasicString& other) noexcept
    {
        std::swap(mStorage, other.mStorage);
        std::swap(mSize, other.mSize);
        std::swap(mCapacity, other.mCapacity);
    }
    // Found by argument-dependent lookup, so generic code that calls swap unqualified gets this
    // exchange instead of three moves.
    friend void swap(Derived& a, Derived& b) noexcept { a.swap(b); }

    // Search; same results as std::string.
    size_type find(const BasicString& text, size_type pos = 0) const noexcept { return View().find(text.View(), pos); }
    // The text is count bytes long whatever it contains, so a NUL can be searched for; no
    // terminator is needed.
    size_type find(const char* text, size_type pos, size_type count) const noexcept
    {
        return View().find(std::string_view(text, count), pos);
    }
    size_type find(const char* text, size_type pos = 0) const noexcept
    {
        return View().find(StringDetail::TextView(text), pos);
    }
    size_type find(char c, size_type pos = 0) const noexcept { return View().find(c, pos); }
    size_type find(std::string_view view, size_type pos = 0) const noexcept { return View().find(view, pos); }

    // pos limits where a match may start, not where it ends; npos allows the last possible place.
    // In "abcabc", rfind("bc", 3) gives 1.
    size_type rfind(const BasicString& text, size_type pos = npos) const noexcept
    {
        return View().rfind(text.View(), pos);
    }
    size_type rfind(const char* text, size_type pos, size_type count) const noexcept
    {
        return View().rfind(std::string_view(text, count), pos);
    }
    size_type rfind(const char* text, size_type pos = npos) const noexcept
    {
        return View().rfind(StringDetail::TextView(text), pos);
    }
    size_type rfind(char c, size_type pos = npos) const noexcept { return View().rfind(c, pos); }
    size_type rfind(std::string_view view, size_type pos = npos) const noexcept { return View().rfind(view, pos); }

    // The argument is a set of single characters, not a text to match as a whole: in "key=val",
    // the set "=:" gives 3. An empty set finds nothing.
    size_type find_first_of(const BasicString& set, size_type pos = 0) const noexcept
    {
        return View().find_first_of(set.View(), pos);
    }
    size_type find_first_of(const char* set, size_type pos, size_type count) const noexcept
    {
        return View().find_first_of(std::string_view(set, count), pos);
    }
    size_type find_first_of(const char* set, size_type pos = 0) const noexcept
    {
        return View().find_first_of(StringDetail::TextView(set), pos);
    }
    size_type find_first_of(char c, size_type pos = 0) const noexcept { return View().find_first_of(c, pos); }
    size_type find_first_of(std::string_view set, size_type pos = 0) const noexcept
    {
        return View().find_first_of(set, pos);
    }

    // Searches backwards from pos, that character included, so the default starts at the last one.
    size_type find_last_of(const BasicString& set, size_type pos = npos) const noexcept
    {
        return View().find_last_of(set.View(), pos);
    }
    size_type find_last_of(const char* set, size_type pos, size_type count) const noexcept
    {
        return View().find_last_of(std::string_view(set, count), pos);
    }
    size_type find_last_of(const char* set, size_type pos = npos) const noexcept
    {
        return View().find_last_of(StringDetail::TextView(set), pos);
    }
    size_type find_last_of(char c, size_type pos = npos) const noexcept { return View().find_last_of(c, pos); }
    size_type find_last_of(std::string_view set, size_type pos = npos) const noexcept
    {
        return View().find_last_of(set, pos);
    }

    // First character outside the set, as for skipping leading blanks. npos means that no
    // character from pos on lies outside it; with an empty set the character at pos itself
    // matches.
    size_type find_first_not_of(const BasicString& set, size_type pos = 0) const noexcept
    {
        return View().find_first_not_of(set.View(), pos);
    }
    size_type find_first_not_of(const char* set, size_type pos, size_type count) const noexcept
    {
        return View().find_first_not_of(std::string_view(set, count), pos);
    }
    size_type find_first_not_of(const char* set, size_type pos = 0) const noexcept
    {
        return View().find_first_not_of(StringDetail::TextView(set), pos);
    }
    size_type find_first_not_of(char c, size_type pos = 0) const noexcept
    {
        return View().find_first_not_of(c, pos);
    }
    size_type find_first_not_of(std::string_view set, size_type pos = 0) const noexcept
    {
        return View().find_first_not_of(set, pos);
    }

    // Last character outside the set at or before pos. Adding 1 to the result gives the length
    // without trailing set characters, and npos + 1 wraps to 0 for a text made of nothing else.
    size_type find_last_not_of(const BasicString& set, size_type pos = npos) const noexcept
    {
        return View().find_last_not_of(set.View(), pos);
    }
    size_type find_last_not_of(const char* set, size_type pos, size_type count) const noexcept
    {
        return View().find_last_not_of(std::string_view(set, count), pos);
    }
    size_type find_last_not_of(const char* set, size_type pos = npos) const noexcept
    {
        return View().find_last_not_of(StringDetail::TextView(set), pos);
    }
    size_type find_last_not_of(char c, size_type pos = npos) const noexcept
    {
        return View().find_last_not_of(c, pos);
    }
    size_type find_last_not_of(std::string_view set, size_type pos = npos) const noexcept
    {
        return View().find_last_not_of(set, pos);
    }

    // Byte-wise comparison (bytes as unsigned values), then the shorter first.
    int compare(const BasicString& other) const noexcept
    {
        return StringDetail::CompareTexts(Data(), mSize, other.Data(), other.mSize);
    }
    // Compares only the chosen part of this string, with its count cut to the text; a pos beyond
    // the size throws, hence no noexcept here.
    int compare(size_type pos, size_type count, const BasicString& other) const
    {
        return Sub(pos, count).compare(other.View());
    }
    int compare(size_type pos, size_type count, const BasicString& other, size_type otherPos,
                size_type otherCount = npos) const
    {
        // Both parts are checked and cut, each against its own string, before they are compared.
        return Sub(pos, count).compare(other.Sub(otherPos, otherCount));
    }
    // The other text ends at its first NUL, while this string counts in full; callers should rely
    // on the sign of the result only.
    int compare(const char* text) const noexcept { return View().compare(StringDetail::TextView(text)); }
    int compare(size_type pos, size_type count, const char* text) const
    {
        return Sub(pos, count).compare(StringDetail::TextView(text));
    }
    int compare(size_type pos, size_type count, const char* text, size_type textCount) const
    {
        return Sub(pos, count).compare(std::string_view(text, textCount));
    }
    int compare(std::string_view view) const noexcept { return View().compare(view); }
    int compare(size_type pos, size_type count, std::string_view view) const
    {
        return Sub(pos, count).compare(view);
    }

    Derived substr(size_type pos = 0, size_type count = npos) const
    {
        // A pos equal to the size gives an empty string, a larger one throws. The view is only a
        // step on the way; the result holds its own copy.
        std::string_view part = Sub(pos, count);
        return Derived(part.data(), part.size());
    }

    // Comparison operators: hidden friends, found through the string types.
    friend bool operator==(const Derived& a, const Derived& b) noexcept { return a.View() == b.View(); }
    // Null equals the empty string. A string with a NUL inside never equals a C text, since the C
    // text stops there and is shorter.
    friend bool operator==(const Derived& a, const char* b) noexcept
    {
        return a.View() == StringDetail::TextView(b);
    }
    friend bool operator==(const Derived& a, std::string_view b) noexcept { return a.View() == b; }
    // Comparing the int with 0 turns its sign into an ordering; the language derives <, <=, > and
    // >= from this one operator.
    friend std::strong_ordering operator<=>(const Derived& a, const Derived& b) noexcept
    {
        return StringDetail::CompareTexts(a.Data(), a.mSize, b.Data(), b.mSize) <=> 0;
    }
    friend std::strong_ordering operator<=>(const Derived& a, const char* b) noexcept
    {
        return a.View().compare(StringDetail::TextView(b)) <=> 0;
    }
    friend std::strong_ordering operator<=>(const Derived& a, std::string_view b) noexcept
    {
        return a.View().compare(b) <=> 0;
    }

    // Concatenation.
    friend Derived operator+(const Derived& a, const Derived& b) { return Concat(a.View(), b.View()); }
    // With no temporary operand to reuse, the result is a new string built by Concat; a null text
    // adds nothing.
    friend Derived operator+(const Derived& a, const char* b) { return Concat(a.View(), StringDetail::TextView(b)); }
    friend Derived operator+(const char* a, const Derived& b) { return Concat(StringDetail::TextView(a), b.View()); }
    // The view covers the by-value parameter, which lives until Concat has copied it.
    friend Derived operator+(const Derived& a, char b) { return Concat(a.View(), std::string_view(&b, 1)); }
    friend Derived operator+(char a, const Derived& b) { return Concat(std::string_view(&a, 1), b.View()); }
    // A temporary left operand is extended and its buffer moved into the result, so a chain such
    // as a + b + c goes on filling one string instead of copying at each step.
    friend Derived operator+(Derived&& a, const Derived& b) { return std::move(a.append(b)); }
    friend Derived operator+(Derived&& a, const char* b) { return std::move(a.append(b)); }
    friend Derived operator+(Derived&& a, char b) { return std::move(a += b); }
    // Here the temporary is on the right, so the left text is inserted in front of it; its
    // characters shift, but its buffer is reused when large enough.
    friend Derived operator+(const Derived& a, Derived&& b) { return std::move(b.insert(0, a)); }
    // With two temporaries the left one is reused; without this overload the call would match both
    // forms above equally well and be ambiguous.
    friend Derived operator+(Derived&& a, Derived&& b) { return std::move(a.append(b)); }
    friend Derived operator+(const char* a, Derived&& b) { return std::move(b.insert(0, a)); }
    // The casts spell out position 0 and count 1 in the types of the fill overload.
    friend Derived operator+(char a, Derived&& b) { return std::move(b.insert(size_type(0), size_type(1), a)); }

private:
    // Both members share the same bytes, so writing one destroys the other; a pointer or text
    // still needed has to be saved first. The initializer makes the inline buffer the live member,
    // zeroed and thus an empty text.
    union Storage {
        char mBuf[kInlineCapacity + 1] = {};
        char* mpHeap;
    };

    // Valid because Derived is the class that derives from this very instantiation; this lets the
    // shared code return the concrete type.
    Derived& Self() noexcept { return static_cast<Derived&>(*this); }
    // A heap buffer must have a capacity above 15. GrowCapacity ensures it, since its result for
    // 16 or more is at least 16.
    bool IsHeap() const noexcept { return mCapacity > kInlineCapacity; }
    char* Data() noexcept { return IsHeap() ? mStorage.mpHeap : mStorage.mBuf; }
    const char* Data() const noexcept { return IsHeap() ? mStorage.mpHeap : mStorage.mBuf; }
    std::string_view View() const noexcept { return std::string_view(Data(), mSize); }

    // Lets pos equal to the size pass, as the place behind the last character is valid for
    // inserting and for empty parts.
    void CheckPos(size_type pos) const
    {
        if (pos > mSize)
            StringDetail::ThrowInvalidPosition();
    }
    // Requires pos within the size, or the difference wraps; callers run CheckPos or IteratorPos
    // first. Size 10, pos 7 and npos give 3. Comparing against the rest avoids pos + count, which
    // could overflow.
    size_type Clamp(size_type pos, size_type count) const noexcept
    {
        return count < mSize - pos ? count : mSize - pos;
    }
    std::string_view Sub(size_type pos, size_type count) const
    {
        // The check has to come before Clamp, which relies on it.
        CheckPos(pos);
        return std::string_view(Data() + pos, Clamp(pos, count));
    }
    // Iterators outside the string are clamped to its end.
    template <StringDetail::CharPointer P>
    size_type IteratorPos(P where) const noexcept
    {
        // A pointer before the text gives a negative distance that becomes a huge unsigned value,
        // so the single comparison catches both sides.
        size_type pos = static_cast<size_type>(where - Data());
        return pos < mSize ? pos : mSize;
    }
    template <StringDetail::CharPointer P, StringDetail::CharPointer Q>
    Derived& ReplaceRange(P first, Q last, const char* text, size_type count)
    {
        // Both offsets are taken while the iterators are still valid; a reversed range becomes an
        // insertion at pos.
        size_type pos = IteratorPos(first);
        size_type stop = IteratorPos(last);
        return ReplaceImpl(pos, stop > pos ? stop - pos : 0, text, count);
    }

    // Joins two texts in a new string, which neither view can refer to; throws if the sum of the
    // lengths is above kMaxSize.
    static Derived Concat(std::string_view a, std::string_view b);

    void ConstructFromText(const char* text) { assign(StringDetail::TextView(text)); }
    // The same result as assigning the other's text to an empty string (a
    // heap buffer of capacity size | 15), without the general replace.
    void ConstructCopy(const BasicString& other)
    {
        // Copying the whole union copies the characters with their NUL. The capacity needs no
        // change, as a new object already has 15.
        if (!other.IsHeap()) {
            mStorage = other.mStorage;
            mSize = other.mSize;
            return;
        }
        const size_type size = other.mSize;
        // A short text in a large heap buffer, as left by clear or erase, goes back inline; the
        // source's spare capacity is not copied.
        if (size <= kInlineCapacity) {
            std::memcpy(mStorage.mBuf, other.mStorage.mpHeap, size + 1);
        } else {
            // Size 20 gives capacity 31. Only sizes whose rounded value no longer fits the limit
            // get an exact buffer.
            const size_type capacity = (size | kInlineCapacity) > kMaxSize ? size : size | kInlineCapacity;
            char* buffer = Allocate(capacity);
            std::memcpy(buffer, other.mStorage.mpHeap, size + 1);
            mStorage.mpHeap = buffer;
            mCapacity = static_cast<uint32_t>(capacity);
        }
        mSize = static_cast<uint32_t>(size);
    }

    // Replaces count characters at pos (both already within the string) by
    // textCount characters of text, which may lie inside this string.
    Derived& ReplaceImpl(size_type pos, size_type count, const char* text, size_type textCount);
    // Same preconditions as ReplaceImpl. The character comes by value, so the edit cannot
    // overwrite its own source.
    Derived& ReplaceFill(size_type pos, size_type count, size_type fillCount, char c);

    size_type GrowCapacity(size_type needed) const noexcept;
    // Takes the capacity without the NUL and requests one byte more. It does not return on
    // failure, so callers use the result untested.
    static char* Allocate(size_type capacity);
    // Needs the capacity the buffer was allocated with, since the allocator is told the byte count
    // again.
    static void Deallocate(char* buffer, size_type capacity) noexcept;
    // Moves the text with its NUL to a new heap buffer; newCapacity must be above 15 and not below
    // the size.
    void Reallocate(size_type newCapacity);
    // Takes ownership of the buffer and frees the old one, so everything needed from the old text
    // must be copied beforehand. The size is left to the caller.
    void SetHeap(char* buffer, size_type capacity) noexcept;
    // Overwrites this string's storage without freeing it; a heap buffer of its own has to be
    // released first.
    void TakeFrom(BasicString& other) noexcept;
    // Ends as an empty inline string that can be used again, not merely as a destroyed one.
    void ReleaseBuffer() noexcept;

    Storage mStorage;
    uint32_t mSize = 0;
    // Characters that fit without the NUL. It also tells which union member is live, so it must
    // change in step with mStorage.
    uint32_t mCapacity = kInlineCapacity;
};
