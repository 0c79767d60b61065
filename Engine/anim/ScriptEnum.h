// A script enumeration value, held as the text of its current value. Keyed
// and mixed as that text; stored as its one String member.
#pragma once

#include "core/String.h"
#include "meta/MetaDescribe.h"

class ScriptEnum {
public:
    bool operator==(const ScriptEnum& other) const { return mCurValue == other.mCurValue; }

    // Called when a script declares an enumeration type: ScriptEnum's own
    // description and the declared one each get the operations of script
    // enumeration values (equivalence, to and from text, the mixer, the
    // computed value); ScriptEnum's is marked as having run-time kin.
    static void InstallMetaOperations(MetaClassDescription* declared);
    // ScriptEnum's own description as before any declaration: without the
    // operations and the mark (a test process starts each case afresh).
    static void ForgetDeclarations();

    String mCurValue;
};

static_assert(sizeof(ScriptEnum) == sizeof(String), "a ScriptEnum is laid out as its String");

META_CLASS_NAME(ScriptEnum);
META_DECLARE_BUILDER(ScriptEnum);
