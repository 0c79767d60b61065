#include "meta/StringFilter.h"

#include "meta/ContainerDescriptions.h"

// No operations: the filter stores, compares and copies as its set.
META_DEFINE_BUILDER(StringFilter)
{
    description.mpVTable = MetaObjectFunctions<StringFilter>::Table();
    MetaMemberList members(description);
    META_MEMBER(members, StringFilter, mFilterStrings, 0);
}
