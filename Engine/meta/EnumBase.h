// EnumBase: the base of every reflected enumeration. An enumeration type
// derives from it and keeps its 32-bit value at the start of the object, where
// the default conversion into an int reads it.
#pragma once

#include "meta/MetaOperation.h"

#include <string_view>

struct MetaEnumDescription;

struct EnumBase {
    // The value record of an enumeration class named exactly so (letters and
    // length); null when there is none. Says nothing.
    static const MetaEnumDescription* FindValueName(const MetaClassDescription* type, std::string_view name);


    // The operations an enumeration class installs (meta/MetaEnumClass.h).
    // From an int: the int becomes the value; anything else goes to the
    // default conversion.
    static MetaOpResult MetaOperation_ConvertFrom(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData);
    // Text through the value names of the description's first member, exact
    // letters and length. A name or value without a record is logged with the
    // class's own name (without its enclosing class) and leaves both the value
    // and the text untouched.
    static MetaOpResult MetaOperation_FromString(void* object, MetaClassDescription* type,
                                                 MetaMemberDescription* member, void* userData);
    static MetaOpResult MetaOperation_ToString(void* object, MetaClassDescription* type,
                                               MetaMemberDescription* member, void* userData);
};
