// Descriptions of plain pointer types used as container elements and keys
// ("class InputMapper *", "void *"): the type name and the size of a pointer
// of this build, nothing else. Such elements are not stored by value in files.
#pragma once

#include "meta/MetaDescribe.h"

#include <cstddef>

namespace MetaNameDetail {

template <MetaNameText Pointee>
constexpr auto ComposePointerName()
{
    MetaNameText<Pointee.Length() + 3> out;
    for (size_t i = 0; i < Pointee.Length(); ++i)
        out.mText[i] = Pointee.mText[i];
    out.mText[Pointee.Length()] = ' ';
    out.mText[Pointee.Length() + 1] = '*';
    out.mText[Pointee.Length() + 2] = '\0';
    return out;
}

} // namespace MetaNameDetail

META_TYPE_NAME(void, "void");

template <class T>
struct MetaTypeName<T*> {
    static constexpr auto kName = MetaNameDetail::ComposePointerName<MetaTypeName<T>::kName>();
};

template <class T>
struct MetaClassDescriptionBuilder<T*> {
    static void Build(MetaClassDescription&) {}
};
