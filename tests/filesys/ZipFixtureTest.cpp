// Zip files written byte by byte in the test: where an entry's data starts,
// names that point outside the zip, damaged and truncated zips, the pool of
// readers, and zips of the same name in two folders.

#include "ArchiveFixture.h"
#include "ZipFolderSupport.h"
#include "ZipTestSupport.h"

#include "filesys/DirectoryZip.h"
#include "filesys/FileSysBase.h"
#include "platform/os/OsDirectory.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <algorithm>
#include <string>
#include <vector>

using namespace ziptest;

namespace {

// Builds zip archives in memory, writes them to a temporary folder and checks how DirectoryZip
// mounts, lists and reads them. ZipBytes::Build turns FixtureEntry values into bytes, some tests
// then change bytes at fixed offsets, and WriteDiskFile stores the result for Open. Tests that
// look for messages create a ConsoleCapture before Open. The offsets rest on Build's layout: local
// records in entry order from offset 0, then the central records, then a 22-byte end record
// without a comment.
Bytes Filled(size_t size, uint8_t value)
{
    return Bytes(size, value);
}

// ---- Where the data starts ---------------------------------------------------
//
// The data of an entry follows its local header: 30 bytes, then the local
// header's own name and extra field. The central directory may carry another
// extra field, and the caller's name may be shorter than the stored one
// (a bare name for an entry in a folder); neither may move the start.

struct DataStartCase {
    const char* mLabel;
    std::string mStoredName;
    Bytes mLocalExtra;
    Bytes mCentralExtra;
    // The name handed to OpenFile; it may differ from mStoredName in folder, case or kind of
    // slash.
    const char* mLookup;
};

// An extra field: tag 0xCAFE, then its size and that many bytes.
Bytes ExtraField(uint16_t dataSize)
{
    // The size is little-endian and counts just the bytes after this four-byte head, so
    // ExtraField(9) is FE CA 09 00 followed by A0 to A8, 13 bytes in all.
    Bytes field = {0xFE, 0xCA, static_cast<uint8_t>(dataSize), static_cast<uint8_t>(dataSize >> 8)};
    for (uint16_t i = 0; i < dataSize; ++i)
        field.push_back(static_cast<uint8_t>(0xA0 + i));
    return field;
}

// The expected data starts are 51 (30 + 8 + 13), 46, 46 and 63 (30 + 12 + 21). In the last row the
// central extra field is 5 bytes long, so a reader that used it instead of the local one would
// start at 47.
const DataStartCase kDataStartCases[] = {
    {"RootLocalExtraOnly", "data.bin", ExtraField(9), {}, "data.bin"},
    {"FolderNoExtra", "dir/sub/data.bin", {}, {}, "data.bin"},
    {"FolderCentralExtraOnly", "dir/sub/data.bin", {}, ExtraField(12), "DATA.BIN"},
    {"FolderBothExtrasDiffer", "dir/data.bin", ExtraField(17), ExtraField(1), "dir\\data.bin"},
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// DataStartCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const DataStartCase& c, std::ostream* out)
{
    *out << c.mLabel;
}

class ZipDataStartTest : public ::testing::TestWithParam<DataStartCase> {};

TEST_P(ZipDataStartTest, DataStartsAfterTheLocalHeadersOwnNameAndExtraField)
{
    const DataStartCase& c = GetParam();
    // The first entry is read first so that a wrong start would show as its
    // header bytes or as the second entry's header.
    const Bytes payload = RandomBytes(64, 3);
    // The second entry lies directly behind the first one's data, so reading it also checks a
    // start that depends on the length of everything before it.
    const std::vector<FixtureEntry> entries = {
        {c.mStoredName, payload, c.mLocalExtra, c.mCentralExtra, ""},
        {"next.bin", Filled(16, 0x55), {}, {}, ""},
    };
    const Bytes zipBytes = ZipBytes::Build(entries);
    // The fixture's first local header: name length and extra length at 26
    // and 28, the name at 30, the data after the extra field.
    ASSERT_EQ(zipBytes[26], c.mStoredName.size());
    // This compares the low byte of a two-byte length, which is enough while names and extra
    // fields stay below 256 bytes.
    ASSERT_EQ(zipBytes[28], c.mLocalExtra.size());
    const size_t dataStart = 30 + c.mStoredName.size() + c.mLocalExtra.size();
    // The fixture is checked with ASSERT before any zip is opened, so a mistake in the builder
    // stops the test here and is not taken for a fault of the reader.
    ASSERT_TRUE(std::equal(payload.begin(), payload.end(), zipBytes.begin() + dataStart));

    ConsoleCapture console;
    // Declared before the DirectoryZip, so the zip is destroyed first and the folder is removed
    // after it.
    TempFolder temp;
    WriteDiskFile(temp.Path() / "fixture.zip", zipBytes);
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((temp.Path() / "fixture.zip").c_str())));
    FileInterface* file = zip.OpenFile(c.mLookup, FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), 64);
    // Pieces of 10 split the 64 bytes into six full reads and one of 4, so the position has to
    // carry over correctly from one read to the next.
    EXPECT_EQ(ReadToEnd(file, 10), payload);
    EXPECT_TRUE(zip.CloseFile(file));

    file = zip.OpenFile("next.bin", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file), Filled(16, 0x55));
    EXPECT_TRUE(zip.CloseFile(file));
}

// The labels become part of the test names, so they must be unique within the table and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(ZipDataStarts, ZipDataStartTest, ::testing::ValuesIn(kDataStartCases),
                         [](const ::testing::TestParamInfo<DataStartCase>& info) { return info.param.mLabel; });

// ---- Names outside the zip ------------------------------------------------------

TEST(ZipNamesTest, NamesOutsideTheZipAreRefusedWithAMessage)
{
    // The names leave the zip in different ways: a parent step at the front, a leading slash of
    // either kind, a drive letter, and paths that go down one folder and then up two, such as
    // "sub/../../up.txt", which ends one level above the start.
    const std::vector<std::string> refused = {"../escape.txt", "/abs.txt", "\\back.txt", "sub/../../up.txt",
                                              "C:/drive.txt", "a\\..\\..\\win.txt"};
    std::vector<FixtureEntry> entries;
    for (const std::string& name : refused)
        entries.push_back({name, TextBytes("outside"), {}, {}, ""});
    // A good entry placed last shows that refusing the names before it neither fails the mount nor
    // ends the listing.
    entries.push_back({"fine/ok.txt", TextBytes("inside"), {}, {}, ""});

    TempFolder temp;
    WriteDiskFile(temp.Path() / "names.zip", ZipBytes::Build(entries));
    ConsoleCapture console;
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((temp.Path() / "names.zip").c_str())));

    EXPECT_EQ(zip.GetEntryCount(), 1);
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        // Named as the system spells paths.
        std::string shown = name;
        // The message is expected with forward slashes: "a\..\..\win.txt" is looked for as
        // "a/../../win.txt". The lookups below still use the name as stored.
        std::replace(shown.begin(), shown.end(), '\\', '/');
        EXPECT_TRUE(console.Has("Refused a name outside its directory: \"" + shown + "\""));
        EXPECT_EQ(zip.FindDirectoryOf(String(name.c_str())), nullptr);
        EXPECT_EQ(zip.OpenFile(String(name.c_str()), FileInterface::eModeRead), nullptr);
    }
    // Entries in folders can be found by their bare name, so a refused entry must not be listed
    // under its last part either.
    for (const char* bare : {"escape.txt", "abs.txt", "back.txt", "up.txt", "drive.txt", "win.txt"})
        EXPECT_EQ(zip.FindDirectoryOf(bare), nullptr) << bare;

    // Only the zip's own folder and the folder of the one good entry.
    String prefix = zip.GetName();
    // The zip's name ends in a separator, which is cut off before Path() is taken. The expected
    // folder is in lower case and ends in a backslash, and the list must hold nothing else.
    prefix.resize(prefix.size() - 1);
    prefix = prefix.Path();
    prefix.ToLower();
    const std::vector<String> expectedFolders = {prefix + "fine\\"};
    EXPECT_EQ(std::vector<String>(zip.GetFolders().begin(), zip.GetFolders().end()), expectedFolders);

    FileInterface* file = zip.OpenFile("ok.txt", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file), TextBytes("inside"));
    EXPECT_TRUE(zip.CloseFile(file));
}

// Entries the zip reader cannot give back are left out of the listing, so
// that the search goes on to a directory that can.
TEST(ZipNamesTest, EncryptedAndUnsupportedEntriesAreSkippedWithAMessage)
{
    // The data of all three is plain text. Bit 0 of the flags marks an entry as encrypted and
    // method 12 is bzip2, so the headers alone decide which entries are skipped.
    const std::vector<FixtureEntry> entries = {
        {"secret.txt", TextBytes("enciphered bytes"), {}, {}, "", 0x0001, 0},
        {"bzip.txt", TextBytes("bzip2 bytes"), {}, {}, "", 0, 12},
        {"plain.txt", TextBytes("readable"), {}, {}, ""},
    };
    TempFolder temp;
    WriteDiskFile(temp.Path() / "kinds.zip", ZipBytes::Build(entries));
    ConsoleCapture console;
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((temp.Path() / "kinds.zip").c_str())));
    EXPECT_EQ(zip.GetEntryCount(), 1);
    EXPECT_EQ(zip.FindDirectoryOf("secret.txt"), nullptr);
    EXPECT_EQ(zip.FindDirectoryOf("bzip.txt"), nullptr);
    EXPECT_TRUE(console.Has("Skipped the encrypted entry \"secret.txt\""));
    EXPECT_TRUE(console.Has("Skipped the entry \"bzip.txt\""));
    EXPECT_TRUE(console.Has("compression method 12 is not supported"));
    FileInterface* file = zip.OpenFile("plain.txt", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file), TextBytes("readable"));
    EXPECT_TRUE(zip.CloseFile(file));
}

// An entry may not declare more bytes than its stored data can give: a
// reader would allocate the declared size.
TEST(ZipNamesTest, EntriesDeclaringImpossibleSizesAreSkippedWithAMessage)
{
    // Deflate can reach about 1032 to 1, and a run of zeros comes close to that. This entry
    // therefore fails if the limit on declared sizes is set too tight.
    const Bytes zeros(200000, 0);
    std::vector<FixtureEntry> entries = {
        {"stored.bin", TextBytes("one hundred and twenty bytes, give or take"), {}, {}, ""},
        {"packed.bin", ArchiveFixture::RawDeflate(TextBytes("a short text")), {}, {}, "", 0, Z_DEFLATED},
        {"zeros.bin", ArchiveFixture::RawDeflate(zeros), {}, {}, "", 0, Z_DEFLATED},
    };
    // Build writes the length of the given data into both size fields, so a deflated entry
    // declares its packed length as its unpacked size until the loop below changes it.
    Bytes zip = ZipBytes::Build(entries);
    // The uncompressed sizes of the local and central records: 4 GB - 16 for
    // the first two, the true size for the third.
    const uint32_t declared[] = {0xFFFFFFF0u, 0xFFFFFFF0u, static_cast<uint32_t>(zeros.size())};
    // Both counters serve as the index into declared, which works because local and central
    // records follow the order of the entries. The limit of 3 in the loop keeps the index inside
    // the array.
    size_t local = 0, central = 0;
    for (size_t at = 0; at + 4 <= zip.size(); ++at) {
        if (zip[at] != 0x50 || zip[at + 1] != 0x4B)
            continue;
        size_t field = 0;
        uint32_t value = 0;
        if (zip[at + 2] == 0x03 && zip[at + 3] == 0x04 && local < 3) {
            // The uncompressed size lies 22 bytes into a local header but 24 into a central
            // record, which has an additional two-byte version field near its start.
            field = at + 22;
            value = declared[local++];
        } else if (zip[at + 2] == 0x01 && zip[at + 3] == 0x02 && central < 3) {
            field = at + 24;
            value = declared[central++];
        } else {
            continue;
        }
        // Written low byte first, as zip stores numbers: 200000 is 0x00030D40 and becomes 40 0D 03
        // 00.
        for (int i = 0; i < 4; ++i)
            zip[field + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // Confirms that three records of each kind were changed; otherwise the checks below could pass
    // or fail for entries that still had their old sizes.
    ASSERT_EQ(local, 3u);
    ASSERT_EQ(central, 3u);
    TempFolder temp;
    WriteDiskFile(temp.Path() / "sizes.zip", zip);
    ConsoleCapture console;
    DirectoryZip folder;
    ASSERT_TRUE(folder.Open(String((temp.Path() / "sizes.zip").c_str())));
    EXPECT_EQ(folder.FindDirectoryOf("stored.bin"), nullptr);
    EXPECT_EQ(folder.FindDirectoryOf("packed.bin"), nullptr);
    EXPECT_TRUE(console.Has("Skipped the entry \"stored.bin\""));
    EXPECT_TRUE(console.Has("Skipped the entry \"packed.bin\""));
    EXPECT_TRUE(console.Has("cannot come from"));
    // Deflate's real ratios stay possible.
    FileInterface* file = folder.OpenFile("zeros.bin", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetSize(), static_cast<int64_t>(zeros.size()));
    EXPECT_EQ(ReadToEnd(file), zeros);
    EXPECT_TRUE(folder.CloseFile(file));
}

// ---- Damaged and truncated zips ---------------------------------------------------

const std::vector<FixtureEntry>& GoodEntries()
{
    // Built on the first call and shared by the tests after that. The damage offsets need
    // "one.txt" to stay first, with its seven-letter name and no extra fields, and tests also read
    // the entries by index.
    static const std::vector<FixtureEntry> entries = {
        {"one.txt", TextBytes("first entry"), {}, {}, ""},
        {"two/two.bin", RandomBytes(300, 4), ExtraField(4), {}, ""},
    };
    return entries;
}

// Reads the little-endian offset at byte 16 of the end record. The bytes must be a whole zip
// without a trailing comment, at least 22 long. For GoodEntries the local records take 48 and 349
// bytes, so the answer is 397, stored as 8D 01 00 00.
size_t CentralDirectoryStart(const Bytes& zip)
{
    const size_t end = zip.size() - 22;
    return zip[end + 16] | (zip[end + 17] << 8) | (zip[end + 18] << 16) | (zip[end + 19] << 24);
}

struct DamageCase {
    const char* mLabel;
    // Takes its own copy of the good zip, so a case can change it freely. A plain function pointer
    // accepts the lambdas in the table because they capture nothing.
    Bytes (*mDamage)(Bytes good);
};

// The good zip is 529 bytes long. CutInHalf keeps 264, which ends inside the second entry's data,
// and CentralDirectoryOnly keeps the last 132, whose end record still gives 397 as the directory's
// start.
const DamageCase kDamageCases[] = {
    {"EmptyFile", [](Bytes) { return Bytes(); }},
    {"NotAZip", [](Bytes) { return RandomBytes(200, 5); }},
    {"CutInHalf", [](Bytes good) { return Bytes(good.begin(), good.begin() + good.size() / 2); }},
    {"EndRecordCut", [](Bytes good) { return Bytes(good.begin(), good.end() - 5); }},
    {"CentralDirectoryOnly", [](Bytes good) { return Bytes(good.begin() + CentralDirectoryStart(good), good.end()); }},
    {"CentralSignatureBroken",
     [](Bytes good) {
         // Flipping all bits turns the signature's first byte from 0x50 into 0xAF.
         good[CentralDirectoryStart(good)] ^= 0xFF;
         return good;
     }},
    {"SecondCentralRecordBroken",
     [](Bytes good) {
         // The second record follows the first: 46 bytes and the name "one.txt".
         good[CentralDirectoryStart(good) + 46 + 7] ^= 0xFF;
         return good;
     }},
    {"MoreEntriesClaimedThanStored",
     [](Bytes good) {
         // Bytes 8 and 10 of the end record are the low bytes of the entry counts, for this disk
         // and in all. With 3 in place of 2, a reader looking for a third record meets the end
         // record's signature.
         good[good.size() - 22 + 8] = 3;
         good[good.size() - 22 + 10] = 3;
         return good;
     }},
    {"CentralDirectoryPastTheEnd",
     [](Bytes good) {
         // This is the highest byte of the directory's offset, which moves it from 397 to more
         // than two billion.
         good[good.size() - 22 + 19] = 0x7F;
         return good;
     }},
    {"NameLengthPastTheEnd",
     [](Bytes good) {
         // The first central record's name length.
         good[CentralDirectoryStart(good) + 28] = 0xFF;
         // Together the two bytes give a length of 65535, while 132 bytes are left from the
         // directory's start to the end of the file.
         good[CentralDirectoryStart(good) + 29] = 0xFF;
         return good;
     }},
};

void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.mLabel;
}

class ZipDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(ZipDamageTest, MountsWithoutEntriesAndSaysSo)
{
    TempFolder temp;
    WriteDiskFile(temp.Path() / "broken.zip", GetParam().mDamage(ZipBytes::Build(GoodEntries())));
    ConsoleCapture console;
    DirectoryZip zip;
    // EXPECT and not ASSERT, because the calls below must also give empty answers on a directory
    // whose Open failed.
    EXPECT_FALSE(zip.Open(String((temp.Path() / "broken.zip").c_str())));
    // Some cases leave the first central record whole, such as SecondCentralRecordBroken. A count
    // of 0 there means that entries read before the damage was met are not kept.
    EXPECT_EQ(zip.GetEntryCount(), 0);
    EXPECT_TRUE(zip.GetFolders().empty());
    EXPECT_TRUE(console.Has("DirectoryZip::Open")) << "no console message";
    EXPECT_EQ(zip.FindDirectoryOf("one.txt"), nullptr);
    EXPECT_EQ(zip.OpenFile("one.txt", FileInterface::eModeRead), nullptr);
    EXPECT_EQ(zip.FindFirstFile("*.*"), "");
}

INSTANTIATE_TEST_SUITE_P(ZipDamages, ZipDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return info.param.mLabel; });

TEST(ZipDamagedFileTest, DamagedZipBesideAGoodOneDoesNotStopTheMount)
{
    TempFolder temp;
    // The names put the damaged zip before the good one: Zip(0) and Zip(1) below rely on that
    // order among the folder's children.
    WriteDiskFile(temp.Path() / "a_broken.zip", RandomBytes(100, 6));
    WriteDiskFile(temp.Path() / "b_good.zip", ZipBytes::Build(GoodEntries()));
    ConsoleCapture console;
    FileSysBase fileSys;
    MountedFolder folder(fileSys, temp.DirectoryName());
    ASSERT_EQ(ZipChildren(folder.Folder()).size(), 2u);
    // The damaged zip still counts as a child of the folder, just without entries, so the search
    // passes it and reaches the good one.
    EXPECT_EQ(folder.Zip(0)->GetEntryCount(), 0);
    EXPECT_EQ(fileSys.FindDirectoryFor("one.txt"), folder.Zip(1));
    EXPECT_TRUE(console.Has("a_broken.zip"));
}

// An empty zip is its end record alone, at offset 0, where minizip does not
// look for one: it cannot be read, and mounts without entries like any other.
TEST(ZipDamagedFileTest, EmptyZipMountsWithoutEntries)
{
    TempFolder temp;
    WriteDiskFile(temp.Path() / "empty.zip", ZipBytes::Build({}));
    ConsoleCapture console;
    DirectoryZip zip;
    zip.Open(String((temp.Path() / "empty.zip").c_str()));
    EXPECT_EQ(zip.GetEntryCount(), 0);
    EXPECT_EQ(zip.FindFirstFile("*.*"), "");
}

TEST(ZipDamagedFileTest, BrokenLocalHeaderFailsTheOpenOfThatEntryOnly)
{
    Bytes bytes = ZipBytes::Build(GoodEntries());
    bytes[0] ^= 0xFF;   // the first local header's signature
    TempFolder temp;
    WriteDiskFile(temp.Path() / "local.zip", bytes);
    ConsoleCapture console;
    DirectoryZip zip;
    // Open succeeds because the listing comes from the central directory; the broken local header
    // matters when its entry is opened.
    ASSERT_TRUE(zip.Open(String((temp.Path() / "local.zip").c_str())));
    EXPECT_EQ(zip.OpenFile("one.txt", FileInterface::eModeRead), nullptr);
    EXPECT_TRUE(console.Has("Cannot read \"one.txt\""));

    FileInterface* file = zip.OpenFile("two.bin", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file), GoodEntries()[1].mData);
    EXPECT_TRUE(zip.CloseFile(file));
}

TEST(ZipDamagedFileTest, ChangedDataIsReportedAtCloseByItsCrc)
{
    Bytes bytes = ZipBytes::Build(GoodEntries());
    // Skips the 30-byte header and the seven-letter name to reach the fourth data byte, so "first"
    // becomes "firrt". The length stays the same, which leaves the CRC as the one thing that gives
    // the change away.
    bytes[30 + 7 + 3] ^= 0x01;  // a byte of one.txt's stored data
    TempFolder temp;
    WriteDiskFile(temp.Path() / "crc.zip", bytes);
    ConsoleCapture console;
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((temp.Path() / "crc.zip").c_str())));
    FileInterface* file = zip.OpenFile("one.txt", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file).size(), GoodEntries()[0].mData.size());
    // CloseFile still answers true on a mismatch, so the console message is what reports it. The
    // entry was read to its end before, as a CRC can be compared just when all bytes have been
    // seen.
    EXPECT_TRUE(zip.CloseFile(file));
    EXPECT_TRUE(console.Has("\"one.txt\" does not match its CRC"));
}

TEST(ZipDamagedFileTest, ZipFileRemovedAfterMountingFailsTheOpen)
{
    TempFolder temp;
    WriteDiskFile(temp.Path() / "gone.zip", ZipBytes::Build(GoodEntries()));
    ConsoleCapture console;
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((temp.Path() / "gone.zip").c_str())));
    // On POSIX systems a handle kept since Open could still read the removed file, so the null
    // answer below requires the zip to be opened again by its path.
    std::filesystem::remove(temp.Path() / "gone.zip");
    EXPECT_EQ(zip.OpenFile("one.txt", FileInterface::eModeRead), nullptr);
    EXPECT_TRUE(console.Has("Cannot read \"one.txt\""));
}

// ---- The pool of readers -----------------------------------------------------------

TEST(ZipReaderPoolTest, NinthOpenEntryHasNoReaderUntilOneIsClosed)
{
    std::vector<FixtureEntry> entries;
    // Nine entries are one more than the pool holds. Each is filled with its own number, so a
    // reader that served the wrong entry would show in the data.
    for (int i = 0; i < 9; ++i) {
        std::string name = "e";
        name.append(std::to_string(i)).append(".bin");
        entries.push_back({name, Filled(40, static_cast<uint8_t>(i)), {}, {}, ""});
    }
    TempFolder temp;
    WriteDiskFile(temp.Path() / "pool.zip", ZipBytes::Build(entries));
    ConsoleCapture console;
    DirectoryZip zip;
    ASSERT_TRUE(zip.Open(String((temp.Path() / "pool.zip").c_str())));

    std::vector<FileZip*> files;
    for (int i = 0; i < 9; ++i) {
        auto* file = static_cast<FileZip*>(zip.OpenFile(String(entries[i].mName.c_str()), FileInterface::eModeRead));
        // The ninth open also returns a file; the lack of a reader shows later, through HasReader
        // and Read.
        ASSERT_NE(file, nullptr);
        files.push_back(file);
    }
    for (int i = 0; i < DirectoryZip::kReaderPoolSize; ++i) {
        EXPECT_TRUE(files[i]->HasReader());
        EXPECT_EQ(ReadToEnd(files[i]), entries[i].mData);
    }
    EXPECT_FALSE(files[8]->HasReader());
    uint8_t byte = 0;
    // The answer must be below 0 and not 0, so that a caller can tell the failure from the end of
    // the file. ReadToEnd stops at both alike, hence the direct Read.
    EXPECT_LT(files[8]->Read(&byte, 1), 0);
    EXPECT_TRUE(console.Has("are in use"));

    // Gives one reader back to the pool, which the second open of "e8.bin" then takes.
    EXPECT_TRUE(zip.CloseFile(files[3]));
    FileInterface* again = zip.OpenFile("e8.bin", FileInterface::eModeRead);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(ReadToEnd(again), entries[8].mData);
    EXPECT_TRUE(zip.CloseFile(again));
    // Index 3 is left out because that file was closed above.
    for (int i : {0, 1, 2, 4, 5, 6, 7, 8})
        EXPECT_TRUE(zip.CloseFile(files[i]));
}

TEST(ZipReaderPoolTest, EntryOpenedBeforeItsDirectoryIsDestroyedStillReads)
{
    TempFolder temp;
    WriteDiskFile(temp.Path() / "keep.zip", ZipBytes::Build(GoodEntries()));
    auto zip = std::make_unique<DirectoryZip>();
    ASSERT_TRUE(zip->Open(String((temp.Path() / "keep.zip").c_str())));
    FileInterface* file = zip->OpenFile("two.bin", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    // Destroys the directory while its file is open, so the file must hold all it needs to go on
    // reading.
    zip.reset();
    EXPECT_EQ(ReadToEnd(file), GoodEntries()[1].mData);
    EXPECT_TRUE(file->Close());
    // With the directory gone there is no CloseFile to hand the file to, so the test closes and
    // deletes it itself.
    delete file;
}

// ---- Zips of the same name in two folders -------------------------------------------

TEST(ZipFullPathTest, EachZipReadsItsOwnFileWhateverTheSearchOrderAndWorkingFolder)
{
    TempFolder temp;
    const std::filesystem::path folderA = temp.Path() / "A";
    const std::filesystem::path folderB = temp.Path() / "B";
    WriteDiskFile(folderA / "data.zip", ZipBytes::Build({{"same.txt", TextBytes("from A"), {}, {}, ""}}));
    // The two texts differ in length as well as in content, so a mix-up of the zips would also
    // show in the size.
    WriteDiskFile(folderB / "data.zip", ZipBytes::Build({{"same.txt", TextBytes("from B, longer"), {}, {}, ""}}));

    FileSysBase fileSys;
    // Each MountedFolder adds its folder at the front, so B, built second, is searched first. They
    // are destroyed in reverse order, and A's destructor is the last to put the working folder
    // back.
    MountedFolder mountedA(fileSys, folderA.string());
    MountedFolder mountedB(fileSys, folderB.string());
    ASSERT_NE(mountedA.Zip(), nullptr);
    ASSERT_NE(mountedB.Zip(), nullptr);
    EXPECT_EQ(mountedA.Zip()->GetName(), mountedA.Folder()->GetName() + "data.zip\\");

    // B is searched first and is the working folder when A's entry opens.
    ASSERT_EQ(fileSys.FindDirectoryFor("same.txt"), mountedB.Zip());
    // Called for its side effect as well as its answer: IsValid makes B the working folder.
    ASSERT_TRUE(mountedB.Folder()->IsValid());
    FileInterface* file = mountedA.Zip()->OpenFile("same.txt", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file), TextBytes("from A"));
    EXPECT_TRUE(mountedA.Zip()->CloseFile(file));
}

TEST(ZipFullPathTest, RelativePathIsTakenFromTheWorkingFolderAtOpen)
{
    TempFolder temp;
    WriteDiskFile(temp.Path() / "here" / "rel.zip", ZipBytes::Build({{"r.txt", TextBytes("here"), {}, {}, ""}}));
    WriteDiskFile(temp.Path() / "there" / "rel.zip", ZipBytes::Build({{"r.txt", TextBytes("there"), {}, {}, ""}}));
    const std::string previous = OS::GetWorkingDirectory();
    ASSERT_TRUE(OS::SetWorkingDirectory((temp.Path() / "here").c_str()));
    DirectoryZip zip;
    // The full path has to be fixed here. If the name were kept as "rel.zip", the later OpenFile
    // would find the zip in "there" and read its text.
    ASSERT_TRUE(zip.Open("rel.zip"));
    ASSERT_TRUE(OS::SetWorkingDirectory((temp.Path() / "there").c_str()));
    FileInterface* file = zip.OpenFile("r.txt", FileInterface::eModeRead);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(ReadToEnd(file), TextBytes("here"));
    EXPECT_TRUE(zip.CloseFile(file));
    // Put back before the TempFolder destructor removes the folder that is the working folder at
    // this point.
    OS::SetWorkingDirectory(previous.c_str());
}

} // namespace
