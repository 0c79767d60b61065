// A script enumeration value, held as the text of its current value. Keyed
// and mixed as that text; stored as its one String member.
#pragma once

#include "core/String.h"
#include "meta/MetaDescribe.h"

class ScriptEnum {
public:
    bool operator==(const ScriptEnum& other) const { return mCurValue == other.mCurValue; }

    String mCurValue;
};

static_assert(sizeof(ScriptEnum) == sizeof(String), "a ScriptEnum is laid out as its String");

META_CLASS_NAME(ScriptEnum);
META_DECLARE_BUILDER(ScriptEnum);
