#include "meta/UIDDescriptions.h"

namespace {

// Set on member records by tool-side registrations; nothing here tests it.
constexpr uint32_t kMemberFlagToolSide = 0x20;

} // namespace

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
    META_MEMBER(members, UID::Owner, miUniqueID, kMemberFlagToolSide);
}
