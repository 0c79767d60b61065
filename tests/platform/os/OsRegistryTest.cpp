// The registry store: a file written by hand is read as documented, values
// written by the program land there as one line each, hand edits survive a
// rewrite, and refused or failed writes leave the file as it was.
#include "platform/os/OsRegistry.h"

#include "platform/os/OsTestSupport.h"
#include "support/PipeRelease.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kQlw = "Software\\Quillory Games\\qlw";

class OsRegistryTest : public ::testing::Test {
protected:
    OsRegistryTest() { mHome.mEnvironment.Set("XDG_CONFIG_HOME", mHome.mScratch.Path("config")); }

    void WriteStore(const std::string& text) { mHome.mScratch.Write("config/Quillory Games/registry.txt", text); }
    std::string ReadStore() const { return mHome.mScratch.Read("config/Quillory Games/registry.txt"); }

    OsTest::IsolatedHome mHome;
};

TEST_F(OsRegistryTest, FileLivesInTheConfigFolder)
{
    EXPECT_EQ(OS::GetRegistryFilePath(), mHome.mScratch.Path("config") + "/Quillory Games/registry.txt");
    mHome.mEnvironment.Unset("XDG_CONFIG_HOME");
    EXPECT_EQ(OS::GetRegistryFilePath(), mHome.mScratch.Path("home") + "/.config/Quillory Games/registry.txt");
}

// A file as someone would write it by hand: comments, blank lines, odd
// spacing, case, quoted names, escapes, numbers and a broken line.
TEST_F(OsRegistryTest, ReadsHandWrittenValues)
{
    WriteStore("# my settings\n"
               "; another comment\n"
               "\n"
               "Software\\Quillory Games\\qlw\\initializationInProgress = \"true\"\n"
               "  SOFTWARE\\quillory games\\Game.bin\\Language=\"german\"   \r\n"
               "Software\\\\Quillory Games\\\\qlw\\\\\\Spaced = \"a \\\"b\\\" \\\\ c\\n\\x41\"\n"
               "Software\\Quillory Games\\qlw\\\"odd = name\\\\\" = \"x\"\n"
               "Software\\Quillory Games\\qlw\\\"\" = \"default\"\n"
               "Software\\Quillory Games\\qlw\\Count = dword:0000002A\n"
               "Software\\Quillory Games\\qlw\\Small = dword:7\n"
               "Software\\Quillory Games\\qlw\\broken = \"no end\n"
               "Software\\Quillory Games\\qlw\\first = \"one\"\n"
               "Software\\Quillory Games\\qlw\\FIRST = \"two\"\n"
               "no separator = \"x\"\n");

    struct Case {
        const char* mKey;
        const char* mName;
        const char* mExpected; // null: no string value
    } cases[] = {
        {kQlw, "initializationInProgress", "true"},
        {"Software\\Quillory Games\\qlw\\", "INITIALIZATIONINPROGRESS", "true"},
        {"Software\\Quillory Games\\game.bin", "language", "german"},
        {kQlw, "Spaced", "a \"b\" \\ c\nA"},
        {kQlw, "odd = name\\", "x"},
        {kQlw, "", "default"},
        {kQlw, "first", "one"},
        {kQlw, "broken", nullptr},
        {kQlw, "Count", nullptr},
        {kQlw, "missing", nullptr},
        {"Software\\Quillory Games\\other", "initializationInProgress", nullptr},
        {"", "separator", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mKey) + " / " + c.mName);
        std::string value = "untouched";
        bool found = OS::RegistryReadString(c.mKey, c.mName, value);
        EXPECT_EQ(found, c.mExpected != nullptr);
        EXPECT_EQ(value, c.mExpected != nullptr ? c.mExpected : "untouched");
    }

    uint32_t number = 0;
    EXPECT_TRUE(OS::RegistryReadNumber(kQlw, "count", number));
    EXPECT_EQ(number, 42u);
    EXPECT_TRUE(OS::RegistryReadNumber(kQlw, "Small", number));
    EXPECT_EQ(number, 7u);
    EXPECT_FALSE(OS::RegistryReadNumber(kQlw, "initializationInProgress", number));
    EXPECT_EQ(number, 7u);
}

TEST_F(OsRegistryTest, RejectsMalformedNumbers)
{
    WriteStore("Software\\Q\\a = dword:\n"
               "Software\\Q\\b = dword:123456789\n"
               "Software\\Q\\c = dword:12g4\n"
               "Software\\Q\\d = 42\n");
    uint32_t number = 5;
    for (const char* name : {"a", "b", "c", "d"})
        EXPECT_FALSE(OS::RegistryReadNumber("Software\\Q", name, number)) << name;
    EXPECT_EQ(number, 5u);
}

// The exact text of a new file: the format note, then one line per value.
TEST_F(OsRegistryTest, WritesOneDocumentedLinePerValue)
{
    ASSERT_TRUE(OS::RegistryWriteString(kQlw, "initializationInProgress", "true"));
    ASSERT_TRUE(OS::RegistryWriteNumber("Software\\Quillory Games\\game", "Volume", 0x2a));
    ASSERT_TRUE(OS::RegistryWriteString(kQlw, "a = \"b\"", "line\nbreak\t\\ \x01"));

    const std::string text = ReadStore();
    ASSERT_EQ(text.compare(0, 2, "# "), 0) << text;
    EXPECT_NE(text.find("\nSoftware\\Quillory Games\\qlw\\initializationInProgress = \"true\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nSoftware\\Quillory Games\\game\\Volume = dword:0000002a\n"), std::string::npos);
    EXPECT_NE(text.find("\nSoftware\\Quillory Games\\qlw\\\"a = \\\"b\\\"\" = \"line\\nbreak\\t\\\\ \\x01\"\n"),
              std::string::npos)
        << text;

    std::string value;
    ASSERT_TRUE(OS::RegistryReadString(kQlw, "a = \"b\"", value));
    EXPECT_EQ(value, "line\nbreak\t\\ \x01");
    uint32_t number = 0;
    ASSERT_TRUE(OS::RegistryReadNumber("Software\\Quillory Games\\game\\", "volume", number));
    EXPECT_EQ(number, 0x2au);
}

TEST_F(OsRegistryTest, RewriteKeepsHandEditsAndReplacesInPlace)
{
    const std::string original = "; kept comment\n"
                                 "Software\\Quillory Games\\qlw\\Flag = \"false\"\n"
                                 "this line does not parse\n"
                                 "Software\\Quillory Games\\qlw\\Other = dword:00000001\n";
    WriteStore(original);

    ASSERT_TRUE(OS::RegistryWriteString("software\\quillory games\\QLW", "FLAG", "true"));
    ASSERT_TRUE(OS::RegistryWriteString(kQlw, "New", "n"));

    // The header is added above the old text; the value keeps its line.
    const std::string text = ReadStore();
    const std::string expectedTail = "; kept comment\n"
                                     "software\\quillory games\\QLW\\FLAG = \"true\"\n"
                                     "this line does not parse\n"
                                     "Software\\Quillory Games\\qlw\\Other = dword:00000001\n"
                                     "Software\\Quillory Games\\qlw\\New = \"n\"\n";
    ASSERT_GE(text.size(), expectedTail.size());
    EXPECT_EQ(text.substr(text.size() - expectedTail.size()), expectedTail);
    EXPECT_EQ(text.compare(0, 1, "#"), 0);

    // No temporary is left beside the file.
    EXPECT_EQ(mHome.mScratch.List("config/Quillory Games"), std::vector<std::string>{"registry.txt"});
}

TEST_F(OsRegistryTest, RefusedWritesChangeNothing)
{
    const std::string original = "Software\\Q\\a = \"1\"\n";
    WriteStore(original);
    struct Case {
        const char* mKey;
        const char* mName;
    } cases[] = {
        {"", "a"}, {"\\\\", "a"}, {"Software\\Q\"x", "a"}, {"Software\\Q=x", "a"}, {"Software\\Q\nx", "a"},
        {"#Software", "a"}, {nullptr, "a"}, {"Software\\Q", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mKey != nullptr ? c.mKey : "(null)");
        EXPECT_FALSE(OS::RegistryWriteString(c.mKey, c.mName, "v"));
    }
    EXPECT_EQ(ReadStore(), original);
}

// A store that exists but cannot be read is not replaced by one that would
// lack its values; what the run stores is kept for the run, in memory.
TEST_F(OsRegistryTest, UnreadableStoreIsNotOverwritten)
{
    mHome.mScratch.MakeFolder("config/Quillory Games/registry.txt");
    std::string value;
    EXPECT_FALSE(OS::RegistryReadString(kQlw, "a", value));
    EXPECT_FALSE(OS::RegistryWriteString(kQlw, "a", "b"));
    EXPECT_FALSE(OS::RegistryWriteNumber(kQlw, "n", 42));
    EXPECT_FALSE(OS::RegistryWriteString(kQlw, "a", "c"));
    EXPECT_TRUE(OS::RegistryReadString(kQlw, "A", value));
    EXPECT_EQ(value, "c");
    uint32_t number = 0;
    EXPECT_TRUE(OS::RegistryReadNumber(kQlw, "n", number));
    EXPECT_EQ(number, 42u);
    EXPECT_FALSE(OS::RegistryReadNumber(kQlw, "a", number)) << "a string is no number";
    EXPECT_TRUE(mHome.mScratch.IsFolder("config/Quillory Games/registry.txt"));

    // Another store (the next run's) knows nothing of them.
    mHome.mEnvironment.Set("XDG_CONFIG_HOME", mHome.mScratch.Path("other"));
    EXPECT_FALSE(OS::RegistryReadString(kQlw, "a", value));
}

// A pipe in place of the store is refused without waiting on it, and is
// neither read nor replaced.
TEST_F(OsRegistryTest, AStoreThatIsAPipeIsRefused)
{
    mHome.mScratch.MakeFolder("config/Quillory Games");
    TestSupport::PipeRelease pipe(mHome.mScratch.Path("config/Quillory Games/registry.txt"));
    ASSERT_TRUE(pipe.IsMade());
    std::string value;
    EXPECT_FALSE(OS::RegistryReadString(kQlw, "a", value));
    EXPECT_FALSE(OS::RegistryWriteString(kQlw, "a", "b"));
    EXPECT_FALSE(pipe.HadToRelease()) << "a read waited on the pipe";
    EXPECT_TRUE(pipe.IsStillAPipe());
}

TEST_F(OsRegistryTest, MissingStoreReadsNothingAndIsMadeOnWrite)
{
    std::string value = "x";
    EXPECT_FALSE(OS::RegistryReadString(kQlw, "a", value));
    EXPECT_EQ(value, "x");
    EXPECT_FALSE(mHome.mScratch.IsFolder("config"));
    ASSERT_TRUE(OS::RegistryWriteString(kQlw, "a", "b"));
    ASSERT_TRUE(OS::RegistryReadString(kQlw, "a", value));
    EXPECT_EQ(value, "b");
}

} // namespace
