#include "anim/ScriptEnum.h"

// The layout and table of String; no operations of its own, so it is stored,
// compared and copied as its member.
META_DEFINE_BUILDER(ScriptEnum)
{
    description.mpVTable = MetaObjectFunctions<String>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, ScriptEnum, mCurValue, 0);
}
