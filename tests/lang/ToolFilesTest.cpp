// The preference files the language tools write: the language preferences
// in the game data and the notes' default tool settings in the tool
// directory, each read back as a property set; both end read-only.
#include "LanguageTestSupport.h"
#include "filesys/FileSysTestUtil.h"

#include "lang/LanguageDB.h"
#include "lang/LanguageDatabase.h"
#include "lang/Note.h"
#include "meta/PropertySet.h"
#include "meta/RectDescription.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace {

// Lets the writers run against a scratch tree that holds both the game data and a tool directory,
// so a test can look at the files they leave on disk.
class ToolFilesTest : public FileSysTest::GameDataFixture {
protected:
    void SetUp() override
    {
        // Both folders are made before the base SetUp and the DirectoryWin32 below, so they exist
        // once directories are set up over the tree.
        mScratch.MakeFolder("Data/Properties/Preferences");
        mScratch.MakeFolder("Tool/Preferences");
        FileSysTest::GameDataFixture::SetUp();
        mTool = std::make_unique<DirectoryWin32>(mScratch.EngineFolder("Tool"), true);
        mFileSys->AddDirectory(mTool.get(), false);
        // The note settings go to the directory registered under this name. The file system is
        // given plain pointers, and mTool stays the owner.
        mFileSys->SetNamedDirectory(FileSysBase::eToolDirectory, mTool.get());
    }
    void TearDown() override
    {
        // The file system has to let go of the directory before mTool deletes it, or it would be
        // left with a dangling pointer.
        mFileSys->RemoveDirectoryA(mTool.get());
        mTool.reset();
    }

    // The file on disk read as a property set.
    std::unique_ptr<PropertySet> ReadBack(const std::string& relative)
    {
        auto set = std::make_unique<PropertySet>();
        // A failed read is reported but doesn't end the test. The set returned is never null, so
        // callers use it unchecked and their own key checks then run on whatever was read.
        EXPECT_TRUE(LangTest::ReadStored(mScratch.Read(relative), "read.prop", *set)) << relative;
        return set;
    }

    bool IsReadOnly(const std::string& relative)
    {
        namespace fs = std::filesystem;
        // On Windows the write permissions mirror the file's read-only attribute. A missing file
        // has unknown permissions, with all bits set, so it doesn't pass as read-only.
        return (fs::status(mScratch.Path(relative)).permissions() & fs::perms::owner_write) == fs::perms::none;
    }

    std::unique_ptr<DirectoryWin32> mTool;
};

TEST_F(ToolFilesTest, TheLanguagePreferencesNameTheRegister)
{
    // An assertion rather than an expectation, since without the file there is nothing to read
    // back.
    ASSERT_TRUE(LanguageDB::WriteLanguagePrefs());
    const std::string relative = "Data/Properties/Preferences/prefs_lang.prop";
    std::unique_ptr<PropertySet> set = ReadBack(relative);
    String name;
    EXPECT_TRUE(set->GetKeyValue<String>(Symbol("Language Register Name"), &name, false));
    EXPECT_EQ(std::string(name.c_str()), "register.lanreg");
    EXPECT_TRUE(IsReadOnly(relative));
    // Written again over the read-only file.
    EXPECT_TRUE(LanguageDB::WriteLanguagePrefs());
}

TEST_F(ToolFilesTest, TheGameLanguagePreferencesAreEnglish)
{
    ASSERT_TRUE(LanguageDatabase::WriteLanguagePrefsFile());
    const std::string relative = "Data/Properties/Preferences/prefs_language.prop";
    std::unique_ptr<PropertySet> set = ReadBack(relative);
    // Only the first pair spells out its type. The list's element type is deduced from it, and the
    // bare braces after it depend on that.
    for (const auto& [key, value] : {std::pair<const char*, const char*>{"Game Language Database", "english.langdb"},
                                     {"System Language", "english"},
                                     {"Game Language", "english"}}) {
        String text;
        EXPECT_TRUE(set->GetKeyValue<String>(Symbol(key), &text, false)) << key;
        EXPECT_EQ(std::string(text.c_str()), value) << key;
    }
    EXPECT_TRUE(IsReadOnly(relative));
    // The first write left the file read-only, so this succeeds only if the writer can replace
    // such a file itself.
    EXPECT_TRUE(LanguageDatabase::WriteLanguagePrefsFile()) << "written again over the read-only file";
}

TEST_F(ToolFilesTest, TheNoteToolSettingsHoldTheirDefaults)
{
    ASSERT_TRUE(Note::WriteDefaultToolSettings());
    const std::string relative = "Tool/Preferences/tool_note.prop";
    std::unique_ptr<PropertySet> set = ReadBack(relative);
    // Starts non-empty, so the empty name expected below has to come from the file and not from an
    // untouched variable.
    String text("x");
    EXPECT_TRUE(set->GetKeyValue<String>(Symbol("Note User Name"), &text, false));
    EXPECT_TRUE(text.empty());
    // This key is checked only for being there as a string.
    EXPECT_TRUE(set->GetKeyValue<String>(Symbol("Note Current Category"), &text, false));
    // Starts as the opposite of the expected default, for the same reason as the text above.
    bool filter = true;
    EXPECT_TRUE(set->GetKeyValue<bool>(Symbol("Note Filter By Category"), &filter, false));
    EXPECT_FALSE(filter);
    Rect position;
    EXPECT_TRUE(set->GetKeyValue<Rect>(Symbol("Note Editor Position"), &position, false));
    EXPECT_EQ(position, Rect(100, 100, 600, 450));
    EXPECT_TRUE(IsReadOnly(relative));
}

} // namespace
