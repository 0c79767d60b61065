// MetaTypeName<T>: the type name of every described type, spelled the way the
// stored name hashes were made: "class " or "struct " before class names,
// template arguments in full (default arguments included) separated by ","
// without blanks, a blank between two closing '>', namespaces kept with their
// "::". The compiler's own type information spells names differently, so the
// names come from this one trait: built-in types below, a macro for each
// described class or struct, and partial specialisations for templates that
// compose their arguments' names. Name hashes are stored in files, so a name
// here must never change.
#pragma once

#include "core/Long32.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// A name as a compile-time array of characters with its terminating NUL.
template <size_t N>
struct MetaNameText {
    char mText[N] = {};

    constexpr MetaNameText() = default;
    constexpr MetaNameText(const char (&text)[N])
    {
        for (size_t i = 0; i < N; ++i)
            mText[i] = text[i];
    }

    static constexpr size_t Length() { return N - 1; }
    constexpr const char* c_str() const { return mText; }
};

// No primary definition: a type without a name does not compile.
template <class T>
struct MetaTypeName;

namespace MetaNameDetail {

template <MetaNameText Head, MetaNameText... Args>
constexpr auto ComposeTemplateName()
{
    constexpr size_t count = sizeof...(Args);
    constexpr size_t argsLength = (size_t(0) + ... + Args.Length());
    constexpr char lastChars[] = {'\0', Args.mText[Args.Length() > 0 ? Args.Length() - 1 : 0]...};
    constexpr bool blank = lastChars[count] == '>';
    constexpr size_t length = Head.Length() + 1 + argsLength + (count > 0 ? count - 1 : 0) + (blank ? 1 : 0) + 1;

    MetaNameText<length + 1> out;
    size_t at = 0;
    for (size_t i = 0; i < Head.Length(); ++i)
        out.mText[at++] = Head.mText[i];
    out.mText[at++] = '<';
    size_t index = 0;
    auto append = [&](const auto& arg) {
        if (index++ > 0)
            out.mText[at++] = ',';
        for (size_t i = 0; i < arg.Length(); ++i)
            out.mText[at++] = arg.mText[i];
    };
    (append(Args), ...);
    if (blank)
        out.mText[at++] = ' ';
    out.mText[at++] = '>';
    out.mText[at] = '\0';
    return out;
}

} // namespace MetaNameDetail

// "Head<Arg1,Arg2 >": the name of a template instantiation from the template's
// name (with its keyword) and its arguments' names.
template <MetaNameText Head, MetaNameText... Args>
inline constexpr auto kMetaTemplateName = MetaNameDetail::ComposeTemplateName<Head, Args...>();

template <class T>
inline constexpr const char* kMetaTypeNameText = MetaTypeName<T>::kName.mText;

#define META_TYPE_NAME(Type, Text)                                  \
    template <>                                                     \
    struct MetaTypeName<Type> {                                     \
        static constexpr auto kName = MetaNameText(Text);           \
    }

// For types declared at global scope (or nested in one): the C++ spelling
// with its keyword, as in META_CLASS_NAME(String) or
// META_STRUCT_NAME(TextBuffer::Line). Use at global scope.
#define META_CLASS_NAME(Type) META_TYPE_NAME(Type, "class " #Type)
#define META_STRUCT_NAME(Type) META_TYPE_NAME(Type, "struct " #Type)

META_TYPE_NAME(bool, "bool");
META_TYPE_NAME(char, "char");
META_TYPE_NAME(unsigned char, "unsigned char");
META_TYPE_NAME(short, "short");
META_TYPE_NAME(unsigned short, "unsigned short");
META_TYPE_NAME(int, "int");
META_TYPE_NAME(unsigned int, "unsigned int");
META_TYPE_NAME(Long32, "long");
META_TYPE_NAME(ULong32, "unsigned long");
META_TYPE_NAME(int64_t, "__int64");
META_TYPE_NAME(uint64_t, "unsigned __int64");
META_TYPE_NAME(float, "float");
META_TYPE_NAME(double, "double");

class String;
class DebugString;
class Symbol;
class ContainerInterface;
struct EnumBase;
class SerializedVersionInfo;

META_CLASS_NAME(String);
META_CLASS_NAME(DebugString);
META_CLASS_NAME(Symbol);
META_CLASS_NAME(ContainerInterface);
META_STRUCT_NAME(EnumBase);
META_CLASS_NAME(SerializedVersionInfo);

template <class T>
struct MetaTypeName<std::less<T>> {
    static constexpr auto kName = kMetaTemplateName<"struct std::less", MetaTypeName<T>::kName>;
};

// The core containers.
template <class T>
class DCArray;
template <class K, class V, class Less>
class Map;
template <class T, class Less>
class Set;
template <class T>
class Deque;
template <class T>
class List;

template <class T>
struct MetaTypeName<DCArray<T>> {
    static constexpr auto kName = kMetaTemplateName<"class DCArray", MetaTypeName<T>::kName>;
};

template <class K, class V, class Less>
struct MetaTypeName<Map<K, V, Less>> {
    static constexpr auto kName =
        kMetaTemplateName<"class Map", MetaTypeName<K>::kName, MetaTypeName<V>::kName, MetaTypeName<Less>::kName>;
};

template <class T, class Less>
struct MetaTypeName<Set<T, Less>> {
    static constexpr auto kName = kMetaTemplateName<"class Set", MetaTypeName<T>::kName, MetaTypeName<Less>::kName>;
};

template <class T>
struct MetaTypeName<Deque<T>> {
    static constexpr auto kName = kMetaTemplateName<"class Deque", MetaTypeName<T>::kName>;
};

template <class T>
struct MetaTypeName<List<T>> {
    static constexpr auto kName = kMetaTemplateName<"class List", MetaTypeName<T>::kName>;
};
