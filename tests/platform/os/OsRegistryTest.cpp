// The registry store: a file written by hand is read as documented, values
// written by the program land there as one line each, hand edits survive a
// rewrite, and refused or failed writes leave the file as it was.
#include "platform/os/OsRegistry.h"

#include "platform/os/OsDirectory.h"
#include "platform/os/OsFile.h"
#include "platform/os/OsTestSupport.h"
#include "support/PipeRelease.h"
#include "support/SystemCallFilter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>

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

// The store's folder swapped for a link to another folder: the write reaches
// nothing through it, and the value stays for the run.
TEST_F(OsRegistryTest, NoWriteReachesThroughALinkedStoreFolder)
{
    const std::string original = "Software\\Q\\a = \"1\"\n";
    mHome.mScratch.Write("elsewhere/registry.txt", original);
    mHome.mScratch.MakeFolder("config");
    std::filesystem::create_directory_symlink(mHome.mScratch.Path("elsewhere"), mHome.mScratch.Path("config/Quillory Games"));
    OS::RegistryWriteString(kQlw, "x", "v");
    EXPECT_EQ(mHome.mScratch.Read("elsewhere/registry.txt"), original);
    EXPECT_EQ(mHome.mScratch.List("elsewhere"), std::vector<std::string>{"registry.txt"});
    EXPECT_TRUE(std::filesystem::is_symlink(mHome.mScratch.Path("config/Quillory Games")));
    std::string read;
    EXPECT_TRUE(OS::RegistryReadString(kQlw, "x", read));
    EXPECT_EQ(read, "v");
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

// From here on, in this process, every opening to read (a file or a folder)
// is refused; openings to write go on. False where it cannot be set up.
bool RefuseOpeningsToRead()
{
    return TestSupport::FilterSystemCalls({
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_openat, 0, 3),
        // The flags' low word, the third argument.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_WRONLY | O_RDWR, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    });
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// A store there that could not be read (a folder on its way that could not
// be listed, its opening refused, its read failed) is unknown: it is never
// written over by a file of this run's values alone. What the run stores is
// kept in memory and read back, and standard error says so once, with why.
TEST_F(OsRegistryTest, AStoreThatCouldNotBeReadIsNotWrittenOver)
{
    const std::string original = "; set by hand\n"
                                 "Software\\Quillory Games\\qlw\\Volume = dword:00000007\n";
    struct Case {
        const char* mLabel;
        // The failure, set up in the child.
        bool (*mFail)();
        int mError;
        // The store's own folder is listed before the failure.
        bool mbFolderListed;
        // The store's folder on disk: in other letter case, it is found
        // only through the listing of the folder above.
        const char* mFolder;
    } cases[] = {
        {"a folder on its way cannot be listed", &TestSupport::FailFolderReads, EIO, false, "quillory games"},
        {"its opening is refused", &RefuseOpeningsToRead, EACCES, true, "Quillory Games"},
        {"its read fails", &TestSupport::FailFileReads, EIO, true, "Quillory Games"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLabel);
        // A store of its own: no listing of its folder is known yet.
        const std::string config = "config-" + std::to_string(++number);
        mHome.mEnvironment.Set("XDG_CONFIG_HOME", mHome.mScratch.Path(config));
        const std::string folder = config + "/" + c.mFolder;
        mHome.mScratch.Write(folder + "/registry.txt", original);
        const std::string path = OS::GetRegistryFilePath();
        // Looked at here, before the child: the disk layer's reports of
        // changes so far are read in this process, not taken by the child.
        const std::string known = c.mbFolderListed ? mHome.mScratch.Path(folder + "/registry.txt") : mHome.mScratch.Path(config);
        ASSERT_TRUE(OS::PathExists(known.c_str()));
        // In a process of its own: the failure cannot be lifted.
        auto run = [&] {
            if (!c.mFail()) {
                std::fprintf(stderr, "the failure cannot be set up here\n");
                std::_Exit(2);
            }
            const bool first = OS::RegistryWriteString(kQlw, "initializationInProgress", "true");
            const bool second = OS::RegistryWriteNumber(kQlw, "Volume", 9);
            std::string guard;
            uint32_t volume = 0;
            const bool readBack = OS::RegistryReadString(kQlw, "initializationInProgress", guard) && guard == "true" &&
                                  OS::RegistryReadNumber(kQlw, "volume", volume) && volume == 9;
            std::fprintf(stderr, "\nstored %d %d, read back %d\n", first ? 1 : 0, second ? 1 : 0, readBack ? 1 : 0);
            std::fflush(nullptr);
            std::_Exit(0);
        };
        const std::string line = "The registry store \"" + path + "\" could not be read (" +
                                 OS::GetErrorText(c.mError) +
                                 "), so it is not written over: values stored in this run are kept until it ends.\n";
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& err) {
                        return Occurrences(err, line) == 1 && Occurrences(err, "The registry store") == 1 &&
                               Occurrences(err, "\nstored 0 0, read back 1\n") == 1;
                    }))
            << line;
        EXPECT_EQ(mHome.mScratch.Read(folder + "/registry.txt"), original);
        EXPECT_EQ(mHome.mScratch.List(config), std::vector<std::string>{c.mFolder});
        EXPECT_EQ(mHome.mScratch.List(folder), std::vector<std::string>{"registry.txt"});
    }
}

// A store past its bound (a file grown to gigabytes) is not read: it is kept
// as it is, never written over, and said once; the run plays with a fresh
// store, whose values read back until it ends. Within the bound it is read
// and written; a write that would take it past the bound is refused.
TEST_F(OsRegistryTest, AStorePastItsBoundIsNotReadNorWrittenOver)
{
    const std::string value = "Software\\Quillory Games\\qlw\\Volume = dword:00000007\n";
    const std::string padding = "; " + std::string(4096 - value.size() - 3, 'x') + "\n";
    const struct {
        int64_t mBound;
        const char* mResult;
        const char* mLine;
    } cases[] = {
        {8192, "read 1, stored 1, read back 1, read again 1", nullptr},
        {4096, "read 1, stored 0, read back 1, read again 1", "\" cannot be written: values stored in this run are "
                                                            "kept until it ends.\n"},
        {4095, "read 0, stored 0, read back 1, read again 0",
         "\" is larger than its bound (4095 bytes, the preference \"Registry Store Size Limit\"), so it is not read "
         "and kept as it is: this run starts with a fresh store, whose values are kept until it ends.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mBound);
        WriteStore(padding + value);
        ASSERT_EQ(ReadStore().size(), 4096u);
        const std::string path = OS::GetRegistryFilePath();
        auto run = [&] {
            OS::SetRegistryStoreBound(c.mBound);
            uint32_t volume = 0;
            const bool read = OS::RegistryReadNumber(kQlw, "Volume", volume) && volume == 7;
            const bool stored = OS::RegistryWriteString(kQlw, "initializationInProgress", "true");
            std::string guard;
            const bool readBack = OS::RegistryReadString(kQlw, "initializationInProgress", guard) && guard == "true";
            const bool again = OS::RegistryReadNumber(kQlw, "Volume", volume);
            std::fprintf(stderr, "\n%s%d, stored %d, read back %d, read again %d\n", "read ", read ? 1 : 0,
                         stored ? 1 : 0, readBack ? 1 : 0, again ? 1 : 0);
            std::fflush(nullptr);
            std::_Exit(0);
        };
        const std::string line = c.mLine != nullptr ? "The registry store \"" + path + c.mLine : std::string();
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), ::testing::Truly([&](const std::string& err) {
                        return (line.empty() || Occurrences(err, line) == 1) &&
                               Occurrences(err, "The registry store") == (line.empty() ? 0u : 1u) &&
                               // Not "\n" + std::string(...): gcc 12 warns wrongly there
                               // (-Wrestrict, inside the string's insert).
                               Occurrences(err, std::string("\n") + c.mResult + "\n") == 1;
                    }))
            << line;
        if (c.mLine != nullptr) {
            EXPECT_EQ(ReadStore(), padding + value);
        }
    }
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
