// The manifest reader: JSON documents written out here, read through the
// parser as the stored file is (read whole, bounded, then parsed).
#include "launcher/SyncFsManifest.h"

#include "filesys/FileMemory.h"
#include "support/ConsoleCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What one read gave. The verdict and the count are kept apart because a refused document can
// still leave entries behind: one that breaks off after its first complete entry gives false and
// 1.
struct Read {
    bool mValid;
    size_t mEntries;
};

// A file whose reads give at most mPiece bytes each (0: as many as asked).
class PieceFile final : public FileMemory {
public:
    // Gives short reads on purpose: with mPiece 1000, a request for 65536 bytes is answered with
    // at most 1000. A reader that took a short answer for the end of the file would lose the rest
    // of the document.
    int64_t Read(void* buffer, int64_t count) override
    {
        return FileMemory::Read(buffer, mPiece > 0 ? std::min(count, mPiece) : count);
    }
    int64_t mPiece = 0;
};

// Puts the text into a memory file and reads it into the caller's manifest, which stays with the
// test for further checks. A piece of 0 leaves the reads uncut.
Read ReadDocument(const std::string& text, SyncFs::Manifest& manifest, int64_t piece = 0,
                  int64_t sizeLimit = SyncFs::Manifest::kDefaultSizeLimit)
{
    PieceFile file;
    file.mPiece = piece;
    file.Write(text.data(), static_cast<int64_t>(text.size()));
    // The manifest has to be read from the first byte, not from where the write ended.
    file.Seek(0, FileInterface::eSeekBegin);
    // The reader quotes this name in its console lines, and tests below match 'files.json' in
    // them.
    file.SetName(String("files.json"));
    const bool valid = manifest.Read(&file, sizeLimit);
    return {valid, manifest.GetNumEntries()};
}

// One complete entry without a comma or brackets around it, so that tests can splice it into an
// "objects" array of their own.
const char kEntryA[] = R"({"name": "a.txt", "url": "http://127.0.0.1/a", "md5": "0cc175b9c0f1b6a831c399e269772661", "content-length": 1})";

TEST(SyncFsManifest, EntriesAreReadInDocumentOrder)
{
    ConsoleCaptureBase console;
    SyncFs::Manifest manifest;
    // The second entry has its keys in another order and lacks one, so fields must be filled by
    // key and not by position.
    const Read read = ReadDocument(std::string(R"({"objects": [)") + kEntryA +
                                       R"(, {"url": "u2", "md5": "m2", "name": "b/c.bin"}]})",
                                   manifest);
    ASSERT_TRUE(read.mValid);
    ASSERT_EQ(read.mEntries, 2u);
    const SyncFs::FileInfo* a = manifest.GetFiles().front();
    EXPECT_EQ(std::string(a->mName.c_str()), "a.txt");
    EXPECT_EQ(std::string(a->mURL.c_str()), "http://127.0.0.1/a");
    EXPECT_EQ(std::string(a->mMD5.c_str()), "0cc175b9c0f1b6a831c399e269772661");
    EXPECT_EQ(a->mContentLength, 1);
    const SyncFs::FileInfo* b = manifest.GetFiles().back();
    EXPECT_EQ(std::string(b->mName.c_str()), "b/c.bin");
    // No "content-length": 0.
    EXPECT_EQ(b->mContentLength, 0);
    // Compared as pointers: the lookup gives the manifest's own entry, not a copy. The next line
    // shows that the digest's letter case counts, unlike that of the document's keys.
    EXPECT_EQ(manifest.FindByMD5(String("m2")), b);
    EXPECT_EQ(manifest.FindByMD5(String("M2")), nullptr);
    EXPECT_TRUE(console.Has(" - Reading manifest 'files.json'"));
}

TEST(SyncFsManifest, DocumentsReadableOrNot)
{
    // mEntries is checked for refused documents too. An entry counts once its object is closed:
    // {"name": "x"}, {"name": "y" leaves 1, and an entry that fails inside its object leaves 0.
    const struct Case {
        const char* mText;
        bool mValid;
        size_t mEntries;
    } cases[] = {
        {R"({"objects": []})", true, 0},
        // Other root members are skipped, an "objects" inside one of them too.
        {R"({"version": 3, "meta": {"objects": [{"name": 1}]}, "objects": [{"name": "x"}], "tail": [null, {}]})", true, 1},
        // Keys match case-insensitively over their own length.
        {R"({"OBJ": [{"NAME": "x", "Md5": "m", "URL": "u", "content-len": 5}]})", true, 1},
        {R"({"objects": [{"names": "x"}]})", false, 0},
        {R"({"objects": [{"size": 1}]})", false, 0},
        // Booleans and fractions pass without an event; a fraction after a key
        // leaves the entry waiting, so the next key cancels.
        {R"({"objects": [true, {"name": "x"}, 2.5]})", true, 1},
        {R"({"objects": [{"content-length": 12.5, "name": "x"}]})", false, 0},
        {R"({"objects": [{"name": "x", "content-length": 12.5}]})", false, 0},
        // Values of the wrong type.
        {R"({"objects": [{"name": null}]})", false, 0},
        {R"({"objects": [{"name": 5}]})", false, 0},
        {R"({"objects": [{"content-length": "5"}]})", false, 0},
        {R"({"objects": [{"content-length": 2147483648}]})", false, 0},
        {R"({"objects": [{"content-length": -2147483648}]})", true, 1},
        {R"({"objects": [{"name": {"a": 1}}]})", false, 0},
        {R"({"objects": [5]})", false, 0},
        {R"({"objects": {}})", false, 0},
        {R"({"object": []})", true, 0},
        {R"({"other": []})", false, 0},
        {R"([])", false, 0},
        {R"({"objects": [{"name": "x"})", false, 1},
        {R"({"objects": [{"name": "x"}, {"name": "y")", false, 1},
        {"{\"objects\": [{\"name\": \"\xff\"}]}", false, 0},
        // Comments are allowed; after the entry list anything valid follows.
        {"{ /* files */ \"objects\": [], // done\n \"objects\": [5]}", true, 0},
        {R"({"objects": []} x)", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        // Console and manifest are new for each row, so neither entries nor validity carry over
        // from the row before.
        ConsoleCaptureBase console;
        SyncFs::Manifest manifest;
        const Read read = ReadDocument(c.mText, manifest);
        EXPECT_EQ(read.mValid, c.mValid) << c.mText;
        EXPECT_EQ(manifest.IsValid(), c.mValid) << c.mText;
        EXPECT_EQ(read.mEntries, c.mEntries) << c.mText;
    }
}

TEST(SyncFsManifest, ALongDocumentSpansChunks)
{
    // The padding and the 200 entries make a little over 9000 bytes, with the entries beginning
    // only after the first 3000.
    std::string text = R"({"pad": ")" + std::string(3000, 'p') + R"(", "objects": [)";
    for (int i = 0; i < 200; ++i)
        text += std::string(i ? "," : "") + R"({"name": "f)" + std::to_string(i) + R"(", "md5": "m)" + std::to_string(i) + R"("})";
    text += "]}";
    ConsoleCaptureBase console;
    SyncFs::Manifest manifest;
    const Read read = ReadDocument(text, manifest);
    EXPECT_TRUE(read.mValid);
    EXPECT_EQ(read.mEntries, 200u);
    // The last entry is looked up, so the end of the document was both parsed and indexed.
    EXPECT_NE(manifest.FindByMD5(String("m199")), nullptr);
}

// Tokens far longer than a read, lying across the reads' edges, come whole.
TEST(SyncFsManifest, LongTokensAcrossReadEdges)
{
    // 3 << 20 is 3145728 bytes. In pieces of 1000 this one name alone is spread over more than
    // 3000 reads.
    const std::string name(3 << 20, 'n');
    const std::string text = R"({"objects": [{"name": ")" + name + R"(", "md5": "m"}], /* )" + std::string(100000, 'c') +
                             R"( */ "tail": ")" + std::string(100000, 't') + R"("})";
    // 0 leaves the reads uncut. 65537 is one more than 2^16, so the edges of its pieces drift
    // against any buffer sized in powers of two.
    for (int64_t piece : {int64_t{0}, int64_t{1000}, int64_t{65537}}) {
        SCOPED_TRACE(piece);
        ConsoleCaptureBase console;
        SyncFs::Manifest manifest;
        const Read read = ReadDocument(text, manifest, piece);
        EXPECT_TRUE(read.mValid);
        ASSERT_EQ(read.mEntries, 1u);
        // A piece lost or taken twice at an edge would change the length.
        EXPECT_EQ(manifest.GetFiles().front()->mName.size(), name.size());
    }
}

// The size bound is checked before the document is parsed: a document past it
// is refused whatever it holds, without the parser's error text.
TEST(SyncFsManifest, ADocumentPastTheSizeBoundIsNotParsed)
{
    const std::string valid = R"({"objects": [], "pad": ")" + std::string(1000, 'p') + R"("})";
    // As long as the valid text but never closed, so parsing it would fail with an error. Only its
    // size may be what refuses it.
    const std::string broken = std::string(valid.size(), '[');
    // The bound is inclusive: a document of exactly mLimit bytes is read, and one byte more is
    // refused.
    const struct Case {
        const std::string* mText;
        int64_t mLimit;
        bool mValid;
    } cases[] = {
        {&valid, static_cast<int64_t>(valid.size()), true},
        {&valid, static_cast<int64_t>(valid.size()) - 1, false},
        {&broken, static_cast<int64_t>(broken.size()) - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mLimit);
        ConsoleCaptureBase console;
        SyncFs::Manifest manifest;
        EXPECT_EQ(ReadDocument(*c.mText, manifest, 100, c.mLimit).mValid, c.mValid);
        // The line names the limit, not the document's size, and must appear for exactly the rows
        // that are refused.
        const std::string refused = "SyncFS: the manifest 'files.json' is larger than " + std::to_string(c.mLimit) + " bytes: refused";
        EXPECT_EQ(console.Has(refused), !c.mValid);
        EXPECT_FALSE(console.Has("parse error"));
    }
}

// Both entries stay in the list and are counted; only the lookup prefers the later one.
TEST(SyncFsManifest, TheLaterOfTwoEntriesWithOneMD5IsFound)
{
    ConsoleCaptureBase console;
    SyncFs::Manifest manifest;
    ReadDocument(R"({"objects": [{"name": "a", "md5": "same"}, {"name": "b", "md5": "same"}]})", manifest);
    EXPECT_EQ(manifest.GetNumEntries(), 2u);
    EXPECT_EQ(std::string(manifest.FindByMD5(String("same"))->mName.c_str()), "b");
}

// Lookups go by the exact text, hex digests and other texts alike, through
// the index's growth and after entries are taken out.
TEST(SyncFsManifest, LookupsByMD5FindExactlyTheirEntry)
{
    // Filled through AddEntry alone, without a document, so the lookups are tested apart from the
    // parser.
    SyncFs::Manifest manifest;
    std::vector<std::string> md5s;
    for (int i = 0; i < 3000; ++i) {
        char hex[33];
        // 32 digits and the closing NUL fill the 33 bytes. The multiplication wraps at 32 bits;
        // for i = 1 the text is 9e3779b1000000010000000700000000. The second group is i itself,
        // which keeps every digest distinct.
        std::snprintf(hex, sizeof hex, "%08x%08x%08x%08x", unsigned(i) * 2654435761u, unsigned(i), 7u, 0u);
        // Appended, not "m" + a temporary: gcc 12 warns falsely (-Wrestrict) on that.
        md5s.push_back(i % 3 == 0 ? std::string("m").append(std::to_string(i)) : std::string(hex));
        auto* entry = new SyncFs::FileInfo;
        entry->mName = String(std::to_string(i).c_str());
        entry->mMD5 = String(md5s.back().c_str());
        // The entry is handed over here: the test neither keeps the pointer nor deletes it.
        manifest.AddEntry(entry);
    }
    // A missing entry becomes "none", which cannot be mistaken for a name, as the names are all
    // decimal numbers.
    const auto nameOf = [&](const std::string& md5) {
        const SyncFs::FileInfo* entry = manifest.FindByMD5(String(md5.c_str()));
        return entry != nullptr ? std::string(entry->mName.c_str()) : std::string("none");
    };
    // Runs after all 3000 are in, so entries added early must still be found once the index has
    // grown.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(nameOf(md5s[i]), std::to_string(i)) << md5s[i];
    // Index 1 is not a multiple of 3, so this is a hex digest, and one with letters for the upper
    // case to change.
    std::string upper = md5s[1];
    for (char& c : upper)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    std::string oneOff = md5s[1];
    oneOff.back() = oneOff.back() == '0' ? '1' : '0';
    // Near misses: another letter case, a changed last digit, one character less and one more, a
    // bare "m", a number past the last one added, and the empty text.
    for (const std::string& absent : {upper, oneOff, md5s[1].substr(0, 31), md5s[1] + "0", std::string("m"),
                                      std::string("m30000"), std::string()})
        EXPECT_EQ(nameOf(absent), "none") << absent;

    // Entries for which the predicate is true are removed, here the even numbers. Both kinds of
    // text lose some and keep some: "m0" goes and "m3" stays, the digest of 2 goes and that of 1
    // stays.
    manifest.RemoveEntries([](const SyncFs::FileInfo& entry) { return std::atoi(entry.mName.c_str()) % 2 == 0; });
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(nameOf(md5s[i]), i % 2 == 0 ? std::string("none") : std::to_string(i)) << md5s[i];
}

TEST(SyncFsManifest, CopiesAreDeepAndInvalidSourcesCopyEmpty)
{
    ConsoleCaptureBase console;
    SyncFs::Manifest manifest;
    ReadDocument(std::string(R"({"objects": [)") + kEntryA + "]}", manifest);
    SyncFs::Manifest copy;
    copy = manifest;
    // The source is emptied before the copy is looked at; entries shared between the two would be
    // gone from the copy as well.
    manifest.Clear();
    ASSERT_TRUE(copy.IsValid());
    ASSERT_EQ(copy.GetNumEntries(), 1u);
    EXPECT_EQ(std::string(copy.FindByMD5(String("0cc175b9c0f1b6a831c399e269772661"))->mName.c_str()), "a.txt");
    // Assigns the manifest to itself through a reference. An assignment that cleared its target
    // before copying would lose the entry here.
    const SyncFs::Manifest& self = copy;
    copy = self;
    EXPECT_EQ(copy.GetNumEntries(), 1u);

    SyncFs::Manifest broken;
    // The 7 is refused after the first entry is complete, which leaves an invalid manifest that
    // still holds one entry.
    ReadDocument(std::string(R"({"objects": [)") + kEntryA + ", 7]}", broken);
    EXPECT_EQ(broken.GetNumEntries(), 1u);
    // The copy held a valid entry until now. It must end invalid and empty, keeping neither its
    // old entry nor the one left in the broken source.
    copy = broken;
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetNumEntries(), 0u);
}

} // namespace
