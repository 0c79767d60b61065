/*
 * Reads a JSON manifest into a list of file entries and an index by MD5. The whole document is
 * first gathered in memory under a size limit, then handed to yajl, whose callbacks share one
 * Reader and move its state forward; a callback that returns 0 cancels the parse. Each finished
 * entry passes to the Manifest, which owns it, deletes it and enters it in an open-addressing hash
 * table. That table points into the entries, so list and table have to change together. A failed
 * parse may leave entries behind, so mbValid has to be checked before they are used.
 */
#include "launcher/SyncFsManifest.h"

#include "core/Console.h"
#include "core/MD5.h"
#include "core/ShownPath.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSys_Directory.h"

#include <yajl/yajl_parse.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

namespace SyncFs {

namespace {

// The path is eBeforeRoot, eInRoot, eAfterObjectsKey, eInObjects, eDone. Each entry leaves
// eInObjects for eInEntry and comes back, and each key in it goes to one of the eExpect states
// until its value arrives.
enum State {
    eBeforeRoot = 1,
    eInRoot = 2,
    eAfterObjectsKey = 3,
    eInObjects = 4,
    eDone = 5,
    eInEntry = 6,
    eExpectName = 7,
    eExpectURL = 8,
    eExpectMD5 = 9,
    eExpectLength = 10,
};

struct Reader {
    Manifest* mpManifest = nullptr;
    // Counts the open maps and arrays, so that an "objects" key nested inside another root member
    // is not taken for the root's own.
    int mDepth = 0;
    int mRootDepth = 0;
    int mState = eBeforeRoot;
    // Owned here from the entry's opening brace to its closing one. A parse cancelled in between
    // leaves it to the destructor.
    FileInfo* mpEntry = nullptr;

    ~Reader() { delete mpEntry; }
};

// The key equals the word's first characters, whatever their case.
bool KeyMatches(const unsigned char* key, size_t length, const char* word)
{
    // A longer key cannot be a prefix, and the test also keeps word[i] within the word below.
    if (length > std::strlen(word))
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = key[i];
        // Only the key is lowered, and only in ASCII, so the words passed in have to be lower
        // case.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

// The file is read in pieces of this size.
constexpr int64_t kReadPiece = 1 << 16;

Reader& Ctx(void* context) { return *static_cast<Reader*>(context); }

// An event the current state does not take: inside the root's other members
// it is skipped, after the entry list everything is; otherwise it cancels.
int Other(Reader& r)
{
    if (r.mState == eDone)
        return 1;
    // For {"a": {"b": 1}, "objects": []} the depth goes from 1 to 2 and back while the state stays
    // eInRoot, so the value of "a" passes unread.
    if (r.mState == eInRoot && r.mDepth >= r.mRootDepth)
        return 1;
    return 0;
}

int OnNull(void* context) { return Other(Ctx(context)); }

int OnInteger(void* context, long long value)
{
    Reader& r = Ctx(context);
    if (r.mState != eExpectLength)
        return Other(r);
    // A length that does not fit the 32-bit field cancels the parse instead of being cut:
    // 3000000000 is refused.
    if (value < INT32_MIN || value > INT32_MAX)
        return 0;
    r.mpEntry->mContentLength = static_cast<int32_t>(value);
    r.mState = eInEntry;
    return 1;
}

int OnString(void* context, const unsigned char* text, size_t length)
{
    Reader& r = Ctx(context);
    String* field = r.mState == eExpectName  ? &r.mpEntry->mName
                    : r.mState == eExpectURL ? &r.mpEntry->mURL
                    : r.mState == eExpectMD5 ? &r.mpEntry->mMD5
                                             : nullptr;
    // Only a state that waits for a text has a field. A string given for "content-length"
    // therefore ends in Other, which cancels.
    if (field == nullptr)
        return Other(r);
    field->assign(reinterpret_cast<const char*>(text), length);
    // Back to waiting for a key. A key given twice in one entry overwrites the first value.
    r.mState = eInEntry;
    return 1;
}

int OnStartMap(void* context)
{
    Reader& r = Ctx(context);
    ++r.mDepth;
    if (r.mState == eBeforeRoot) {
        r.mRootDepth = r.mDepth;
        r.mState = eInRoot;
        return 1;
    }
    if (r.mState == eInObjects) {
        r.mpEntry = new FileInfo;
        r.mState = eInEntry;
        return 1;
    }
    return Other(r);
}

int OnMapKey(void* context, const unsigned char* key, size_t length)
{
    Reader& r = Ctx(context);
    // The depth test admits only the root's own keys. Once the state is eDone a second "objects"
    // member no longer gets here and is skipped.
    if (r.mState == eInRoot && r.mDepth == r.mRootDepth && KeyMatches(key, length, "objects")) {
        r.mState = eAfterObjectsKey;
        return 1;
    }
    if (r.mState == eInEntry) {
        static const char* const kWords[] = {"name", "url", "md5", "content-length"};
        static const int kStates[] = {eExpectName, eExpectURL, eExpectMD5, eExpectLength};
        for (int i = 0; i < 4; ++i) {
            if (KeyMatches(key, length, kWords[i])) {
                // The value has to come next. A boolean has no callback and leaves this state
                // standing, so the following key or closing brace cancels the parse.
                r.mState = kStates[i];
                return 1;
            }
        }
        return 0;
    }
    return Other(r);
}

int OnEndMap(void* context)
{
    Reader& r = Ctx(context);
    int result;
    if (r.mState == eInEntry) {
        // No field is required: an entry without a key keeps that field's default. The pointer is
        // cleared next because the manifest now owns the entry and the Reader's destructor must
        // not delete it.
        r.mpManifest->AddEntry(r.mpEntry);
        r.mpEntry = nullptr;
        r.mState = eInObjects;
        result = 1;
    } else {
        result = Other(r);
    }
    // Lowered only after Other has looked at the depth: the root's own closing brace still has to
    // count as inside the root.
    --r.mDepth;
    return result;
}

int OnStartArray(void* context)
{
    Reader& r = Ctx(context);
    ++r.mDepth;
    if (r.mState == eAfterObjectsKey) {
        r.mState = eInObjects;
        return 1;
    }
    return Other(r);
}

int OnEndArray(void* context)
{
    Reader& r = Ctx(context);
    int result;
    if (r.mState == eInObjects) {
        r.mState = eDone;
        result = 1;
    } else {
        result = Other(r);
    }
    --r.mDepth;
    return result;
}

// Booleans and numbers with a fraction or exponent have no callback: the
// parser passes over them.
const yajl_callbacks kCallbacks = {
    &OnNull, nullptr, &OnInteger, nullptr, nullptr, &OnString, &OnStartMap, &OnMapKey, &OnEndMap, &OnStartArray, &OnEndArray,
};

// One folder holds the files: a name given twice would have two contents.
bool NamesEachFileOnce(const Manifest& manifest)
{
    // Entries without a name share the empty one, so two of them are refused as well.
    std::set<String> names;
    for (const FileInfo* entry : manifest.GetFiles()) {
        if (!names.insert(entry->mName).second) {
            ConsoleLog(0) << "SyncFS: the manifest names '" << entry->mName << "' twice: refused\n";
            return false;
        }
    }
    return true;
}

// Parses the whole document in one call: yajl reads a token that spans two
// calls again from its start at every call, so a long string fed in pieces
// would cost time growing with the square of its length.
bool Parse(Manifest& manifest, const unsigned char* text, size_t length)
{
    Reader reader;
    reader.mpManifest = &manifest;
    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, &reader);
    if (parser == nullptr)
        return false;
    yajl_config(parser, yajl_allow_comments, 1);
    // Leaves yajl's UTF-8 check on: a string with invalid UTF-8 fails the parse.
    yajl_config(parser, yajl_dont_validate_strings, 0);

    yajl_status status = length > 0 ? yajl_parse(parser, text, length) : yajl_status_ok;
    const bool failedInText = status != yajl_status_ok;
    // Only the final call notices a document that stops too early, an empty one included.
    if (!failedInText)
        status = yajl_complete_parse(parser);
    if (status != yajl_status_ok) {
        // The verbose text quotes the document; the final call has none to quote.
        unsigned char* error = yajl_get_error(parser, failedInText ? 1 : 0, text, length);
        if (error != nullptr) {
            ConsoleLog(0) << reinterpret_cast<const char*>(error);
            yajl_free_error(parser, error);
        }
    }
    yajl_free(parser);
    // Well-formed JSON is not enough: a root without an "objects" list ends in eInRoot and is
    // refused.
    return status == yajl_status_ok && reader.mState == eDone && NamesEachFileOnce(manifest);
}

} // namespace

Manifest& Manifest::operator=(const Manifest& other)
{
    // Clear would otherwise delete the very entries about to be copied.
    if (this == &other)
        return *this;
    Clear();
    mbValid = other.mbValid;
    if (!other.mbValid)
        return *this;
    // Copies the entries themselves, so each manifest deletes its own and its index points at its
    // own.
    for (const FileInfo* entry : other.mFiles)
        AddEntry(new FileInfo(*entry));
    return *this;
}

void Manifest::Clear()
{
    for (FileInfo* entry : mFiles)
        delete entry;
    mFiles.clear();
    mByMD5.clear();
    mIndexedCount = 0;
    mbValid = false;
}

// Takes ownership of the entry. Its mMD5 must not change afterwards, since the index is built from
// that text and may point to it.
void Manifest::AddEntry(FileInfo* entry)
{
    mFiles.push_back(entry);
    IndexByMD5(entry);
}

bool Manifest::Read(FileInterface* file, int64_t sizeLimit)
{
    ConsoleLog(0) << " - Reading manifest '" << ShownPath(file->GetName()) << "'\n";
    Clear();
    // Read whole, in large pieces, to one byte past the limit at most: a
    // file's reported size is not trusted to be its length.
    std::vector<unsigned char> text;
    const int64_t size = file->GetSize();
    if (size > 0)
        text.reserve(static_cast<size_t>(std::min(size, sizeLimit) + 1));
    std::vector<unsigned char> piece(static_cast<size_t>(kReadPiece));
    for (;;) {
        // The extra byte tells a full document from one too large: with a limit of 100, a file of
        // 100 bytes ends with room 1 and is accepted, while a longer one reaches 101 and is
        // refused.
        const int64_t room = sizeLimit + 1 - static_cast<int64_t>(text.size());
        if (room <= 0)
            break;
        const int64_t read = file->Read(piece.data(), std::min(room, kReadPiece));
        if (read <= 0)
            break;
        text.insert(text.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(read));
    }
    if (static_cast<int64_t>(text.size()) > sizeLimit) {
        ConsoleLog(0) << "SyncFS: the manifest '" << ShownPath(file->GetName()) << "' is larger than "
                      << String(static_cast<uint64_t>(sizeLimit)) << " bytes: refused\n";
        mbValid = false;
        return mbValid;
    }
    mbValid = Parse(*this, text.data(), text.size());
    return mbValid;
}

bool Manifest::ReadText(const char* text, size_t length)
{
    Clear();
    mbValid = Parse(*this, reinterpret_cast<const unsigned char*>(text), length);
    return mbValid;
}

bool Manifest::ReadFromFile(Ptr<FileSys_Directory> directory, const String& fileName, int64_t sizeLimit)
{
    FileInterface* file = directory->OpenFile(fileName, FileInterface::eModeRead);
    // The result is then that of an earlier read, so true does not prove that this file was read.
    if (file == nullptr)
        return mbValid;
    Read(file, sizeLimit);
    directory->CloseFile(file);
    return mbValid;
}

void Manifest::RemoveEntries(const std::function<bool(const FileInfo&)>& refuse)
{
    List<FileInfo*> kept;
    // Emptied before any entry is deleted, because a slot's key may point to the text of its
    // entry. The loop then indexes the kept entries anew, in their old order.
    mByMD5.clear();
    mIndexedCount = 0;
    for (FileInfo* entry : mFiles) {
        if (refuse(*entry)) {
            delete entry;
            continue;
        }
        kept.push_back(entry);
        IndexByMD5(entry);
    }
    mFiles = kept;
}

// Makes a key in one of two forms, told apart by the lowest bit of the hash. With 1 the words hold
// the 16 digest bytes; with 0, for text that is not a 32-digit MD5, they hold the address and
// length of the text, which has to outlive the key.
Manifest::MD5Key Manifest::KeyOf(const String& md5)
{
    const char* text = md5.c_str();
    const size_t length = md5.length();
    const uint64_t hash = std::hash<std::string_view>()(std::string_view(text, length));
    MD5Key key{hash & ~uint64_t(1), {reinterpret_cast<uintptr_t>(text), length}};
    if (length != 32)
        return key;
    uint8_t digest[MD5::kDigestSize];
    if (!MD5::FromHexString(digest, text))
        return key;
    uint64_t words[2] = {0, 0};
    // Packs eight bytes into each word, first byte highest: 01 23 45 67 89 ab cd ef becomes
    // 0x0123456789abcdef.
    for (size_t i = 0; i < MD5::kDigestSize; ++i)
        words[i / 8] = words[i / 8] << 8 | digest[i];
    return MD5Key{hash | 1, {words[0], words[1]}};
}

// The slot that holds the key, or the empty slot where it would go; the
// table has one (it is never full).
Manifest::MD5Slot* Manifest::FindSlot(const MD5Key& key)
{
    // Works as a mask because the size is a power of two: 16, then doubled. The table must not be
    // empty here.
    const size_t mask = mByMD5.size() - 1;
    // The shift drops the form bit, which would otherwise take part in choosing the slot. Probing
    // goes on to the next slot and wraps at the end.
    for (size_t at = (key.mHash >> 1) & mask;; at = (at + 1) & mask) {
        MD5Slot& slot = mByMD5[at];
        if (slot.mpEntry == nullptr)
            return &slot;
        if (slot.mKey.mHash != key.mHash)
            continue;
        // Equal hashes have equal form bits, so both keys can be read the same way.
        if ((key.mHash & 1) != 0) {
            if (slot.mKey.mWords[0] == key.mWords[0] && slot.mKey.mWords[1] == key.mWords[1])
                return &slot;
        } else if (slot.mKey.mWords[1] == key.mWords[1] &&
                   std::memcmp(reinterpret_cast<const char*>(slot.mKey.mWords[0]),
                               reinterpret_cast<const char*>(key.mWords[0]), size_t(key.mWords[1])) == 0) {
            return &slot;
        }
    }
}

void Manifest::IndexByMD5(FileInfo* entry)
{
    // Keeps the table at most half full, which is what ends the probing in FindSlot. Sixteen slots
    // take 8 different keys; the ninth gives 18 > 16 and doubles them to 32.
    if ((mIndexedCount + 1) * 2 > mByMD5.size()) {
        std::vector<MD5Slot> old(std::max<size_t>(16, mByMD5.size() * 2), MD5Slot{});
        old.swap(mByMD5);
        for (const MD5Slot& slot : old) {
            // The stored key is reused without hashing again, but its place depends on the new
            // mask.
            if (slot.mpEntry != nullptr)
                *FindSlot(slot.mKey) = slot;
        }
    }
    const MD5Key key = KeyOf(entry->mMD5);
    MD5Slot* slot = FindSlot(key);
    if (slot->mpEntry == nullptr)
        ++mIndexedCount;
    // The later of two entries with the same MD5 is found.
    *slot = MD5Slot{key, entry};
}

FileInfo* Manifest::FindByMD5(const String& md5)
{
    // FindSlot needs at least one slot, and a manifest without entries has none.
    if (mByMD5.empty())
        return nullptr;
    return FindSlot(KeyOf(md5))->mpEntry;
}

} // namespace SyncFs
