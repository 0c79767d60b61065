#include "MetaTestSupport.h"
#include "MetaTestTypes.h"

#include "meta/SerializedVersionInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// A type name with the characters a file name cannot hold.
struct VersionNamed {
    int mA = 0;
};
META_TYPE_NAME(VersionNamed, "struct VersionTest::Named<class String>");
META_DECLARE_BUILDER(VersionNamed);
META_DEFINE_BUILDER(VersionNamed)
{
    MetaMemberList members(description);
    META_MEMBER(members, VersionNamed, mA, 0);
}

namespace {

using VersionInfoTest = MetaTest::Fixture;

uint32_t VersionOf(MetaClassDescription* type)
{
    return type->GetSerializedVersionInfo()->mVersionCrc;
}

// The version CRC written out: the four flag bytes, then per serialised member
// its name and its type's version CRC, least significant byte first.
struct ReferenceVersion {
    explicit ReferenceVersion(bool blocked)
    {
        const uint8_t flags[4] = {uint8_t(blocked ? 0xFF : 0), uint8_t(blocked ? 0xFF : 0),
                                  uint8_t(blocked ? 0xFF : 0), uint8_t(blocked ? 0xFF : 0)};
        mCrc = MetaTest::ReferenceCrc32(0, flags, 4);
    }
    ReferenceVersion& Member(const char* name, uint32_t memberVersion)
    {
        mCrc = MetaTest::ReferenceCrc32(mCrc, name, std::strlen(name));
        const uint8_t bytes[4] = {uint8_t(memberVersion), uint8_t(memberVersion >> 8), uint8_t(memberVersion >> 16),
                                  uint8_t(memberVersion >> 24)};
        mCrc = MetaTest::ReferenceCrc32(mCrc, bytes, 4);
        return *this;
    }
    uint32_t mCrc;
};

// Descriptions made by hand, to vary one thing at a time. They live as long
// as the process-wide list of descriptions that links them: a repeated test
// finds them there (linking one twice would make the list a loop); after
// Meta::Shutdown has zeroed them they are made again.
struct HandMade {
    MetaClassDescription mType{};
    MetaMemberDescription mMembers[2]{};

    void Make(const char* name, uint32_t flags, const char* firstMember, MetaClassDescription* (*secondType)())
    {
        if (mType.IsInitialized())
            return;
        mType.mFlags = flags;
        mType.Initialize(name);
        MetaMemberList list(mType);
        list.Add<int>(mMembers[0], firstMember, 0, 0);
        list.Add(mMembers[1], "mSecond", 8, 0, secondType);
    }
};

} // namespace

TEST_F(VersionInfoTest, BuiltFromTheLayout)
{
    uint32_t intVersion = ReferenceVersion(false).mCrc;
    uint32_t stringVersion = ReferenceVersion(true).mCrc;
    EXPECT_EQ(VersionOf(Describe<int>()), intVersion);
    EXPECT_EQ(VersionOf(Describe<String>()), stringVersion);

    MetaClassDescription* type = Describe<TestLayoutA>();
    SerializedVersionInfo* info = type->GetSerializedVersionInfo();
    EXPECT_EQ(type->GetSerializedVersionInfo(), info);
    EXPECT_TRUE(info->mFileName.empty());
    EXPECT_EQ(info->mTypeSymbolCrc, MetaTest::ReferenceNameCrc("TestLayoutA"));
    EXPECT_EQ(info->mSize, sizeof(TestLayoutA));
    EXPECT_TRUE(info->mbBlocked);
    EXPECT_EQ(info->mVersionCrc, ReferenceVersion(true).Member("mCount", intVersion).Member("mLabel", stringVersion).mCrc);

    ASSERT_EQ(info->mMembers.GetSize(), 2);
    const SerializedVersionInfo::MemberDesc& count = info->mMembers[0];
    EXPECT_EQ(std::string(count.mName.c_str()), "mCount");
    EXPECT_EQ(count.mTypeSymbolCrc, MetaTest::ReferenceNameCrc("int"));
    EXPECT_FALSE(count.mbBlocked);
    EXPECT_EQ(count.mSize, 4u);
    EXPECT_EQ(count.mVersionCrc, intVersion);
    const SerializedVersionInfo::MemberDesc& label = info->mMembers[1];
    EXPECT_EQ(std::string(label.mName.c_str()), "mLabel");
    EXPECT_TRUE(label.mbBlocked);
    EXPECT_EQ(label.mVersionCrc, stringVersion);

    // A nested type enters with its own version CRC.
    EXPECT_EQ(VersionOf(Describe<TestLayoutOuter>()), ReferenceVersion(true).Member("mA", info->mVersionCrc).mCrc);
}

TEST_F(VersionInfoTest, WhatChangesTheVersion)
{
    uint32_t a = VersionOf(Describe<TestLayoutA>());
    // Other name, size and offsets, same members: same version.
    EXPECT_EQ(VersionOf(Describe<TestLayoutB>()), a);
    // A renamed member: another version.
    EXPECT_NE(VersionOf(Describe<TestLayoutRenamed>()), a);
    // Members left out of serialisation count as absent.
    EXPECT_EQ(VersionOf(Describe<TestAllSkipped>()), ReferenceVersion(true).mCrc);
    EXPECT_EQ(Describe<TestAllSkipped>()->GetSerializedVersionInfo()->mMembers.GetSize(), 0);

    // Base classes count as members by their "Baseclass_" names.
    EXPECT_EQ(VersionOf(Describe<TestMid>()), ReferenceVersion(true)
                                                  .Member("Baseclass_TestLeft", VersionOf(Describe<TestLeft>()))
                                                  .Member("Baseclass_TestBase", VersionOf(Describe<TestBase>()))
                                                  .Member("mMid", VersionOf(Describe<int>()))
                                                  .mCrc);

    // The blocked flag, and a member type's layout, change it.
    static HandMade sPlain, sUnblocked, sOtherMember, sOtherType;
    sPlain.Make("struct VersionPlain", 0, "mFirst", &MetaClassDescriptionStore<int>::Get);
    sUnblocked.Make("struct VersionUnblocked", eMetaFlag_NotBlocked, "mFirst", &MetaClassDescriptionStore<int>::Get);
    sOtherMember.Make("struct VersionOtherMember", 0, "mFirst", &MetaClassDescriptionStore<TestLayoutA>::Get);
    sOtherType.Make("struct VersionOtherType", 0, "mFirst", &MetaClassDescriptionStore<TestLayoutRenamed>::Get);
    uint32_t plain = VersionOf(&sPlain.mType);
    EXPECT_NE(VersionOf(&sUnblocked.mType), plain);
    EXPECT_FALSE(sUnblocked.mType.GetSerializedVersionInfo()->mbBlocked);
    EXPECT_NE(VersionOf(&sOtherMember.mType), VersionOf(&sOtherType.mType));
}

TEST_F(VersionInfoTest, NotSerialisedTypeGetsAnEmptyRecord)
{
    SerializedVersionInfo* info = Describe<TestOwnerSerialized>()->GetSerializedVersionInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->mVersionCrc, 0u);
    EXPECT_EQ(info->mTypeSymbolCrc, 0u);
    EXPECT_EQ(info->mMembers.GetSize(), 0);

    // A member flagged as not serialised is not applicable either.
    SerializedVersionInfo record;
    MetaMemberDescription member{};
    member.mFlags = eMemberFlag_NotSerialized;
    EXPECT_EQ(Meta::MetaOperation_SerializedVersionInfo(nullptr, Describe<int>(), &member, &record),
              eMetaOpNotApplicable);
    EXPECT_EQ(record.mVersionCrc, 0u);
}

TEST_F(VersionInfoTest, VersionFileNames)
{
    const uint64_t named = Describe<VersionNamed>()->mHash;
    const struct {
        uint64_t type;
        uint32_t version;
        bool raw;
        const char* expected;
    } cases[] = {
        {named, 0, false, "VersionTestNamedString(0).vers"},
        {named, 35, false, "VersionTestNamedString(z).vers"},
        {named, 36, false, "VersionTestNamedString(10).vers"},
        {named, 1295, false, "VersionTestNamedString(zz).vers"},
        {named, 0xFFFFFFFF, false, "VersionTestNamedString(1z141z3).vers"},
        // The type name as the program spells it, without "class ".
        {named, 1295, true, "structVersionTestNamedString(zz).vers"},
        {Describe<TestLayoutA>()->mHash, 1, true, "structTestLayoutA(1).vers"},
        {MetaTest::ReferenceNameCrc("NoSuchType"), 1295, false, "(zz).vers"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(std::string(SerializedVersionInfo::GetVersionFileName(c.type, c.version, c.raw).c_str()), c.expected);
    }
}

// Only the file layer opens files: without it nothing is saved or loaded.
TEST_F(VersionInfoTest, VersionFilesNeedTheFileSystem)
{
    ASSERT_EQ(MetaFileSystem::Get(), nullptr);
    MetaTest::ConsoleCapture capture;
    SerializedVersionInfo record = *Describe<TestLayoutA>()->GetSerializedVersionInfo();
    record.Save();
    const std::string name =
        SerializedVersionInfo::GetVersionFileName(record.mTypeSymbolCrc, record.mVersionCrc, false).c_str();
    EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"MetaStream::Open: Unable to open \"" + name + "\".",
                                                         "SerializedVersionInfo::Save: Unable to open \"" + name +
                                                             "\" for writing."}));

    // A lookup that finds no file is null once (the empty record it leaves
    // behind answers later lookups): start from an empty cache.
    SerializedVersionInfo::ForgetLoadedVersionFiles();
    MetaTest::ConsoleCapture quiet;
    EXPECT_EQ(SerializedVersionInfo::LoadVersionFile(record.mTypeSymbolCrc, 4711), nullptr);
    EXPECT_TRUE(quiet.Lines().empty());
    SerializedVersionInfo::ForgetLoadedVersionFiles();
}

TEST_F(VersionInfoTest, TheRecordHasItsOwnDescription)
{
    MetaClassDescription* type = GetMetaClassDescription<SerializedVersionInfo>();
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetCleanTypeName(), String("SerializedVersionInfo"));
    EXPECT_EQ(type->mpFirstMember, nullptr);
    EXPECT_EQ(type->mpFirstOperation, nullptr);
    EXPECT_EQ(type->mFlags & ~uint32_t(eMetaFlag_Initialized), 0u);

    auto* made = static_cast<SerializedVersionInfo*>(type->New());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mVersionCrc, 0u);
    EXPECT_EQ(made->mMembers.GetSize(), 0);
    type->Delete(made);

    // Default serialisation of a record writes nothing.
    SerializedVersionInfo record = *Describe<TestLayoutA>()->GetSerializedVersionInfo();
    MetaStream out;
    out.OpenMemory("record", eMetaStream_Write);
    EXPECT_EQ(Meta::PerformOperation(&record, type, nullptr, eMetaOpSerialize, &out), eMetaOpSuccess);
    EXPECT_EQ(out.GetDataSize(), 0);
}
