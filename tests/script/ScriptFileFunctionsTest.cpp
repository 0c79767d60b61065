// The file module over a scratch game-data folder mounted as the engine's
// file system: lookups by file name, listings, copies and deletions that
// stay inside their directory, write permissions of resources' files, the
// named directories, the name edits and the two calls that go straight to
// the operating system.
#include "ScriptFolderFixture.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace {

using ScriptTest::EngineSpelling;
namespace fs = std::filesystem;

class ScriptFileFunctions : public ScriptTest::ScriptFolderFixture {
protected:
    ScriptFileFunctions() : ScriptFolderFixture("file_functions") {}

    void SetUp() override
    {
        ScriptFolderFixture::SetUp();
        mScratch.Write("data/notes.txt", "notes");
        mScratch.Write("data/list.txt", "list");
        mScratch.Write("data/boot.lenc", "x");
        mScratch.Write("data/sub/deep.txt", "deep");
        mScratch.Write("data/sub/more.txt", "more");
        mScratch.MakeFolder("data/sub/folder.txt");
        mScratch.Write("outside.txt", "outside");
        Mount();
    }
};

TEST_F(ScriptFileFunctions, ExistsLooksUpTheFileNameOnly)
{
    struct Case {
        const char* mName;
        const char* mValue;
    } cases[] = {
        {"notes.txt", "true"},
        {"NOTES.TXT", "true"},
        {"far/away\\\\notes.txt", "true"},
        {"deep.txt", "true"},
        {"missing.txt", "false"},
        // A plain-text script name finds its enciphered form.
        {"boot.lua", "true"},
        {"scripts\\\\BOOT.LUA", "true"},
        {"other.lua", "false"},
        {"", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(std::string("FileExists('") + c.mName + "')"), c.mValue) << c.mName;
}

TEST_F(ScriptFileFunctions, FindListsFilesOfAFolderAndThenStaysNil)
{
    Run("names = {}; local name = FileFindFirst('sub', '*.txt'); "
        "while name do names[#names + 1] = name; name = FileFindNext() end; "
        "after = tostring(FileFindNext()) .. ' ' .. tostring(FileFindNext())");
    // Folders are skipped and the names carry no path.
    EXPECT_EQ(Eval("table.concat(names, ' ')"), "deep.txt more.txt");
    EXPECT_EQ(Eval("after"), "nil nil");
    EXPECT_EQ(Value("FileGetWorkingDirectory()"), EngineSpelling(mScratch.Root() / "data" / "sub"));

    // A folder that no directory knows leaves the game data searched.
    Run("names = {}; local name = FileFindFirst('nowhere', '*.txt'); "
        "while name do names[#names + 1] = name; name = FileFindNext() end");
    EXPECT_EQ(Eval("table.concat(names, ' ')"), "list.txt notes.txt");
    EXPECT_EQ(Value("FileFindFirst('', '*.none')"), "nil");
}

// Names that leave the game-data folder are refused by the file system:
// nothing outside is listed, copied over or deleted.
TEST_F(ScriptFileFunctions, NamesOutsideTheirFolderAreRefused)
{
    const std::string outside = EngineSpelling(mScratch.Root()) + "outside.txt";
    const std::string cases[] = {
        "FileDelete('..\\\\outside.txt')",
        "FileDelete('sub/../../outside.txt')",
        "FileDelete(" + Quoted(outside) + ")",
        "FileCopy('notes.txt', '..\\\\outside.txt')",
        "FileCopy('notes.txt', " + Quoted(outside) + ")",
        "FileCopy('..\\\\outside.txt', 'stolen.txt')",
    };
    for (const std::string& call : cases) {
        Run(call);
        EXPECT_EQ(mScratch.Read("outside.txt"), "outside") << call;
        EXPECT_FALSE(mScratch.Exists("data/stolen.txt")) << call;
    }
    EXPECT_EQ(Value("FileFindFirst('', '..\\\\*.txt')"), "nil");
    EXPECT_EQ(Value("FileExists('..\\\\outside.txt')"), "false");
    EXPECT_TRUE(capture.Has("Refused a name outside its directory"));
}

// A NUL would cut a name after the file system checked it: the disk would
// be given "boot.lua". Each is refused with a console line.
TEST_F(ScriptFileFunctions, NamesTheDiskWouldReadOtherwiseAreRefused)
{
    for (const char* call : {"FileCopy('notes.txt', 'boot.lua\\0.txt')", "FileCopy('notes.txt', 'boot\\1.lua')",
                             "FileDelete('notes.txt\\0.bak')"}) {
        capture.Clear();
        Run(call);
        EXPECT_TRUE(capture.Has("Refused a name that holds a")) << call;
    }
    EXPECT_FALSE(mScratch.Exists("data/boot.lua"));
    EXPECT_EQ(mScratch.Read("data/notes.txt"), "notes");
}

TEST_F(ScriptFileFunctions, CopyAndDeleteActInTheHoldingDirectory)
{
    Run("FileCopy('notes.txt', 'copy.txt')");
    EXPECT_EQ(mScratch.Read("data/copy.txt"), "notes");
    Run("FileDelete('copy.txt')");
    EXPECT_FALSE(mScratch.Exists("data/copy.txt"));
    // Nothing holds the source: nothing happens.
    Run("FileCopy('missing.txt', 'copy.txt'); FileDelete('missing.txt')");
    EXPECT_FALSE(mScratch.Exists("data/copy.txt"));
}

TEST_F(ScriptFileFunctions, WritePermissionFollowsQualifiedResourceNames)
{
    mScratch.Write("data/sub/state.prop", "x");
    mScratch.Write("data/loose.prop", "x");
    const fs::path qualified = mScratch.Root() / "data" / "sub" / "state.prop";
    const fs::path loose = mScratch.Root() / "data" / "loose.prop";
    const auto writable = [](const fs::path& path) {
        return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    // A name with a folder part is qualified.
    Run("FileMakeReadOnly('sub\\\\state.prop')");
    EXPECT_FALSE(writable(qualified));
    Run("FileMakeWriteable('sub\\\\state.prop')");
    EXPECT_TRUE(writable(qualified));
    // A bare name that a directory holds is qualified by that directory.
    Run("FileMakeReadOnly('loose.prop')");
    EXPECT_FALSE(writable(loose));
    Run("FileMakeWriteable('loose.prop')");
    EXPECT_TRUE(writable(loose));
    // A bare name that no directory claims, or no resource: nothing.
    Run("FileMakeReadOnly('unknown.prop'); FileMakeReadOnly('noextension'); FileMakeReadOnly(nil)");
    EXPECT_TRUE(writable(qualified));
}

TEST_F(ScriptFileFunctions, NameEditsAndFixedAnswers)
{
    struct Case {
        const char* mExpression;
        const char* mValue;
    } cases[] = {
        {"FileGetFileName('a/b\\\\c')", "c"},
        {"FileGetFileName('a/b')", "b"},
        {"FileGetFileName('plain')", "plain"},
        {"FileSetExtention('x.tar.gz', 'zip')", "x.tar.zip"},
        {"FileSetExtention('x', 'zip')", "x.zip"},
        {"FileStripExtention('x.tar.gz')", "x.tar"},
        {"FileStripExtention('x')", "x"},
        {"FileCompleteName('any\\\\Name.TXT')", "any\\Name.TXT"},
        {"FileCompleteName('')", ""},
        {"FileIsLastErrorCorruptSaveFile()", "false"},
        {"select('#', FileClearLastErrorCorruptSaveFile(1))", "0"},
        {"FileGetProjectDirectory()", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(c.mExpression), c.mValue) << c.mExpression;
    EXPECT_EQ(Value("FileGetHomeDirectory()"), EngineSpelling(mScratch.Root() / "data"));
    EXPECT_EQ(Value("FileGetUserDirectory()"), EngineSpelling(mScratch.Root() / "user"));
}

TEST_F(ScriptFileFunctions, GlobalExistenceAsksTheOperatingSystem)
{
    const std::string root = EngineSpelling(mScratch.Root());
    struct Case {
        std::string mPath;
        const char* mValue;
    } cases[] = {
        {root + "outside.txt", "true"},
        {root + "data", "true"},
        {root + "data\\*.txt", "true"},
        {root + "data\\*.none", "false"},
        {root + "missing.txt", "false"},
        {"", "false"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value("FileExistsGlobal(" + Quoted(c.mPath) + ")"), c.mValue) << c.mPath;
}

// The path was copied into a 256-byte buffer: a longer one is refused with
// a message, never cut to a shorter path that might exist.
TEST_F(ScriptFileFunctions, GlobalExistenceRefusesAPathTooLongForItsBuffer)
{
    const std::string root = EngineSpelling(mScratch.Root());
    std::string padded = root;
    // Redundant "." components and doubled separators name the same file.
    while (padded.size() + 2 <= 255 - std::string("outside.txt").size())
        padded += ".\\";
    if (padded.size() < 255 - std::string("outside.txt").size())
        padded += "\\";
    padded += "outside.txt";
    ASSERT_EQ(padded.size(), 255u);
    EXPECT_EQ(Value("FileExistsGlobal(" + Quoted(padded) + ")"), "true");
    EXPECT_FALSE(capture.Has("FileExistsGlobal"));
    // One more character: the cut path would name the existing file.
    EXPECT_EQ(Value("FileExistsGlobal(" + Quoted(padded + "x") + ")"), "false");
    EXPECT_TRUE(capture.Has("FileExistsGlobal: path of 256 characters refused"));
}

TEST_F(ScriptFileFunctions, SetWorkingDirectoryReportsAFailureWithDoubledBackslashes)
{
    const fs::path before = fs::current_path();
    capture.Clear();
    Run("FileSetCWD(" + Quoted(EngineSpelling(mScratch.Root() / "user")) + ")");
    EXPECT_EQ(fs::current_path(), mScratch.Root() / "user");
    EXPECT_TRUE(capture.Texts().empty());

    Run("FileSetCWD('no\\\\such\\\\folder')");
    EXPECT_EQ(fs::current_path(), mScratch.Root() / "user");
    EXPECT_EQ(capture.Texts(), std::vector<std::string>{"Unable to set current working directory to no\\\\such\\\\folder"});
    fs::current_path(before);
}

} // namespace
