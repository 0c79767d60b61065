/*
 * Describes the two unique-id bases with polymorphic function tables and one id member each; the
 * owner's id carries the tool-side flag.
 */
#include "meta/UIDDescriptions.h"

META_DEFINE_BUILDER(UID::Generator)
{
    description.mpVTable = MetaPolymorphicFunctions<UID::Generator>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, UID::Generator, miNextUniqueID, 0);
}

META_DEFINE_BUILDER(UID::Owner)
{
    description.mpVTable = MetaPolymorphicFunctions<UID::Owner>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, UID::Owner, miUniqueID, eMemberFlag_ToolSide);
}
