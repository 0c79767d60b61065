// The descriptions of the note resource and of a language resource's cached
// texts.
#include "meta/DescriptionTable.h"
#include "lang/LanguageResourceProxyDescription.h"
#include "lang/NoteDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LangDescriptionTest = MetaTest::Fixture;
using DescriptionTable::Row;
using DescriptionTable::Serialize;
using DescriptionTable::TypeOf;
using DescriptionTable::Written;
using MetaTest::Bytes;

TEST_F(LangDescriptionTest, EachRecordDescribesItself)
{
    using DescriptionTable::kArrayOperations;
    using DescriptionTable::kCapacity;
    using DescriptionTable::kContainerBase;
    using DescriptionTable::kSize;
    const Row kRows[] = {
        {&TypeOf<LanguageResourceProxy::ModRes>, "LanguageResourceProxy::ModRes", 0, nullptr,
         sizeof(LanguageResourceProxy::ModRes), {}, {}},
        {&TypeOf<Note>, "Note", 0, "note", sizeof(Note),
         {{"Baseclass_UID::Generator", &TypeOf<UID::Generator>, eMemberFlag_BaseClass},
          {"Baseclass_UID::Owner", &TypeOf<UID::Owner>, eMemberFlag_BaseClass},
          {"mEntries", &TypeOf<DCArray<Ptr<Note::Entry>>>, eMemberFlag_NotSerialized},
          {"mName", &TypeOf<String>, 0}},
         {eMetaOpReserved4, eMetaOpSerialize, eMetaOpReserved32}},
        {&TypeOf<DCArray<Ptr<Note::Entry>>>, "DCArray<Ptr<Note::Entry>>", eMetaFlag_Container, nullptr,
         sizeof(DCArray<Ptr<Note::Entry>>), {kContainerBase, kSize, kCapacity}, kArrayOperations},
        {&TypeOf<Map<int, LanguageResourceProxy::ModRes>>, "Map<int,LanguageResourceProxy::ModRes,less<int>>",
         eMetaFlag_Container, nullptr, sizeof(Map<int, LanguageResourceProxy::ModRes>), {kContainerBase},
         {eMetaOpSerialize, eMetaOpObjectState, eMetaOpEquivalence}},
    };
    for (const Row& row : kRows)
        DescriptionTable::Check(row);
}

TEST_F(LangDescriptionTest, CachedTextsStoreNothingOfTheirOwn)
{
    // Nothing described: the records store nothing of their own.
    LanguageResourceProxy::ModRes res{String("p"), String("t")};
    MetaStream out;
    EXPECT_TRUE(Written(res, out).empty());
}

TEST_F(LangDescriptionTest, AnEmptyNoteStoresItsIdsItsNameAndACountOfZero)
{
    MetaClassDescription* type = TypeOf<Note>();
    auto* note = static_cast<Note*>(type->New());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->miNextUniqueID, 1);
    EXPECT_EQ(note->miUniqueID, -1);
    EXPECT_EQ(note->mEntries.GetSize(), 0);
    note->miNextUniqueID = 4;
    note->miUniqueID = 2;
    note->mName = "Clue";

    Bytes expected;
    MetaTest::PutU32(expected, 4 + 4); // block of the generator base
    MetaTest::PutU32(expected, 4);
    MetaTest::PutU32(expected, 4 + 4); // block of the owner base
    MetaTest::PutU32(expected, 2);
    MetaTest::PutU32(expected, 4 + 4 + 4); // block of mName
    MetaTest::PutText(expected, "Clue");
    MetaTest::PutU32(expected, 0); // no entries
    MetaStream out;
    EXPECT_EQ(Written(*note, out), expected);

    Note back;
    MetaStream in;
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_EQ(back.miNextUniqueID, 4);
    EXPECT_EQ(back.miUniqueID, 2);
    EXPECT_EQ(back.mName, String("Clue"));
    EXPECT_EQ(back.mEntries.GetSize(), 0);
    type->Delete(note);
}

} // namespace
