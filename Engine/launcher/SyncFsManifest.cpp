#include "launcher/SyncFsManifest.h"

#include "core/Console.h"
#include "core/ShownPath.h"
#include "filesys/FileInterface.h"
#include "filesys/FileSys_Directory.h"

#include <yajl/yajl_parse.h>

#include <climits>
#include <cstring>

namespace SyncFs {

namespace {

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
    int mDepth = 0;
    int mRootDepth = 0;
    int mState = eBeforeRoot;
    FileInfo* mpEntry = nullptr;

    ~Reader() { delete mpEntry; }
};

// The key equals the word's first characters, whatever their case.
bool KeyMatches(const unsigned char* key, size_t length, const char* word)
{
    if (length > std::strlen(word))
        return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = key[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<unsigned char>(c - 'A' + 'a');
        if (c != static_cast<unsigned char>(word[i]))
            return false;
    }
    return true;
}

Reader& Ctx(void* context) { return *static_cast<Reader*>(context); }

// An event the current state does not take: inside the root's other members
// it is skipped, after the entry list everything is; otherwise it cancels.
int Other(Reader& r)
{
    if (r.mState == eDone)
        return 1;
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
    if (field == nullptr)
        return Other(r);
    field->assign(reinterpret_cast<const char*>(text), length);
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
    if (r.mState == eInRoot && r.mDepth == r.mRootDepth && KeyMatches(key, length, "objects")) {
        r.mState = eAfterObjectsKey;
        return 1;
    }
    if (r.mState == eInEntry) {
        static const char* const kWords[] = {"name", "url", "md5", "content-length"};
        static const int kStates[] = {eExpectName, eExpectURL, eExpectMD5, eExpectLength};
        for (int i = 0; i < 4; ++i) {
            if (KeyMatches(key, length, kWords[i])) {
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
        r.mpManifest->AddEntry(r.mpEntry);
        r.mpEntry = nullptr;
        r.mState = eInObjects;
        result = 1;
    } else {
        result = Other(r);
    }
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

// Feeds the document through a parser; chunks come from the source until it
// gives 0 bytes. The first error is logged and ends the read: nothing after it
// can make the document readable.
template <class Source>
bool Parse(Manifest& manifest, Source&& source)
{
    Reader reader;
    reader.mpManifest = &manifest;
    yajl_handle parser = yajl_alloc(&kCallbacks, nullptr, &reader);
    if (parser == nullptr)
        return false;
    yajl_config(parser, yajl_allow_comments, 1);
    yajl_config(parser, yajl_dont_validate_strings, 0);

    bool ok = true;
    unsigned char chunk[1024];
    for (;;) {
        const size_t count = source(chunk, sizeof(chunk));
        const yajl_status status = count > 0 ? yajl_parse(parser, chunk, count) : yajl_complete_parse(parser);
        if (status != yajl_status_ok) {
            // The verbose text quotes the chunk; the final call has none to quote.
            unsigned char* error = yajl_get_error(parser, count > 0 ? 1 : 0, chunk, count);
            if (error != nullptr) {
                ConsoleLog(0) << reinterpret_cast<const char*>(error);
                yajl_free_error(parser, error);
            }
            ok = false;
            break;
        }
        if (count == 0)
            break;
    }
    yajl_free(parser);
    return ok && reader.mState == eDone;
}

} // namespace

Manifest& Manifest::operator=(const Manifest& other)
{
    if (this == &other)
        return *this;
    Clear();
    mbValid = other.mbValid;
    if (!other.mbValid)
        return *this;
    for (const FileInfo* entry : other.mFiles)
        AddEntry(new FileInfo(*entry));
    return *this;
}

void Manifest::Clear()
{
    for (FileInfo* entry : mFiles)
        delete entry;
    mFiles.clear();
    mFilesByMD5.clear();
    mbValid = false;
}

void Manifest::AddEntry(FileInfo* entry)
{
    mFiles.push_back(entry);
    mFilesByMD5[entry->mMD5] = entry;
}

bool Manifest::Read(FileInterface* file)
{
    ConsoleLog(0) << " - Reading manifest '" << ShownPath(file->GetName()) << "'\n";
    Clear();
    mbValid = Parse(*this, [file](unsigned char* buffer, size_t size) {
        const int64_t read = file->Read(buffer, static_cast<int64_t>(size));
        return read > 0 ? static_cast<size_t>(read) : size_t{0};
    });
    return mbValid;
}

bool Manifest::ReadText(const char* text, size_t length)
{
    Clear();
    size_t offset = 0;
    mbValid = Parse(*this, [&](unsigned char* buffer, size_t size) {
        const size_t count = length - offset < size ? length - offset : size;
        std::memcpy(buffer, text + offset, count);
        offset += count;
        return count;
    });
    return mbValid;
}

bool Manifest::ReadFromFile(Ptr<FileSys_Directory> directory, const String& fileName)
{
    FileInterface* file = directory->OpenFile(fileName, FileInterface::eModeRead);
    if (file == nullptr)
        return mbValid;
    Read(file);
    directory->CloseFile(file);
    return mbValid;
}

void Manifest::RemoveEntries(const std::function<bool(const FileInfo&)>& refuse)
{
    List<FileInfo*> kept;
    mFilesByMD5.clear();
    for (FileInfo* entry : mFiles) {
        if (refuse(*entry)) {
            delete entry;
            continue;
        }
        kept.push_back(entry);
        mFilesByMD5[entry->mMD5] = entry;
    }
    mFiles = kept;
}

FileInfo* Manifest::FindByMD5(const String& md5)
{
    auto found = mFilesByMD5.find(md5);
    return found == mFilesByMD5.end() ? nullptr : found->second;
}

} // namespace SyncFs
