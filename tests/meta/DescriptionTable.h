// One row per described type: what its description must hold (name, flags,
// extension, size, members in order with their types and flags, operation
// ids), checked by one loop, so a table of types reads as the design's table.
#pragma once

#include "meta/MetaClassDescription.h"
#include "meta/MetaDefaults.h"
#include "meta/MetaDescribe.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace DescriptionTable {

using Getter = MetaClassDescription* (*)();

template <class T>
MetaClassDescription* TypeOf()
{
    return MetaClassDescriptionStore<T>::Get();
}

struct Member {
    const char* mName;
    Getter mType;
    uint32_t mFlags;
};

struct Row {
    Getter mType;
    const char* mCleanName;
    uint32_t mFlags; // besides the initialised flag
    const char* mExt; // null for none
    uint32_t mSize;
    std::vector<Member> mMembers;
    std::vector<int32_t> mOperations; // exactly these ids
};

// Every id an operation record may carry.
inline std::vector<int32_t> InstalledIds(MetaClassDescription* type)
{
    std::vector<int32_t> ids;
    for (MetaOperationRecord* r = type->mpFirstOperation; r != nullptr; r = r->mpNext)
        if (r->mpOpFn != nullptr)
            ids.push_back(r->mId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

inline void Check(const Row& row)
{
    MetaClassDescription* type = row.mType();
    SCOPED_TRACE(row.mCleanName);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(std::string(type->GetCleanTypeName().c_str()), row.mCleanName);
    EXPECT_EQ(type->mFlags & ~uint32_t(eMetaFlag_Initialized), row.mFlags);
    EXPECT_EQ(std::string(type->mpExt != nullptr ? type->mpExt : ""), row.mExt != nullptr ? row.mExt : "");
    EXPECT_EQ(type->mClassSize, row.mSize);

    MetaMemberDescription* member = type->mpFirstMember;
    for (const Member& e : row.mMembers) {
        ASSERT_NE(member, nullptr) << "missing " << e.mName;
        EXPECT_STREQ(member->mpName, e.mName);
        EXPECT_EQ(member->GetMemberTypeDescription(), e.mType()) << e.mName;
        EXPECT_EQ(member->mFlags & ~uint32_t(eMemberFlag_TypeResolved), e.mFlags) << e.mName;
        member = member->mpNextMember;
    }
    EXPECT_EQ(member, nullptr) << "more members than listed";

    std::vector<int32_t> expected = row.mOperations;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(InstalledIds(type), expected);
}

// The pieces every container description has.
inline const std::vector<int32_t> kArrayOperations = {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence,
                                                      eMetaOpFromString, eMetaOpToString};
inline const Member kContainerBase{"Baseclass_ContainerInterface", &TypeOf<ContainerInterface>,
                                   eMemberFlag_BaseClass};
inline const Member kSize{"mSize", &TypeOf<int>, 0};
inline const Member kCapacity{"mCapacity", &TypeOf<int>, 0};

// The object through its description's serialize.
template <class T>
MetaOpResult Serialize(T& object, MetaStream& stream)
{
    return Meta::PerformOperation(&object, TypeOf<T>(), nullptr, eMetaOpSerialize, &stream);
}

// What the object's serialize writes into a fresh memory stream.
template <class T>
MetaTest::Bytes Written(T& object, MetaStream& out)
{
    out.OpenMemory("out.dat", eMetaStream_Write);
    EXPECT_EQ(Serialize(object, out), eMetaOpSuccess);
    return MetaTest::WrittenBytes(out);
}

} // namespace DescriptionTable
