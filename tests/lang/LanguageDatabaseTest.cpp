// The game language database ("langdb"): its stored form against hand-made
// bytes, the lookup by id, and the removal of director's comments.
#include "LanguageFixture.h"
#include "LanguageTestSupport.h"

#include "core/CRC32.h"
#include "lang/LanguageDatabase.h"
#include "sound/SoundData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LanguageDatabaseTest = LangTest::Fixture;
using LangFixture::Record;

// Gives two records in ascending id order, as GameBody requires. The first keeps the default
// sharing values and the second flips all three bools, so each is read in both states. Each record
// leaves some names empty, which covers empty strings in the stored form.
std::vector<Record> SampleRecords()
{
    Record hello;
    hello.mID = 7;
    hello.mPrefix = "ADA";
    hello.mText = "Hello [waves] there.";
    hello.mAnimation = "hello.anm";
    hello.mFlags = LanguageRes::eIsVoiced;
    Record pause;
    pause.mID = 1200;
    pause.mVoice = "pause.wav";
    pause.mShared = true;
    pause.mAllowSharing = false;
    pause.mNoAnim = true;
    pause.mFlags = LanguageRes::eIsSilent;
    return {hello, pause};
}

TEST_F(LanguageDatabaseTest, TheStoredFormIsTheMemberWiseLayout)
{
    LanguageDatabase db;
    ASSERT_TRUE(LangTest::ReadStored(LangFixture::GameFile(SampleRecords()), "Language/sample.langdb", db));

    // The name comes from the path given to ReadStored, without its folder, and is not part of the
    // stored body.
    EXPECT_EQ(std::string(db.mName.c_str()), "sample.langdb");
    ASSERT_EQ(db.mLanguageResources.size(), 2u);
    const LanguageResource* hello = db.GetResource(7);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(std::string(hello->mPrefix.c_str()), "ADA");
    EXPECT_EQ(std::string(hello->mText.c_str()), "Hello [waves] there.");
    EXPECT_EQ(std::string(hello->mhAnimation.GetObjectName().c_str()), "hello.anm");
    // GameBody writes no resource name, so this one is derived from the id after reading.
    EXPECT_EQ(std::string(hello->mResName.c_str()), "7.langres");
    EXPECT_TRUE(hello->mAllowSharing);
    EXPECT_EQ(hello->mFlags.Get(), uint32_t(LanguageRes::eIsVoiced));
    const LanguageResource* pause = db.GetResource(1200);
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(std::string(pause->mhVoiceData.GetObjectName().c_str()), "pause.wav");
    EXPECT_TRUE(pause->mShared);
    EXPECT_FALSE(pause->mAllowSharing);
    EXPECT_TRUE(pause->mbNoAnim);
    // Id 8 lies between the two stored ids, so the lookup must match exactly and not return a
    // neighbour.
    EXPECT_EQ(db.GetResource(8), nullptr);

    // Our writer gives the same bytes.
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(db, out), LangFixture::GameBody(SampleRecords()));
}

TEST_F(LanguageDatabaseTest, DirectorsCommentsGoWithTheBlanksAroundThem)
{
    const struct {
        const char* mIn;
        const char* mOut;
    } kCases[] = {
        {"Hello [wave] world", "Hello world"},
        {"  {pause=1} Well {linelength=2}", "Well"},
        {"[a] then {b} done [c]", "then done"},
        {"No markup.", "No markup."},
        {"Unclosed [note", "Unclosed [note"},
        {"", ""},
    };
    // Removing a comment between two words must leave one blank: "Hello [wave] world" has one on
    // each side and keeps one. At either end of the text no blank remains. A bracket that is never
    // closed is ordinary text and stays.
    for (const auto& c : kCases) {
        String text(c.mIn);
        StripTextMarkup(text);
        EXPECT_EQ(std::string(text.c_str()), c.mOut) << c.mIn;
    }
}

TEST_F(LanguageDatabaseTest, TheChecksumCoversTheStoredFieldsInTheirOrder)
{
    LanguageResource record;
    EXPECT_EQ(record.GetChecksum(), 0u) << "nothing is computed before asked";
    // Four different bytes make the order visible: little-endian storage gives 04 03 02 01.
    record.SetID(0x01020304);
    record.SetText(String("Hi"));
    record.SetPrefix(String("GUARD"));
    record.SetVoiceData(Handle<SoundData>(String("v.wav")));
    record.SetShared(true);
    record.SetFlags(0x18);
    record.UpdateChecksum();
    // Text, prefix, animation name (none), voice name, id and flags in
    // little-endian order, the three bytes of sharing and animation between.
    const std::string bytes = std::string("HiGUARD") + "v.wav" + std::string("\x04\x03\x02\x01", 4) +
                              std::string("\x01\x01\x00", 3) + std::string("\x18\x00\x00\x00", 4);
    // The strings run together without terminators or separators, giving 2 + 5 + 5 + 4 + 3 + 4 =
    // 23 bytes. The bools count as raw 1, 1 and 0 here, unlike the characters '1' and '0' of the
    // stored form. Explicit lengths above keep the zero bytes in the strings.
    EXPECT_EQ(record.GetChecksum(), UpdateCRC32(0, bytes.data(), bytes.size()));
    // Only asked for: a later change leaves it until the next update.
    const uint32_t before = record.GetChecksum();
    // Changes the last of the three bool bytes from 0 to 1, so the next update must give another
    // value.
    record.SetNoAnim(true);
    EXPECT_EQ(record.GetChecksum(), before);
    record.UpdateChecksum();
    EXPECT_NE(record.GetChecksum(), before);
}

TEST_F(LanguageDatabaseTest, APrivateCopyIsTheHoldersOwn)
{
    LanguageResource record;
    record.SetText(String("Original"));
    // The first call creates the private copy, and later calls with false return the same object
    // with its edits.
    LanguageResourcePrivateCopy* copy = record.GetPrivateCopy(false);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->Get(), nullptr);
    EXPECT_TRUE(copy->Get()->GetText().empty()) << "a new private copy holds a default record";
    copy->Get()->SetText(String("Edited"));
    EXPECT_EQ(record.GetPrivateCopy(false), copy);
    EXPECT_EQ(std::string(copy->Get()->GetText().c_str()), "Edited");

    // Copies of the record start without one; an assigned record keeps its own.
    LanguageResource copied(record);
    EXPECT_TRUE(copied.GetPrivateCopy(false)->Get()->GetText().empty());
    LanguageResource assigned;
    LanguageResourcePrivateCopy* own = assigned.GetPrivateCopy(false);
    // Assignment brings over the record's fields but leaves the target's private copy in place, so
    // pointers to it such as own stay valid.
    assigned = record;
    EXPECT_EQ(assigned.GetPrivateCopy(false), own);
    EXPECT_TRUE(own->Get()->GetText().empty());

    // Holders assign their records; a reset gives a new default record.
    *own = *copy;
    EXPECT_EQ(std::string(own->Get()->GetText().c_str()), "Edited");
    // Assigning one holder to another copies the record's content. The two never share a record,
    // so later edits to one do not reach the other.
    EXPECT_NE(own->Get(), copy->Get());
    own->Reset();
    EXPECT_TRUE(own->Get()->GetText().empty());
    // Passing true discards the "Edited" text held since the start of the test.
    EXPECT_TRUE(record.GetPrivateCopy(true)->Get()->GetText().empty()) << "reset set: made anew";
    own->Release();
    // Release drops the record but not the holder, so Get can return null and callers need to
    // check it after a release.
    EXPECT_EQ(own->Get(), nullptr);
}

} // namespace
