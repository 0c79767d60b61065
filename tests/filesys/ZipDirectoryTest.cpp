// Zip files made by the standard tools, mounted from a folder and read back
// through the zip directory and through the file system's search.

#include "ZipFolderSupport.h"
#include "ZipTestSupport.h"

#include "filesys/DirectoryZip.h"
#include "filesys/FileSysBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <string>
#include <vector>

using namespace ziptest;

namespace {

// The files every tool-made zip holds, by their path inside the zip.
struct SourceFile {
    // Relative to the zip's root and written with forward slashes, which FileNameOf and NamesFor
    // depend on when they split or respell it.
    std::string mPath;
    Bytes mData;
};

// The list is built anew on every call. SetUp writes one call's bytes to disk and the tests
// compare against another call's, so the contents have to come out the same each time.
std::vector<SourceFile> SourceFiles()
{
    return {
        {"alpha.txt", LinesOfText(200)},
        // More than one 64 KB read buffer of the zip reader.
        {"Beta.BIN", RandomBytes(100000, 1)},
        {"empty.dat", {}},
        {"sub/Gamma.txt", LinesOfText(50)},
        {"sub/deeper/delta.bin", RandomBytes(5000, 2)},
    };
}

std::string Lower(std::string text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

std::string Backslashed(std::string text)
{
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

std::string FileNameOf(const std::string& path)
{
    // Only forward slashes are looked for, so the file name has to be taken before a path goes
    // through Backslashed. "sub/deeper/delta.bin" gives "delta.bin".
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Every spelling a caller may use for a file of the zip: the bare name in
// any case, and the path inside the zip with either separator.
std::vector<std::string> NamesFor(const std::string& path)
{
    const std::string file = FileNameOf(path);
    // Spellings may repeat: "empty.dat" is already lower case and so appears twice. That only
    // opens the same entry once more.
    std::vector<std::string> names = {file, Lower(file), Upper(file)};
    // A file at the root has no folder to spell, so it gets three names. "sub/Gamma.txt" gets six:
    // Gamma.txt, gamma.txt, GAMMA.TXT, sub/Gamma.txt, sub\Gamma.txt and SUB\GAMMA.TXT.
    if (file != path) {
        names.push_back(path);
        names.push_back(Backslashed(path));
        names.push_back(Upper(Backslashed(path)));
    }
    return names;
}

// Python's zipfile writes the names exactly as given (a backslash stays a
// backslash on this platform) and adds no extra fields.
const char* const kPythonZipScript = R"(import os, sys, zipfile
out, method, separator, source = sys.argv[1:5]
compression = zipfile.ZIP_STORED if method == 'stored' else zipfile.ZIP_DEFLATED
with zipfile.ZipFile(out, 'w', compression) as archive:
    for root, folders, files in os.walk(source):
        folders.sort()
        for name in sorted(files):
            full = os.path.join(root, name)
            archive.write(full, os.path.relpath(full, source).replace('/', separator))
)";

enum class Maker { kZipTool, kPython };

struct ZipRecipe {
    // Becomes part of the test's name, so it has to be unique among the recipes and hold only
    // characters googletest accepts there.
    const char* mLabel;
    Maker mMaker;
    // zip: its options; python: "stored" or "deflated".
    const char* mOptions;
    // python: the folder separator of the names.
    const char* mSeparator;
    // Whether the first local header carries an extra field: proves the
    // recipe makes the kind of zip it is named for.
    bool mbLocalExtra;
};

const ZipRecipe kRecipes[] = {
    // zip's default adds extended-timestamp and uid/gid extra fields.
    {"ZipDeflatedWithExtraFields", Maker::kZipTool, "-r", "", true},
    {"ZipDeflatedNoExtraFields", Maker::kZipTool, "-r -X", "", false},
    {"ZipStoredWithExtraFields", Maker::kZipTool, "-r -0", "", true},
    {"ZipStoredNoExtraFields", Maker::kZipTool, "-r -0 -X", "", false},
    {"PythonDeflated", Maker::kPython, "deflated", "/", false},
    {"PythonStored", Maker::kPython, "stored", "/", false},
    {"PythonBackslashNames", Maker::kPython, "deflated", "\\", false},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ZipRecipe. Without it a failing test would print the struct's raw bytes instead of its label.
void PrintTo(const ZipRecipe& recipe, std::ostream* out)
{
    *out << recipe.mLabel;
}

// Low byte first, as zip headers store their numbers: 0x34 followed by 0x12 gives 0x1234. Nothing
// is checked here, so the caller must know that at + 1 lies inside bytes.
uint16_t LittleEndian16(const Bytes& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Builds a fresh zip for each test and recipe, then mounts the folder holding it. A fatal
// assertion in SetUp keeps the test body from running, so the bodies can use mpZip without a null
// check.
class ZipToolTest : public ::testing::TestWithParam<ZipRecipe> {
protected:
    void SetUp() override
    {
        const ZipRecipe& recipe = GetParam();
        const char* tool = recipe.mMaker == Maker::kZipTool ? "zip" : "python3";
        // A missing tool fails the test rather than skipping it.
        ASSERT_TRUE(HaveTool(tool));

        const std::filesystem::path source = mTemp.Path() / "source";
        for (const SourceFile& file : SourceFiles())
            WriteDiskFile(source / file.mPath, file.mData);
        // The zip gets a folder of its own, apart from the source files. Loose copies beside it
        // could otherwise satisfy a file system search that is meant to reach the zip.
        std::filesystem::create_directories(mTemp.Path() / "zips");
        mZipPath = mTemp.Path() / "zips" / "Made.zip";

        if (recipe.mMaker == Maker::kZipTool) {
            // Running from inside the source folder makes the entry names relative to it. The
            // options stay unquoted so that the shell splits "-r -0" into two arguments.
            ASSERT_TRUE(RunShell("cd " + Quoted(source.string()) + " && zip -q " + recipe.mOptions + " " +
                                 Quoted(mZipPath.string()) + " ."));
        } else {
            const std::filesystem::path script = mTemp.Path() / "make_zip.py";
            WriteDiskFile(script, TextBytes(kPythonZipScript));
            // The arguments follow the order in which the script unpacks them: out, method,
            // separator, source. The separator is quoted because a bare backslash would be taken
            // by the shell as an escape.
            ASSERT_TRUE(RunShell("python3 " + Quoted(script.string()) + " " + Quoted(mZipPath.string()) + " " +
                                 recipe.mOptions + " " + Quoted(recipe.mSeparator) + " " +
                                 Quoted(source.string())));
        }
        const Bytes zipBytes = ReadDiskFile(mZipPath);
        // A local header's fixed part is 30 bytes long and its last two, at offsets 28 and 29,
        // hold the extra field's length. The size check has to come before they are read.
        ASSERT_GE(zipBytes.size(), 30u);
        ASSERT_EQ(LittleEndian16(zipBytes, 28) != 0, recipe.mbLocalExtra)
            << "the first local header's extra field length is " << LittleEndian16(zipBytes, 28);

        // Mounted only now, once the finished zip is in the folder to be found.
        mpFolder = std::make_unique<MountedFolder>(mFileSys, (mTemp.Path() / "zips").string());
        mpZip = mpFolder->Zip();
        ASSERT_NE(mpZip, nullptr);
    }

    // Members are destroyed in reverse order, so the mount goes before the file system it was
    // given, and both go before the temporary folder. Keep that order when adding members.
    ConsoleCapture mConsole;
    TempFolder mTemp;
    std::filesystem::path mZipPath;
    FileSysBase mFileSys;
    std::unique_ptr<MountedFolder> mpFolder;
    // Obtained from mpFolder and not deleted here.
    DirectoryZip* mpZip = nullptr;
};

TEST_P(ZipToolTest, EveryNameReadsTheSourceBytes)
{
    // The zip tool run with -r also stores entries for the folders themselves, while the Python
    // script writes files only. Expecting the number of source files for both means folder entries
    // must not be counted.
    EXPECT_EQ(mpZip->GetEntryCount(), static_cast<int32_t>(SourceFiles().size()));
    for (const SourceFile& file : SourceFiles()) {
        for (const std::string& name : NamesFor(file.mPath)) {
            SCOPED_TRACE(name);
            EXPECT_EQ(mpZip->FindDirectoryOf(String(name.c_str())), mpZip);
            FileInterface* opened = mpZip->OpenFile(String(name.c_str()), FileInterface::eModeRead);
            // Fatal on null, since the lines below dereference the result.
            ASSERT_NE(opened, nullptr);
            EXPECT_TRUE(opened->IsZipEntry());
            EXPECT_TRUE(opened->IsOpenedForRead());
            EXPECT_EQ(opened->GetSize(), static_cast<int64_t>(file.mData.size()));
            EXPECT_EQ(ReadToEnd(opened), file.mData);
            // Reading to the end leaves the position at the size, which for empty.dat is 0.
            EXPECT_EQ(opened->Tell(), static_cast<int64_t>(file.mData.size()));
            // Closed before the next spelling is tried, so that each name starts with an open of
            // its own.
            EXPECT_TRUE(mpZip->CloseFile(opened));
        }
    }
}

TEST_P(ZipToolTest, FileSystemSearchOpensEntriesAndMakesTheZipCurrent)
{
    for (const SourceFile& file : SourceFiles()) {
        // One bare name and one full path per file, both in changed case: "sub/Gamma.txt" is asked
        // for as "gamma.txt" and as "SUB\GAMMA.TXT".
        for (const std::string& name : {Lower(FileNameOf(file.mPath)), Upper(Backslashed(file.mPath))}) {
            SCOPED_TRACE(name);
            FileInterface* opened = mFileSys.OpenFile(String(name.c_str()), FileInterface::eModeRead, 1);
            ASSERT_NE(opened, nullptr);
            EXPECT_EQ(opened->GetDirectory(), mpZip);
            EXPECT_EQ(mFileSys.GetCurrentDirectory(), mpZip);
            EXPECT_EQ(ReadToEnd(opened, 4096), file.mData);
            EXPECT_TRUE(mFileSys.CloseFile(opened));
        }
    }
    EXPECT_EQ(mFileSys.OpenFile("absent.txt", FileInterface::eModeRead, 1), nullptr);
}

TEST_P(ZipToolTest, FoldersOfTheEntriesAreFoundByFullPath)
{
    // The entry folders are appended to this name with no separator between, so it has to end in
    // one. The zip's own file name is not part of the path: its folders are addressed as if they
    // lay directly in the folder that holds it.
    const String zipFolder = mpFolder->Folder()->GetName();
    for (const char* folder : {"sub\\", "SUB/", "sub\\deeper\\", "Sub/Deeper/"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(mpZip->FindDirectory(zipFolder + folder), mpZip);
    }
    EXPECT_EQ(mpZip->FindDirectory(zipFolder + "other\\"), nullptr);
    // The same folder without the leading disk path is not found, although entries below it exist.
    EXPECT_EQ(mpZip->FindDirectory("sub\\deeper\\"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(ZipRecipes, ZipToolTest, ::testing::ValuesIn(kRecipes),
                         [](const ::testing::TestParamInfo<ZipRecipe>& info) { return info.param.mLabel; });

// Seeks on a deflated entry: reading is sequential in the zip reader, so the
// entry is read forward or started again; the bytes after the seek must be
// the source's bytes at the new position.
struct SeekCase {
    // Also used as the test's name suffix, so it must be unique.
    const char* mLabel;
    int64_t mOffset;
    int mOrigin;
    // The position expected, from the entry's size when fromEnd is set.
    int64_t mExpected;
    bool mbFromEnd;
};

// Every case starts at position 1000 in an entry of 120000 bytes. Hence -5 from the current
// position gives 995 and 300 gives 1300. An offset from the end is subtracted, so 10 lands on
// 119990. Targets outside the entry are clamped to 0 or 120000 instead of failing.
const SeekCase kSeekCases[] = {
    {"BackToStart", 0, FileInterface::eSeekBegin, 0, false},
    {"ForwardFromStart", 50000, FileInterface::eSeekBegin, 50000, false},
    {"BackFromCurrent", -5, FileInterface::eSeekCurrent, 995, false},
    {"ForwardFromCurrent", 300, FileInterface::eSeekCurrent, 1300, false},
    {"SameSpot", 1000, FileInterface::eSeekBegin, 1000, false},
    {"EndCountsBack", 10, FileInterface::eSeekEnd, -10, true},
    {"AtEnd", 0, FileInterface::eSeekEnd, 0, true},
    {"BeforeStartIsStart", -3, FileInterface::eSeekBegin, 0, false},
    {"PastEndIsEnd", 500000, FileInterface::eSeekBegin, 0, true},
};

void PrintTo(const SeekCase& c, std::ostream* out)
{
    *out << c.mLabel;
}

// One zip for all the cases: a deflated entry larger than the zip reader's
// buffers.
class ZipSeekTest : public ::testing::TestWithParam<SeekCase> {
protected:
    // Runs once before the first case. The outcome is kept in sMade and asserted by each test, so
    // a failure here shows up in every case.
    static void SetUpTestSuite()
    {
        sTemp = new TempFolder;
        sContent = new Bytes(RandomBytes(120000, 9));
        WriteDiskFile(sTemp->Path() / "source" / "blob.bin", *sContent);
        WriteDiskFile(sTemp->Path() / "make_zip.py", TextBytes(kPythonZipScript));
        // The script runs only if python3 is present; otherwise sMade stays false.
        sMade = HaveTool("python3") &&
                RunShell("python3 " + Quoted((sTemp->Path() / "make_zip.py").string()) + " " +
                         Quoted((sTemp->Path() / "s.zip").string()) + " deflated / " +
                         Quoted((sTemp->Path() / "source").string()));
    }
    static void TearDownTestSuite()
    {
        // Each test's DirectoryZip is a local that is gone by now, so nothing in the suite still
        // has the zip open when its folder object is deleted.
        delete sTemp;
        delete sContent;
        sTemp = nullptr;
        sContent = nullptr;
    }

    static inline TempFolder* sTemp = nullptr;
    static inline Bytes* sContent = nullptr;
    static inline bool sMade = false;
};

TEST_P(ZipSeekTest, ReadAfterSeekContinuesAtTheNewPosition)
{
    ASSERT_TRUE(HaveTool("python3"));
    ASSERT_TRUE(sMade) << "python3 could not make the zip";
    const Bytes& content = *sContent;
    // Opened directly from its path, with no file system or mounted folder involved.
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((sTemp->Path() / "s.zip").c_str())));
    FileInterface* file = zip.OpenFile("blob.bin", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);

    Bytes first(1000);
    // Moves the position to 1000, the point from which the eSeekCurrent cases count.
    ASSERT_EQ(file->Read(first.data(), 1000), 1000);
    const SeekCase& c = GetParam();
    // For EndCountsBack this is 120000 + (-10) = 119990; cases without mbFromEnd use mExpected as
    // it stands.
    const int64_t expected = c.mbFromEnd ? static_cast<int64_t>(content.size()) + c.mExpected : c.mExpected;
    EXPECT_EQ(file->Seek(c.mOffset, c.mOrigin), expected);
    EXPECT_EQ(file->Tell(), expected);
    Bytes after(64);
    const int64_t read = file->Read(after.data(), 64);
    const int64_t left = static_cast<int64_t>(content.size()) - expected;
    // Near the end fewer than 64 bytes remain: 10 at position 119990, none at 120000. The check is
    // fatal because the comparison below uses read as a length, and a negative value would form an
    // invalid range.
    ASSERT_EQ(read, std::min<int64_t>(64, left));
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + read, content.begin() + expected));
    EXPECT_TRUE(zip.CloseFile(file));
}

INSTANTIATE_TEST_SUITE_P(ZipSeeks, ZipSeekTest, ::testing::ValuesIn(kSeekCases),
                         [](const ::testing::TestParamInfo<SeekCase>& info) { return info.param.mLabel; });

// Listings and the operations a read-only zip refuses, on one zip of the
// edge cases: a.txt at the root and sub/B.TXT below a folder.
class ZipListingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(HaveTool("zip"));
        const std::filesystem::path source = mTemp.Path() / "source";
        WriteDiskFile(source / "a.txt", TextBytes("root text"));
        // The upper-case name and the folder let the listing tests show that entries are reported
        // in lower case and without their path.
        WriteDiskFile(source / "sub" / "B.TXT", TextBytes("text below a folder"));
        WriteDiskFile(source / "notes.md", TextBytes("not text"));
        std::filesystem::create_directories(mTemp.Path() / "zips");
        ASSERT_TRUE(RunShell("cd " + Quoted(source.string()) + " && zip -q -r " +
                             Quoted((mTemp.Path() / "zips" / "l.zip").string()) + " ."));
        mpFolder = std::make_unique<MountedFolder>(mFileSys, (mTemp.Path() / "zips").string());
        mpZip = mpFolder->Zip();
        ASSERT_NE(mpZip, nullptr);
    }

    ConsoleCapture mConsole;
    TempFolder mTemp;
    FileSysBase mFileSys;
    std::unique_ptr<MountedFolder> mpFolder;
    DirectoryZip* mpZip = nullptr;
};

TEST_F(ZipListingTest, FindFileWalksMatchingKeysInOrder)
{
    // The pattern's case does not matter, and sub/B.TXT comes back as plain "b.txt".
    EXPECT_EQ(mpZip->FindFirstFile("*.TXT"), "a.txt");
    EXPECT_EQ(mpZip->FindNextFile("*.TXT"), "b.txt");
    EXPECT_EQ(mpZip->FindNextFile("*.TXT"), "");
    // A finished search keeps returning an empty name, and the next FindFirstFile starts over with
    // its own pattern.
    EXPECT_EQ(mpZip->FindNextFile("*.TXT"), "");
    EXPECT_EQ(mpZip->FindFirstFile("*.md"), "notes.md");
    EXPECT_EQ(mpZip->FindFirstFile("*.none"), "");

    Set<String> names;
    mpZip->GetFileNames(&names, "*.txt");
    EXPECT_EQ(std::vector<String>(names.begin(), names.end()), (std::vector<String>{"a.txt", "b.txt"}));

    Set<String> everyName;
    // The file system's listing joins both sources: l.zip lies on disk in the mounted folder,
    // while b.txt exists only inside the zip. Single names are counted so that other files in the
    // listing do not matter.
    mFileSys.GetFileNames(&everyName, "*.*");
    EXPECT_EQ(everyName.count("b.txt"), 1u);
    EXPECT_EQ(everyName.count("l.zip"), 1u);
}

TEST_F(ZipListingTest, WritingAndOtherChangesAreRefused)
{
    EXPECT_EQ(mpZip->OpenFile("a.txt", FileInterface::eModeWrite), nullptr);
    EXPECT_EQ(mpZip->OpenFile("a.txt", FileInterface::eModeAppend), nullptr);
    EXPECT_EQ(mpZip->CreateChildDirectory("new"), nullptr);
    EXPECT_FALSE(mpZip->MoveFile("a.txt", "c.txt", nullptr));
    EXPECT_FALSE(mpZip->SetFileAccess("a.txt", 3));
    // The refused call above leaves the access value as it was.
    EXPECT_EQ(mpZip->GetFileAccess("a.txt"), 2u);
    // HasFile and GetChildNames report nothing for the zip, even though a.txt can be opened and a
    // sub folder exists. Callers have to look entries up with FindDirectoryOf or OpenFile.
    EXPECT_FALSE(mpZip->HasFile("a.txt"));
    EXPECT_TRUE(mpZip->GetChildNames().empty());

    FileInterface* file = mpZip->OpenFile("a.txt", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->Write("x", 1), 0);
    EXPECT_FALSE(file->Open("a.txt", FileInterface::eModeRead, 0));
    EXPECT_EQ(file->Duplicate(), nullptr);
    // Read after the refused calls to show that none of them moved the position or closed the
    // entry.
    EXPECT_EQ(ReadToEnd(file), TextBytes("root text"));
    EXPECT_TRUE(mpZip->CloseFile(file));
}

TEST_F(ZipListingTest, DisabledZipIsSkippedByLookupsAndListings)
{
    mpZip->SetDisabled(true, false, "");
    EXPECT_EQ(mpZip->FindDirectoryOf("a.txt"), nullptr);
    EXPECT_EQ(mpZip->OpenFile("a.txt", FileInterface::eModeRead), nullptr);
    EXPECT_EQ(mpZip->FindFirstFile("*.*"), "");
    Set<String> names;
    mpZip->GetFileNames(&names, "*.*");
    EXPECT_TRUE(names.empty());
    // The lookup through the file system passes over the disabled zip too, and b.txt has no copy
    // on disk in the mounted folder to be found instead.
    EXPECT_EQ(mFileSys.FindDirectoryFor("b.txt"), nullptr);

    // Enabling brings the entries back without opening or mounting the zip again.
    mpZip->SetDisabled(false, false, "");
    EXPECT_EQ(mFileSys.FindDirectoryFor("b.txt"), mpZip);
}

} // namespace
