/*
 * Builds the descriptions of three criteria enumerations, pairing each enumerator with the name it
 * is known by. The tables are written by hand, so a new enumerator must be added here as well as
 * in the header.
 */
#include "dialog/DlgCriteriaEnums.h"

#include "meta/MetaEnumClass.h"

// Described on first use: no step of the start-up order names them.
META_DEFINE_BUILDER(DlgCriteriaEnumTestT)
{
    // The named values start at 1. A default-constructed object holds 0, which has no name in this
    // table; the two tables below are alike in this.
    static const MetaEnumName kNames[] = {
        {"eRequired", DlgCriteriaEnumTestT::eRequired},
        {"eForbidden", DlgCriteriaEnumTestT::eForbidden},
    };
    MetaDescribeEnumClass<DlgCriteriaEnumTestT>(description, kNames);
}

META_DEFINE_BUILDER(DlgCriteriaEnumThresholdT)
{
    static const MetaEnumName kNames[] = {
        {"eAny", DlgCriteriaEnumThresholdT::eAny},
        {"eAll", DlgCriteriaEnumThresholdT::eAll},
    };
    MetaDescribeEnumClass<DlgCriteriaEnumThresholdT>(description, kNames);
}

META_DEFINE_BUILDER(DlgCriteriaEnumDefaultResultT)
{
    static const MetaEnumName kNames[] = {
        {"eDefaultToPass", DlgCriteriaEnumDefaultResultT::eDefaultToPass},
        {"eDefaultToNotPass", DlgCriteriaEnumDefaultResultT::eDefaultToNotPass},
    };
    MetaDescribeEnumClass<DlgCriteriaEnumDefaultResultT>(description, kNames);
}
