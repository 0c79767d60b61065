// The enumeration classes of a dialog node's criteria, registered as
// "DlgNodeCriteria::EnumTestT", "DlgNodeCriteria::EnumThresholdT" and
// "DlgNodeCriteria::EnumDefaultResultT". They stand on their own so that
// stored criteria and scripts can name their values before the criteria
// class itself takes them in.
#pragma once

#include "meta/EnumBase.h"
#include "meta/MetaDescribe.h"

#include <cstdint>

struct DlgCriteriaEnumTestT : EnumBase {
    enum : int32_t {
        eRequired = 1,
        eForbidden = 2,
    };

    int32_t mVal = 0;
};

struct DlgCriteriaEnumThresholdT : EnumBase {
    enum : int32_t {
        eAny = 1,
        eAll = 2,
    };

    int32_t mVal = 0;
};

struct DlgCriteriaEnumDefaultResultT : EnumBase {
    enum : int32_t {
        eDefaultToPass = 1,
        eDefaultToNotPass = 2,
    };

    int32_t mVal = 0;
};

META_TYPE_NAME(DlgCriteriaEnumTestT, "struct DlgNodeCriteria::EnumTestT");
META_TYPE_NAME(DlgCriteriaEnumThresholdT, "struct DlgNodeCriteria::EnumThresholdT");
META_TYPE_NAME(DlgCriteriaEnumDefaultResultT, "struct DlgNodeCriteria::EnumDefaultResultT");
META_DECLARE_BUILDER(DlgCriteriaEnumTestT);
META_DECLARE_BUILDER(DlgCriteriaEnumThresholdT);
META_DECLARE_BUILDER(DlgCriteriaEnumDefaultResultT);
