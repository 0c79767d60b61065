/*
 * Builds the reflected description of Flags from plain-value functions and one member.
 */
#include "meta/Flags.h"

META_DEFINE_BUILDER(Flags)
{
    description.mpVTable = MetaPlainValueFunctions<Flags>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, Flags, mFlags, 0);
}
