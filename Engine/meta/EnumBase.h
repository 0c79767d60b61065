// EnumBase: the base of every reflected enumeration. An enumeration type
// derives from it and keeps its 32-bit value at the start of the object, where
// the default conversion into an int reads it.
#pragma once

struct EnumBase {};
