// The game language database ("langdb"): its stored form against hand-made
// bytes, the lookup by id, and the removal of director's comments.
#include "LanguageFixture.h"
#include "LanguageTestSupport.h"

#include "lang/LanguageDatabase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using LanguageDatabaseTest = LangTest::Fixture;
using LangFixture::Record;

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

    EXPECT_EQ(std::string(db.mName.c_str()), "sample.langdb");
    ASSERT_EQ(db.mLanguageResources.size(), 2u);
    const LanguageResource* hello = db.GetResource(7);
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(std::string(hello->mPrefix.c_str()), "ADA");
    EXPECT_EQ(std::string(hello->mText.c_str()), "Hello [waves] there.");
    EXPECT_EQ(std::string(hello->mhAnimation.GetObjectName().c_str()), "hello.anm");
    EXPECT_EQ(std::string(hello->mResName.c_str()), "7.langres");
    EXPECT_TRUE(hello->mAllowSharing);
    EXPECT_EQ(hello->mFlags.Get(), uint32_t(LanguageRes::eIsVoiced));
    const LanguageResource* pause = db.GetResource(1200);
    ASSERT_NE(pause, nullptr);
    EXPECT_EQ(std::string(pause->mhVoiceData.GetObjectName().c_str()), "pause.wav");
    EXPECT_TRUE(pause->mShared);
    EXPECT_FALSE(pause->mAllowSharing);
    EXPECT_TRUE(pause->mbNoAnim);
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
    for (const auto& c : kCases) {
        String text(c.mIn);
        StripTextMarkup(text);
        EXPECT_EQ(std::string(text.c_str()), c.mOut) << c.mIn;
    }
}

} // namespace
