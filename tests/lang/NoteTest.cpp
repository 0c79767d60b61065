// Notes and note categories: the stored form of a note with its entries,
// the name a note takes from its file, numbering new entries, copying, and
// the category registry.
#include "LanguageFixture.h"
#include "LanguageTestSupport.h"

#include "lang/NoteDescription.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using NoteTest = LangTest::Fixture;
using LangFixture::Block;
using LangFixture::Text;
using MetaStreamFixture::PutU32;

// The parts of a stored entry that a test chooses. The stamp is not among them, because NoteBytes
// writes the same one for every entry.
struct EntryBytes {
    int32_t mID;
    std::string mAuthor;
    std::string mCategory;
    std::string mText;
};

// A note's bytes: generator and owner bases, name, entry count, entries
// (owner base, author, stamp, category, text).
MetaTest::Bytes NoteBytes(int32_t next, int32_t id, const std::string& name, const std::vector<EntryBytes>& entries)
{
    MetaTest::Bytes out;
    Block(out, [&](MetaTest::Bytes& b) { PutU32(b, static_cast<uint32_t>(next)); });
    Block(out, [&](MetaTest::Bytes& b) { PutU32(b, static_cast<uint32_t>(id)); });
    Block(out, [&](MetaTest::Bytes& b) { Text(b, name); });
    // The count is written bare, while the fields around it each go into a block.
    PutU32(out, static_cast<uint32_t>(entries.size()));
    // The order of the fields is part of the stored form. Reading depends on it, and the
    // comparison with the written bytes would fail if two of them changed places.
    for (const EntryBytes& e : entries) {
        Block(out, [&](MetaTest::Bytes& b) { PutU32(b, static_cast<uint32_t>(e.mID)); });
        Block(out, [&](MetaTest::Bytes& b) { Text(b, e.mAuthor); });
        Block(out, [&](MetaTest::Bytes& b) {
            // 12:34:56 on 1 March 2024, a Friday, day 60 of the year.
            for (uint8_t v : {56, 34, 12, 1, 2, 124, 5})
                b.push_back(v);
            // The day of the year counts from 0: 31 days of January and 29 of February come before
            // 1 March, which makes 60.
            b.push_back(60);
            b.push_back(0);
            b.push_back(0);
        });
        Block(out, [&](MetaTest::Bytes& b) { Text(b, e.mCategory); });
        Block(out, [&](MetaTest::Bytes& b) { Text(b, e.mText); });
    }
    return out;
}

template <class T>
MetaStream::ClassEntry ClassEntryOf()
{
    // Hash and version come from the registered class description and are not fixed numbers, so
    // the stream header agrees with the classes as they are now.
    MetaClassDescription* type = MetaClassDescriptionStore<T>::Get();
    return {type->mHash, type->GetSerializedVersionInfo()->mVersionCrc};
}

// Reads a note body through a stream that carries a file name, since reading compares the stored
// name with it. The result is returned unchecked so that tests of failing input can use it too.
MetaOpResult ReadNote(Note& note, const MetaTest::Bytes& bytes, const char* fileName)
{
    MetaStream in;
    MetaTest::OpenRead(in, bytes,
                       {ClassEntryOf<Note>(), ClassEntryOf<UID::Generator>(), ClassEntryOf<UID::Owner>(),
                        ClassEntryOf<Note::Entry>(), ClassEntryOf<DateStamp>()},
                       fileName);
    return DescriptionTable::Serialize(note, in);
}

TEST_F(NoteTest, ANoteIsReadWithItsEntriesAndKeepsItsStoredGenerator)
{
    // The generator value 3 is lower than both entry ids on purpose. If reading numbered the
    // entries or raised the generator past them, the stored 3 would be lost.
    const MetaTest::Bytes bytes =
        NoteBytes(3, 12, "Intro", {{5, "Ada", "Review", "Too long."}, {7, "Bo", "Audio", "Re-record."}});
    Note note;
    MetaTest::ConsoleCapture console;
    ASSERT_EQ(ReadNote(note, bytes, "Intro.note"), eMetaOpSuccess);
    EXPECT_EQ(note.miNextUniqueID, 3) << "the stored value, not the count of entries read";
    EXPECT_EQ(note.miUniqueID, 12);
    ASSERT_EQ(note.mEntries.GetSize(), 2);
    // Entries are found by their id, not by position: 7 belongs to the second one.
    const Note::Entry* second = note.FindEntry(7);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string(second->mAuthor.c_str()), "Bo");
    EXPECT_EQ(std::string(second->mCategory.c_str()), "Audio");
    EXPECT_EQ(std::string(second->mText.c_str()), "Re-record.");
    // Years count from 1900, so 124 is 2024.
    EXPECT_EQ(second->mStamp.mYear, 124);
    EXPECT_EQ(second->mStamp.mYday, 60);
    EXPECT_EQ(second->mStamp.mHour, 12);
    // The stored name and the file name agree, so the name is not corrected and no warning
    // appears.
    EXPECT_EQ(console.Count("incorrect internal name"), 0);

    // Our writer gives the same bytes back.
    MetaStream out;
    EXPECT_EQ(DescriptionTable::Written(note, out), bytes);
}

TEST_F(NoteTest, ANoteTakesTheNameOfItsNoteFile)
{
    // The name is compared without case, so the stored "intro" is kept as spelled. Folders are cut
    // off at either kind of slash, and the extension matches in any case. A file that is not a
    // .note leaves the stored name alone.
    const struct {
        const char* mFile;
        const char* mStored;
        const char* mName;
        int mWarnings;
    } cases[] = {
        {"Intro.note", "intro", "intro", 0},
        {"Notes\\Intro.note", "Outro", "Intro", 1},
        {"notes/Intro.NOTE", "Outro", "Intro", 1},
        {"Intro.txt", "Outro", "Outro", 0},
    };
    for (const auto& c : cases) {
        Note note;
        MetaTest::ConsoleCapture console;
        EXPECT_EQ(ReadNote(note, NoteBytes(1, 1, c.mStored, {}), c.mFile), eMetaOpSuccess);
        EXPECT_EQ(std::string(note.mName.c_str()), c.mName) << c.mFile;
        // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so substr returns
        // the whole name.
        const std::string file = std::string(c.mFile).substr(std::string(c.mFile).find_last_of("\\/") + 1);
        EXPECT_EQ(console.Count(std::string("Warning, serialized note \"") + file +
                                "\" has incorrect internal name.  Updating... "),
                  c.mWarnings)
            << c.mFile;
    }
}

TEST_F(NoteTest, ATruncatedNoteFailsWithoutAHalfReadEntry)
{
    MetaTest::Bytes bytes = NoteBytes(3, 12, "Intro", {{5, "Ada", "Review", "Too long."}});
    // The entry's text is written last, so the cut falls into the nine characters of "Too long."
    // and everything before it is still complete.
    bytes.resize(bytes.size() - 6);
    Note note;
    MetaTest::ConsoleCapture console;
    EXPECT_EQ(ReadNote(note, bytes, "Intro.note"), eMetaOpFail);
    // The generator comes first in the bytes, so its value was already read when the entry failed.
    EXPECT_EQ(note.miNextUniqueID, 3);
}

TEST_F(NoteTest, NewEntriesAreNumberedAndSignedByTheUser)
{
    const String user("Ada");
    // The preference has to be set before AddEntry, which takes the author from it.
    mEngine.mPrefs.SetKeyValue<String>(Symbol("Note User Name"), &user, true);
    Note note;
    note.miNextUniqueID = 5;
    Note::Entry* entry = note.AddEntry();
    // The entry gets the generator's current value, and the generator then moves on by one: 5 for
    // this entry, 6 for the next, 7 left for a later one.
    EXPECT_EQ(entry->miUniqueID, 5);
    EXPECT_EQ(note.miNextUniqueID, 6);
    EXPECT_EQ(std::string(entry->mAuthor.c_str()), "Ada");
    EXPECT_NE(entry->mStamp.mYear, 0) << "stamped now";
    note.AddEntry()->mText = "second";

    // The copy duplicates the entries and takes the generator along, so entries added to it later
    // do not repeat an id.
    Note copy(note);
    ASSERT_EQ(copy.mEntries.GetSize(), 2);
    // Compares addresses: a shared entry would let a change in one note show up in the other.
    EXPECT_NE(copy.mEntries[1].Get(), note.mEntries[1].Get()) << "entries of its own";
    EXPECT_EQ(std::string(copy.FindEntry(6)->mText.c_str()), "second");
    EXPECT_EQ(copy.miNextUniqueID, 7);

    note.RemoveEntry(5);
    EXPECT_EQ(note.FindEntry(5), nullptr);
    EXPECT_EQ(note.mEntries.GetSize(), 1);
    // No entry has this id, and the call has to cope with that.
    note.RemoveEntry(99);
    note.ClearEntries();
    EXPECT_EQ(note.mEntries.GetSize(), 0);
    // Clearing the original must leave the copy's entries alone.
    EXPECT_EQ(copy.mEntries.GetSize(), 2);
    // A self-assignment on purpose, through a reference so that clang does not flag it.
    const Note& same = copy;
    copy = same;
    // An assignment that emptied the target before reading the source would lose both entries
    // here.
    EXPECT_EQ(copy.mEntries.GetSize(), 2);
}

TEST_F(NoteTest, ACategoryNameIsTakenOnceWhateverItsCase)
{
    // The categories are shared by the whole program, so the test starts from an empty registry
    // for its counts to hold, and empties it again at the end.
    NoteCategory::GetCategories().clear();
    MetaTest::ConsoleCapture console;
    NoteCategory::AddCategory("Review", Color(1.0f, 0.0f, 0.0f, 1.0f));
    // Differs from the first name only in case, so it is refused with a warning, and the first
    // category keeps its red colour.
    NoteCategory::AddCategory("REVIEW", Color(0.0f, 1.0f, 0.0f, 1.0f));
    NoteCategory::AddCategory("Audio", Color());
    EXPECT_EQ(console.Count("Warning, Note Category with name \"REVIEW\" already exists"), 1);
    EXPECT_EQ(NoteCategory::GetCategories().size(), 2u);
    NoteCategory* review = NoteCategory::FindByName("review");
    ASSERT_NE(review, nullptr);
    EXPECT_EQ(review->mColor, Color(1.0f, 0.0f, 0.0f, 1.0f));
    // Ids are handed out on adding, so the test looks the category up by the id it was given and
    // does not assume a number.
    EXPECT_EQ(NoteCategory::FindByID(review->miUniqueID), review);
    EXPECT_NE(NoteCategory::FindByName("audio")->miUniqueID, review->miUniqueID);
    EXPECT_EQ(NoteCategory::FindByName("video"), nullptr);
    NoteCategory::GetCategories().clear();
}

} // namespace
