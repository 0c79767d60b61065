// The descriptions of the note resource, of a language resource's cached
// texts, and of the language records' flags and stored fields.
#include "meta/DescriptionTable.h"
#include "lang/LanguageResourceProxyDescription.h"
#include "lang/LanguageDescriptions.h"
#include "lang/NoteDescription.h"
#include "meta/ObjCacheMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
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
    // Each row gives a type's registered name, flags, size, members and operations. The registered
    // name can differ from the C++ one: DialogInstanceID is known as "DialogInstance::InstanceID".
    // Note's mEntries is marked as not serialized, and Note has a serialize operation of its own
    // in the list.
    const Row kRows[] = {
        {&TypeOf<LanguageResourceProxy::ModRes>, "LanguageResourceProxy::ModRes", 0, nullptr,
         sizeof(LanguageResourceProxy::ModRes), {}, {}},
        {&TypeOf<DialogInstanceID>, "DialogInstance::InstanceID", 0, nullptr, sizeof(DialogInstanceID),
         {{"mID", &TypeOf<int32_t>, 0}}, {}},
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
    LanguageResourceProxy::ModRes res;
    // Both texts are filled, so an empty stream means they are not described and not merely that
    // there was nothing to write.
    res.mPrefix = String("p");
    res.mText = String("t");
    MetaStream out;
    EXPECT_TRUE(Written(res, out).empty());
}

TEST_F(LangDescriptionTest, AnEmptyNoteStoresItsIdsItsNameAndACountOfZero)
{
    MetaClassDescription* type = TypeOf<Note>();
    // Made through the description, as a loader would, and so given back through type->Delete at
    // the end. The three checks that follow fix the defaults: the next id is 1 and the own id is
    // -1.
    auto* note = static_cast<Note*>(type->New());
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->miNextUniqueID, 1);
    EXPECT_EQ(note->miUniqueID, -1);
    EXPECT_EQ(note->mEntries.GetSize(), 0);
    // These values differ from the defaults, so the read-back below can't pass on a field that was
    // skipped.
    note->miNextUniqueID = 4;
    note->miUniqueID = 2;
    note->mName = "Clue";

    Bytes expected;
    // A block's size includes its own four bytes: 4 for the size and 4 for the id make 8.
    MetaTest::PutU32(expected, 4 + 4); // block of the generator base
    MetaTest::PutU32(expected, 4);
    MetaTest::PutU32(expected, 4 + 4); // block of the owner base
    MetaTest::PutU32(expected, 2);
    // 4 for the size, 4 for the text's length and 4 for "Clue" make 12.
    MetaTest::PutU32(expected, 4 + 4 + 4); // block of mName
    MetaTest::PutText(expected, "Clue");
    // The count of entries stands last and has no block size before it, unlike the members above.
    MetaTest::PutU32(expected, 0); // no entries
    MetaStream out;
    EXPECT_EQ(Written(*note, out), expected);

    Note back;
    MetaStream in;
    // The written stream is opened again for reading, and a second note is filled from it.
    MetaTest::OpenReadBack(in, out);
    EXPECT_EQ(Serialize(back, in), eMetaOpSuccess);
    EXPECT_EQ(back.miNextUniqueID, 4);
    EXPECT_EQ(back.miUniqueID, 2);
    EXPECT_EQ(back.mName, String("Clue"));
    EXPECT_EQ(back.mEntries.GetSize(), 0);
    type->Delete(note);
}

} // namespace

namespace {

// The first flag names of a flag-word member, in list order.
std::vector<std::pair<std::string, uint32_t>> FlagNames(MetaClassDescription* type, const char* member)
{
    std::vector<std::pair<std::string, uint32_t>> out;
    // Walks the type's own member list. A name that isn't found gives an empty result, which then
    // fails the caller's comparison.
    for (MetaMemberDescription* m = type->mpFirstMember; m != nullptr; m = m->mpNextMember) {
        if (std::string(m->mpName) != member)
            continue;
        // The value names are a list of flags only for a member marked as flag bits, and the cast
        // below relies on that.
        EXPECT_NE(m->mFlags & eMemberFlag_FlagBits, 0u);
        for (auto* f = static_cast<MetaFlagDescription*>(m->mpValueNames); f != nullptr; f = f->mpNext)
            out.emplace_back(f->mpFlagName, f->mFlagValue);
    }
    return out;
}

TEST_F(LangDescriptionTest, LanguageRecordsNameTheirFlags)
{
    // The comparison covers order as well as names and values, so a flag added or moved in the
    // description must be changed here too.
    const std::vector<std::pair<std::string, uint32_t>> kRecordFlags = {
        {"Synthesized", 1}, {"Lipsync ignore text", 2}, {"Hide Subtitles", 4}, {"Is Voiced", 8}, {"Is Silent", 16}};
    EXPECT_EQ(FlagNames(TypeOf<LanguageResource>(), "mFlags"), kRecordFlags);
    std::vector<std::pair<std::string, uint32_t>> lineFlags = kRecordFlags;
    // LanguageRes has the same five flags and then "No Anim" as a sixth; LanguageResource keeps
    // that setting in its bool mbNoAnim instead.
    lineFlags.emplace_back("No Anim", 32);
    EXPECT_EQ(FlagNames(TypeOf<LanguageRes>(), "mFlags"), lineFlags);
}

// id, prefix, text, two handles, three bools, flags; the pointer is left out.
TEST_F(LangDescriptionTest, AGameLanguageRecordStoresItsFieldsInOrder)
{
    // Declared first so that it is destroyed last, after the records and the handles in them.
    ObjCacheMgr cache;
    Map<int, LanguageResource> records;
    LanguageResource& record = records[12];
    record.mId = 12;
    record.mPrefix = "ADA";
    record.mText = "Hi.";
    record.mhVoiceData = Handle<SoundData>(String("12.wav"));
    record.mShared = true;
    record.mFlags.Set(LanguageRes::eIsVoiced);

    Bytes expected;
    MetaTest::PutU32(expected, 1); // count
    // The map writes its key and the record then writes its mId, so 12 appears twice.
    MetaTest::PutU32(expected, 12); // key
    MetaTest::PutU32(expected, 12); // mId
    // 4 for the size, 4 for the length and 3 letters make 11.
    MetaTest::PutU32(expected, 4 + 4 + 3);
    MetaTest::PutText(expected, "ADA");
    MetaTest::PutU32(expected, 4 + 4 + 3);
    MetaTest::PutText(expected, "Hi.");
    // The animation was never set. An empty handle is still written, as a block of 8 bytes with a
    // text of length 0.
    MetaTest::PutU32(expected, 4 + 4);
    MetaTest::PutText(expected, "");
    // The handle is stored by its object's name; the six letters of "12.wav" give a block of 14.
    MetaTest::PutU32(expected, 4 + 4 + 6);
    MetaTest::PutText(expected, "12.wav");
    // Booleans are stored as the characters '1' and '0'.
    expected.push_back('1'); // mShared
    // Not set above, so this is the default: sharing is allowed.
    expected.push_back('1'); // mAllowSharing
    expected.push_back('0'); // mbNoAnim
    // The value of eIsVoiced, written as a plain word with no block around it.
    MetaTest::PutU32(expected, 8);
    MetaStream out;
    EXPECT_EQ(Written(records, out), expected);

    LanguageResource copy(record);
    // A copied record has no lip sync animation pointer, but its voice handle still names the same
    // file.
    EXPECT_EQ(copy.mpLipsyncAnimation, nullptr);
    EXPECT_EQ(std::string(copy.mhVoiceData.GetObjectName().c_str()), "12.wav");
}

} // namespace
